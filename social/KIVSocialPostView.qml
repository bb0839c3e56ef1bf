import QtQuick
import KivOne
import QtQuick.Controls
import QtQuick.Layouts

// One post: byline, text, time as received, the like / save / replies row, and the replies
// with the reply field once they are opened.
Rectangle {
    id: cardView
    property KIVSocialPostViewModel post: null

    readonly property color secondaryColor: "#6B7280"
    readonly property bool ready: post !== null

    // Untyped on purpose: kept out of ahead-of-time compilation, whose text hand-over
    // corrupts the engine's string heap on Qt 6.4.
    function writeDraft(value) {
        if (cardView.post)
            cardView.post.draft = value
    }

    implicitHeight: column.implicitHeight + 2 * 8 + 2 * 6
    radius: 14
    color: "white"
    border.color: "#E6ECF5"

    ColumnLayout {
        id: column
        x: 14
        y: 14
        width: parent.width - 28
        spacing: 12

        Label {
            objectName: "byline"
            text: cardView.ready ? cardView.post.byline : ""
            font.pixelSize: 12
            color: cardView.secondaryColor
            Layout.fillWidth: true
            elide: Text.ElideRight
        }
        TextEdit {
            objectName: "postBody"
            text: cardView.ready ? cardView.post.body : ""
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.pixelSize: 16
            color: "#111827"
            Layout.fillWidth: true
        }
        Label {
            objectName: "createdAt"
            text: cardView.ready ? cardView.post.createdAt : ""
            font.pixelSize: 11
            color: cardView.secondaryColor
        }
        RowLayout {
            objectName: "actionRow"
            Layout.fillWidth: true
            enabled: cardView.ready && !cardView.post.working
            opacity: enabled ? 1 : 0.5
            ToolButton {
                objectName: "likeButton"
                Accessible.name: cardView.ready ? cardView.post.likeAccessibleName : ""
                onClicked: cardView.post.tapLike()
                contentItem: Row {
                    spacing: 6
                    KivSymbol {
                        name: cardView.ready ? cardView.post.likeSymbol : "heart"
                        color: cardView.ready && cardView.post.liked ? "#E11D48" : "#374151"
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Label {
                        text: cardView.ready ? cardView.post.likeCountText : ""
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
            Item { Layout.fillWidth: true }
            ToolButton {
                objectName: "saveButton"
                Accessible.name: cardView.ready ? cardView.post.saveAccessibleName : ""
                onClicked: cardView.post.tapSave()
                contentItem: KivSymbol {
                    name: cardView.ready ? cardView.post.saveSymbol : "bookmark"
                    color: "#374151"
                }
            }
            Item { Layout.fillWidth: true }
            ToolButton {
                objectName: "repliesButton"
                text: cardView.ready ? cardView.post.repliesTitle : ""
                font.capitalization: Font.MixedCase
                onClicked: cardView.post.tapReplies()
            }
        }

        Repeater {
            model: cardView.ready && cardView.post.repliesOpen ? cardView.post.replies : []
            Label {
                required property var modelData
                objectName: "reply_" + modelData.id
                text: modelData.body
                font.pixelSize: 15
                wrapMode: Text.WordWrap
                leftPadding: 12
                Layout.fillWidth: true
            }
        }
        TextArea {
            id: replyField
            objectName: "replyField"
            visible: cardView.ready && cardView.post.repliesOpen
            placeholderText: "Write a reply"
            wrapMode: TextEdit.Wrap
            enabled: cardView.ready && !cardView.post.working
            // One way each: typing writes the draft, and the field is cleared when the card empties it.
            onTextChanged: cardView.writeDraft(replyField.text)
            Connections {
                target: cardView.post
                function onDraftChanged() {
                    if (cardView.post.draft === "")
                        replyField.clear()
                }
            }
            Layout.fillWidth: true
        }
        Button {
            objectName: "replyButton"
            visible: cardView.ready && cardView.post.repliesOpen
            text: "Reply"
            font.capitalization: Font.MixedCase
            flat: false
            enabled: cardView.ready && cardView.post.canReply
            onClicked: cardView.post.tapReply()
        }
    }
}

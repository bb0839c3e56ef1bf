import QtQuick
import KivOne
import QtQuick.Controls
import QtQuick.Layouts

// One post: byline, text, time as received, the like / save / replies row, and the replies
// with the reply field once they are opened.
Rectangle {
    id: cardView
    property KIVSocialPostViewModel post: null

    readonly property bool ready: post !== null

    // Untyped on purpose: kept out of ahead-of-time compilation, whose text hand-over
    // corrupts the engine's string heap on Qt 6.4.
    function writeDraft(value) {
        if (cardView.post)
            cardView.post.draft = value
    }

    implicitHeight: column.implicitHeight + 2 * 8 + 2 * 6
    radius: 14
    color: KivDesign.surface
    border.color: KivDesign.border

    ColumnLayout {
        id: column
        x: 14
        y: 14
        width: parent.width - 28
        spacing: 12

        KivLabel {
            objectName: "byline"
            text: cardView.ready ? cardView.post.byline : ""
            font.pixelSize: 12
            color: KivDesign.secondaryText
            Layout.fillWidth: true
            elide: Text.ElideRight
        }
        KivLinkedText {
            objectName: "postBody"
            content: cardView.ready ? cardView.post.body : ""
            font.pixelSize: 16
            color: KivDesign.text
            Layout.fillWidth: true
        }
        KivLabel {
            objectName: "createdAt"
            text: cardView.ready ? cardView.post.createdAt : ""
            font.pixelSize: 11
            color: KivDesign.secondaryText
            wraps: true
            Layout.fillWidth: true
        }
        RowLayout {
            objectName: "actionRow"
            Layout.fillWidth: true
            enabled: cardView.ready && !cardView.post.working
            opacity: enabled ? 1 : 0.5
            KivIconButton {
                objectName: "likeButton"
                name: cardView.ready ? cardView.post.likeAccessibleName : ""
                symbol: cardView.ready ? cardView.post.likeSymbol : "heart"
                symbolColor: cardView.ready && cardView.post.liked ? KivDesign.like : KivDesign.icon
                label: cardView.ready ? cardView.post.likeCountText : ""
                onClicked: cardView.post.tapLike()
            }
            Item { Layout.fillWidth: true }
            KivIconButton {
                objectName: "saveButton"
                name: cardView.ready ? cardView.post.saveAccessibleName : ""
                symbol: cardView.ready ? cardView.post.saveSymbol : "bookmark"
                symbolColor: KivDesign.icon
                onClicked: cardView.post.tapSave()
            }
            Item { Layout.fillWidth: true }
            KivButton {
                objectName: "repliesButton"
                text: cardView.ready ? cardView.post.repliesTitle : ""
                flat: true
                onClicked: cardView.post.tapReplies()
            }
        }

        // The replies, the reply field and its button are made when the replies are opened: a
        // long feed of closed cards carries none of them.
        Loader {
            objectName: "repliesSection"
            active: cardView.ready && cardView.post.repliesOpen
            visible: active
            Layout.fillWidth: true
            sourceComponent: ColumnLayout {
                spacing: 12
                Repeater {
                    model: cardView.ready ? cardView.post.replies : []
                    KivLinkedText {
                        required property var modelData
                        objectName: "reply_" + modelData.id
                        content: modelData.body
                        font.pixelSize: 15
                        color: KivDesign.text
                        leftPadding: 12
                        Layout.fillWidth: true
                    }
                }
                KivTextArea {
                    id: replyField
                    objectName: "replyField"
                    placeholderText: qsTr("Write a reply")
                    Accessible.name: qsTr("Write a reply")
                    // Ctrl+Enter replies.
                    Keys.onPressed: (event) => {
                        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && (event.modifiers & Qt.ControlModifier)) {
                            event.accepted = true
                            if (cardView.post.canReply)
                                cardView.post.tapReply()
                        }
                    }
                    enabled: cardView.ready && !cardView.post.working
                    // The field always shows the draft it edits, also when the list builds the card anew.
                    text: cardView.ready ? cardView.post.draft : ""
                    onTextChanged: if (cardView.ready && text !== cardView.post.draft) cardView.writeDraft(text)
                    Layout.fillWidth: true
                }
                KivButton {
                    objectName: "replyButton"
                    text: qsTr("Reply")
                    enabled: cardView.ready && cardView.post.canReply
                    onClicked: cardView.post.tapReply()
                }
            }
        }
    }
}

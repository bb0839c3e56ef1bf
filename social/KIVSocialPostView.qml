import QtQuick
import KivOne.Assets
import QtQuick.Controls
import QtQuick.Controls.Material
import KivOne.Social

// One post: byline, text, time as received, the like / save / replies row, and the replies
// with the reply field once they are opened.
// A fling passes hundreds of these, so a card costs little more than its texts: it is placed by
// hand rather than by layouts, its three buttons are plain items that one pointer handler of
// their row serves, the replies and the reply field are made only when opened, and the list
// hands a card that scrolled away to the next post instead of building a new one (release()).
Rectangle {
    id: cardView
    property KIVSocialPostViewModel post: null
    // While the list keeps the card aside for another post.
    property bool pooled: false

    readonly property bool ready: post !== null
    readonly property real contentWidth: Math.max(0, width - 28)

    // Untyped on purpose: kept out of ahead-of-time compilation, whose text hand-over
    // corrupts the engine's string heap on Qt 6.4.
    function writeDraft(value) {
        if (cardView.post)
            cardView.post.draft = value
    }

    // The list puts the card aside: whatever a person was doing in it ends here, so that none
    // of it shows on the post the card is given next. The draft and the opened replies belong
    // to the post and come back with it.
    function release() {
        pooled = true
        body.deselect()
        for (let item = cardView.Window.activeFocusItem; item; item = item.parent) {
            if (item === cardView) {
                cardView.Window.activeFocusItem.focus = false
                break
            }
        }
    }
    function reuse() {
        pooled = false
    }

    implicitHeight: (repliesSection.active ? repliesSection.y + repliesSection.height : actionRow.y + actionRow.height) + 14
    radius: 14
    color: KivDesign.surface
    border.color: KivDesign.border

    KivLabel {
        id: byline
        objectName: "byline"
        x: 14
        y: 14
        width: cardView.contentWidth
        text: cardView.ready ? cardView.post.byline : ""
        font.pixelSize: 12
        color: KivDesign.secondaryText
        elide: Text.ElideRight
    }
    KivLinkedText {
        id: body
        objectName: "postBody"
        x: 14
        y: byline.y + byline.height + 12
        width: cardView.contentWidth
        content: cardView.ready ? cardView.post.body : ""
        interactive: !cardView.pooled
        font.pixelSize: 16
        color: KivDesign.text
    }
    KivLabel {
        id: createdAt
        objectName: "createdAt"
        x: 14
        y: body.y + body.height + 12
        width: cardView.contentWidth
        // Given once the label has a width: laid out at none, a long line would first break into
        // one line per character.
        text: cardView.ready && width > 0 ? cardView.post.createdAt : ""
        font.pixelSize: 11
        color: KivDesign.secondaryText
        wraps: true
    }

    // A button drawn as a symbol with an optional count, or as a title; its row's handlers
    // serve the pointer, and the keyboard and assistive technology reach it directly.
    component CardAction: Item {
        id: action
        property string symbol: ""
        property color symbolColor: KivDesign.icon
        property string label: ""
        property string text: ""
        property string name: text
        // Where the hover and press highlight is drawn, and how round.
        readonly property rect highlightArea: text !== "" ? Qt.rect(0, 6, width, height - 12)
                                                          : Qt.rect(6, 6, width - 12, height - 12)
        readonly property real highlightRadius: text !== "" ? 2 : label !== "" ? 8 : height
        signal clicked()

        implicitWidth: Math.ceil(text !== "" ? Math.max(64, title.implicitWidth + 16)
                                   : Math.max(48, glyph.implicitWidth + (label !== "" ? 6 + count.implicitWidth : 0) + 24))
        implicitHeight: 48
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: name
        Accessible.focusable: true
        Accessible.onPressAction: action.clicked()
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                event.accepted = true
                if (!event.isAutoRepeat)
                    action.clicked()
            }
        }

        KivSymbol {
            id: glyph
            visible: action.symbol !== ""
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            name: action.symbol
            color: action.symbolColor
            opacity: action.enabled ? 1 : 0.35
        }
        KivLabel {
            id: count
            visible: action.label !== ""
            // Part of the button's name already.
            Accessible.ignored: true
            x: glyph.x + glyph.width + 6
            anchors.verticalCenter: parent.verticalCenter
            text: action.label
        }
        KivLabel {
            id: title
            visible: action.text !== ""
            x: 8
            width: action.width - 16
            anchors.verticalCenter: parent.verticalCenter
            text: action.text
            font.pixelSize: 14
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
        }
    }

    Item {
        id: actionRow
        objectName: "actionRow"
        x: 14
        y: createdAt.y + createdAt.height + 12
        width: cardView.contentWidth
        height: 48
        enabled: cardView.ready && !cardView.post.working
        opacity: enabled ? 1 : 0.5

        // The like button at the start, replies at the end, and save halfway through the space
        // between them.
        readonly property real gap: Math.max(0, (width - likeButton.width - saveButton.width - repliesButton.width - 20) / 2)

        function actionAt(x, y) {
            for (const each of [likeButton, saveButton, repliesButton]) {
                if (x >= each.x && x < each.x + each.width && y >= each.y && y < each.y + each.height)
                    return each
            }
            return null
        }
        readonly property Item pressed: tap.pressed ? actionAt(tap.point.pressPosition.x, tap.point.pressPosition.y) : null
        readonly property Item hovered: hover.hovered ? actionAt(hover.point.position.x, hover.point.position.y) : null
        readonly property Item focused: likeButton.activeFocus ? likeButton : saveButton.activeFocus ? saveButton
                                      : repliesButton.activeFocus ? repliesButton : null
        readonly property Item lit: pressed !== null ? pressed : hovered !== null ? hovered : focused

        TapHandler {
            id: tap
            enabled: !cardView.pooled
            onTapped: (eventPoint) => {
                const action = actionRow.actionAt(eventPoint.position.x, eventPoint.position.y)
                if (action && action === actionRow.actionAt(eventPoint.pressPosition.x, eventPoint.pressPosition.y))
                    action.clicked()
            }
        }
        HoverHandler {
            id: hover
            enabled: !cardView.pooled
        }

        // The highlight under the button the pointer is over or the keyboard is on, drawn twice
        // while it is pressed; made only while there is one.
        Loader {
            active: actionRow.lit !== null
            sourceComponent: Rectangle {
                readonly property Item target: actionRow.lit
                x: target ? target.x + target.highlightArea.x : 0
                y: target ? target.y + target.highlightArea.y : 0
                width: target ? target.highlightArea.width : 0
                height: target ? target.highlightArea.height : 0
                radius: target ? Math.min(target.highlightRadius, height / 2) : 0
                color: Material.rippleColor
                Rectangle {
                    anchors.fill: parent
                    radius: parent.radius
                    visible: actionRow.pressed !== null
                    color: parent.color
                }
            }
        }

        CardAction {
            id: likeButton
            objectName: "likeButton"
            name: cardView.ready ? cardView.post.likeAccessibleName : ""
            symbol: cardView.ready ? cardView.post.likeSymbol : "heart"
            symbolColor: cardView.ready && cardView.post.liked ? KivDesign.like : KivDesign.icon
            label: cardView.ready ? cardView.post.likeCountText : ""
            onClicked: cardView.post.tapLike()
        }
        CardAction {
            id: saveButton
            objectName: "saveButton"
            x: Math.round(likeButton.width + 10 + actionRow.gap)
            name: cardView.ready ? cardView.post.saveAccessibleName : ""
            symbol: cardView.ready ? cardView.post.saveSymbol : "bookmark"
            onClicked: cardView.post.tapSave()
        }
        CardAction {
            id: repliesButton
            objectName: "repliesButton"
            x: actionRow.width - width
            text: cardView.ready ? cardView.post.repliesTitle : ""
            onClicked: cardView.post.tapReplies()
        }
    }

    // The replies, the reply field and its button are made when the replies are opened: a
    // long feed of closed cards carries none of them.
    Loader {
        id: repliesSection
        objectName: "repliesSection"
        x: 14
        y: actionRow.y + actionRow.height + 12
        width: cardView.contentWidth
        active: cardView.ready && cardView.post.repliesOpen && !cardView.pooled
        visible: active
        sourceComponent: Column {
            spacing: 12
            Repeater {
                model: cardView.ready ? cardView.post.replies : []
                KivLinkedText {
                    required property var modelData
                    objectName: "reply_" + modelData.id
                    width: parent.width
                    content: modelData.body
                    font.pixelSize: 15
                    color: KivDesign.text
                    leftPadding: 12
                }
            }
            KivTextArea {
                id: replyField
                objectName: "replyField"
                width: parent.width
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

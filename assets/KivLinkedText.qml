import QtQuick
import QtQuick.Controls
import KivOne.Assets

// Read-only text a person can select and copy, shown exactly as given, whose web addresses
// (http and https) are links: coloured and underlined in place, opened in the browser by a
// click, or from the keyboard by Tab to the link and Enter or Space. The full address shows on
// hover and focus before it is opened; nothing is fetched to preview it.
TextEdit {
    id: field
    // What to show. It reaches the field once the field is complete and has a width: laid out
    // at no width at all (the field's document learns its width only after completion), a long
    // line would first break into one line per character.
    property string content
    property bool complete: false
    Component.onCompleted: complete = true
    // Off while the field waits unseen to be shown again (a card the list keeps aside): the
    // pointer then hovers and opens nothing in it.
    property bool interactive: true

    text: complete && width > 0 ? content : ""
    textFormat: TextEdit.PlainText
    readOnly: true
    selectByMouse: true
    wrapMode: KIVWrap.hasLongRun(content) ? TextEdit.WrapAnywhere : TextEdit.Wrap

    KIVTextLinks {
        id: links
        document: field.textDocument
        color: KivDesign.blue
    }
    readonly property alias linkCount: links.count

    // The link under a point of the field, or -1: the character there must belong to it (a
    // point beside the end of a line is on no character).
    function linkUnder(x, y) {
        if (links.count === 0)
            return -1
        const position = field.positionAt(x, y)
        const place = field.positionToRectangle(position)
        if (y < place.y || y >= place.y + place.height)
            return -1
        if (x >= place.x)
            return links.linkAt(position)
        const before = field.positionToRectangle(position - 1)
        return before.y === place.y ? links.linkAt(position - 1) : -1
    }

    // Where a position is drawn; the layout's size is passed so that a binding asks again
    // whenever the text is laid out anew.
    function placeOf(position, layoutWidth, layoutHeight) {
        return field.positionToRectangle(position)
    }

    // What only a text with links needs, made only for one: most texts have none. Its handlers
    // see the pointer over the whole field before the field selects.
    Loader {
        anchors.fill: parent
        active: links.count > 0
        sourceComponent: Item {
            id: layer
            readonly property int hoveredLink: hover.hovered ? field.linkUnder(hover.point.position.x, hover.point.position.y) : -1

            HoverHandler {
                id: hover
                enabled: field.interactive
                cursorShape: layer.hoveredLink >= 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
            }

            // A click that selected nothing opens the link under it.
            TapHandler {
                enabled: field.interactive
                acceptedButtons: Qt.LeftButton
                onTapped: (eventPoint) => {
                    const index = field.linkUnder(eventPoint.position.x, eventPoint.position.y)
                    if (index >= 0 && field.selectedText === "")
                        links.open(index)
                }
            }

            ToolTip {
                visible: layer.hoveredLink >= 0
                delay: 400
                contentItem: KivLabel {
                    text: layer.hoveredLink >= 0 ? links.links[layer.hoveredLink].address : ""
                    color: KivDesign.onAccent
                }
            }

            // For the keyboard and assistive technology: one focusable link per address, over the
            // address's first line.
            Repeater {
                model: links.links
                Item {
                    id: link
                    required property var modelData
                    required property int index
                    objectName: "link_" + index
                    readonly property rect head: field.placeOf(modelData.start, field.contentWidth, field.contentHeight)
                    readonly property rect tail: field.placeOf(modelData.end, field.contentWidth, field.contentHeight)
                    x: head.x
                    y: head.y
                    width: Math.max(tail.y === head.y ? tail.x - head.x : field.width - head.x, 1)
                    height: head.height

                    activeFocusOnTab: true
                    Accessible.role: Accessible.Link
                    //: %1 is a web address in a message or post.
                    Accessible.name: qsTr("Link: %1").arg(modelData.address)
                    Accessible.onPressAction: links.open(index)
                    Keys.onReturnPressed: links.open(index)
                    Keys.onEnterPressed: links.open(index)
                    Keys.onSpacePressed: links.open(index)

                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: -2
                        visible: link.activeFocus
                        color: "transparent"
                        border.color: KivDesign.blue
                        border.width: 2
                        radius: 3
                    }
                    ToolTip {
                        visible: link.activeFocus
                        contentItem: KivLabel {
                            text: link.modelData.address
                            color: KivDesign.onAccent
                        }
                    }
                }
            }
        }
    }
}

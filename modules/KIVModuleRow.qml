import QtQuick
import KivOne.Assets
import QtQuick.Controls
import QtQuick.Layouts

// One module row: the coloured icon tile, the title and the subtitle.
ItemDelegate {
    id: row
    property string moduleId
    property string title
    property string subtitle
    property string symbol
    property color accent

    objectName: "moduleRow_" + moduleId
    Accessible.name: title
    Accessible.description: subtitle
    // Reached by Tab and by assistive technology like any button (a delegate is neither by default).
    focusPolicy: Qt.StrongFocus
    Accessible.onPressAction: if (row.enabled) row.clicked()
    topPadding: 8
    bottomPadding: 8
    leftPadding: 8
    rightPadding: 8
    KivPlainFeedback { control: row }

    contentItem: RowLayout {
        spacing: 14
        Item {
            Layout.preferredWidth: 54
            Layout.preferredHeight: 54
            // A soft shadow in the tile's colour, 5 points below it.
            Repeater {
                model: 3
                Rectangle {
                    required property int index
                    x: -index * 2
                    y: 5 - index
                    width: 54 + index * 4
                    height: 54 + index * 2
                    radius: 16 + index * 2
                    color: row.accent
                    opacity: 0.22 / (index + 1.5)
                }
            }
            Rectangle {
                objectName: "iconTile"
                anchors.fill: parent
                radius: 16
                color: row.accent
                KivSymbol {
                    anchors.centerIn: parent
                    name: row.symbol
                    color: KivDesign.onAccent
                    size: 27
                }
            }
        }
        ColumnLayout {
            spacing: 5
            Layout.fillWidth: true
            KivLabel {
                text: row.title
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: KivDesign.navy
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            KivLabel {
                text: row.subtitle
                font.pixelSize: 12
                color: KivDesign.secondaryText
                wraps: true
                Layout.fillWidth: true
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KivOne.Assets

// One section of a grouped form or list: an optional small header above a white rounded card.
ColumnLayout {
    id: section
    property string title: ""
    property real contentPadding: 14
    default property alias content: body.data

    spacing: 6
    Layout.fillWidth: true

    KivLabel {
        visible: section.title !== ""
        text: section.title
        font.capitalization: Font.AllUppercase
        font.pixelSize: 12
        font.letterSpacing: 0.4
        color: KivDesign.secondaryText
        Layout.leftMargin: 16
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: body.implicitHeight + 2 * section.contentPadding
        radius: 14
        color: KivDesign.surface
        border.color: KivDesign.border
        ColumnLayout {
            id: body
            x: section.contentPadding
            y: section.contentPadding
            width: parent.width - 2 * section.contentPadding
            spacing: 10
        }
    }
}

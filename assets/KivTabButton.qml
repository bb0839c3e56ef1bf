import QtQuick
import KivOne
import QtQuick.Controls
import QtQuick.Layouts

// A tab: plain-text title, with a symbol above it when one is given.
TabButton {
    id: control
    property string symbol: ""
    property color tint: control.checked ? KivDesign.blue : KivDesign.secondaryText

    font.capitalization: Font.MixedCase
    Accessible.name: text

    contentItem: ColumnLayout {
        spacing: 2
        KivSymbol {
            visible: control.symbol !== ""
            name: control.symbol
            color: control.tint
            size: 24
            Layout.alignment: Qt.AlignHCenter
        }
        KivLabel {
            text: control.text
            font: control.font
            color: control.tint
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: control.availableWidth
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KivOne.Assets

// A tappable row: a plain-text title and, when given, a trailing symbol (a chevron, or the
// arrow of a page that opens in the browser).
ItemDelegate {
    id: row
    property string symbol: ""
    property color textColor: KivDesign.blue
    property color symbolColor: KivDesign.tertiaryText
    property real symbolSize: 20

    Accessible.name: text
    // A row is reached by Tab and by assistive technology like any button (a delegate is
    // neither by default).
    focusPolicy: Qt.StrongFocus
    Accessible.onPressAction: if (row.enabled) row.clicked()
    KivPlainFeedback { control: row }
    contentItem: RowLayout {
        spacing: 4
        KivLabel {
            text: row.text
            color: row.textColor
            font.pixelSize: 15
            elide: Text.ElideRight
            horizontalAlignment: row.symbol === "" ? Text.AlignHCenter : Text.AlignLeft
            Layout.fillWidth: true
        }
        KivSymbol {
            visible: row.symbol !== ""
            name: row.symbol
            color: row.symbolColor
            size: row.symbolSize
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KivOne.Assets

// A tab: plain-text title, with a symbol above it when one is given (and a count on the
// symbol when there is one).
TabButton {
    id: control
    property string symbol: ""
    property int count: 0
    property color tint: control.checked ? KivDesign.blue : KivDesign.secondaryText

    font.capitalization: Font.MixedCase
    Accessible.name: count > 0 ? qsTr("%1, %n unread", "", count).arg(text) : text
    // Pressed or toggled by assistive technology, a tab comes up as it does for a click (Qt offers
    // a tab neither action of its own).
    Accessible.onPressAction: control.choose()
    Accessible.onToggleAction: control.choose()
    function choose() {
        if (!control.enabled)
            return
        if (!control.checked) {
            control.toggle()
            control.toggled()
        }
        control.clicked()
    }
    KivPlainFeedback { control: control }

    contentItem: ColumnLayout {
        spacing: 2
        KivSymbol {
            visible: control.symbol !== ""
            name: control.symbol
            color: control.tint
            size: 24
            Layout.alignment: Qt.AlignHCenter
            KivCountBadge {
                objectName: "countBadge"
                count: control.count
                anchors.left: parent.horizontalCenter
                anchors.leftMargin: 4
                anchors.top: parent.top
                anchors.topMargin: -4
            }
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

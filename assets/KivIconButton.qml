import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import KivOne.Assets

// A button drawn as a symbol, optionally followed by a short plain-text label (a count).
// `name` is what assistive technology reads; `tip` shows on hover.
RoundButton {
    id: control
    property string symbol
    property color symbolColor: control.highlighted ? KivDesign.onAccent
                                                    : KivDesign.icon
    property real symbolSize: 22
    property string label: ""
    property string name: ""
    property string tip: ""

    flat: !highlighted
    radius: label === "" ? width / 2 : 8
    Accessible.name: name
    // Qt offers assistive technology a "Press" that does nothing unless it is handled here.
    Accessible.onPressAction: if (control.enabled) control.clicked()
    KivPlainFeedback { control: control }

    contentItem: Row {
        spacing: 6
        KivSymbol {
            name: control.symbol
            color: control.symbolColor
            size: control.symbolSize
            opacity: control.enabled ? 1 : 0.35
            anchors.verticalCenter: parent.verticalCenter
        }
        KivLabel {
            visible: control.label !== ""
            text: control.label
            // Part of the button's name, which the owner gives.
            Accessible.ignored: true
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    ToolTip {
        visible: control.tip !== "" && control.hovered
        delay: 600
        contentItem: KivLabel { text: control.tip; color: KivDesign.onAccent }
    }
}

import QtQuick
import QtQuick.Controls
import KivOne.Assets

// A setting that is on or off: a full-width row with its plain-text title first (it may take two
// lines) and the switch at the end. Reached by Tab like any control; assistive technology toggles
// it as a click does (Qt offers "Toggle" and "Press" and does nothing for either unless they are
// handled here).
SwitchDelegate {
    id: control
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Accessible.onToggleAction: control.flip()
    Accessible.onPressAction: control.flip()
    function flip() {
        if (!control.enabled)
            return
        control.toggle()
        control.toggled()
        control.clicked()
    }
    KivPlainFeedback { control: control }

    contentItem: KivLabel {
        text: control.text
        font: control.font
        wraps: true
        color: KivDesign.text
        rightPadding: control.indicator.width + control.spacing
        verticalAlignment: Text.AlignVCenter
    }
}

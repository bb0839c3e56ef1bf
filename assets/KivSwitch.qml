import QtQuick
import QtQuick.Controls
import KivOne.Assets

// A switch with a plain-text title that wraps. Assistive technology toggles it as a click does:
// Qt offers "Toggle" and "Press" for a switch and does nothing for either unless they are
// handled here.
Switch {
    id: control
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
        verticalAlignment: Text.AlignVCenter
        leftPadding: control.indicator.width + control.spacing
    }
}

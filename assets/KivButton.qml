import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A push button whose title is plain text. The style's own label would read markup in a title.
Button {
    id: control
    font.capitalization: Font.MixedCase
    Accessible.name: text
    // Qt offers assistive technology a "Press" that does nothing unless it is handled here.
    Accessible.onPressAction: if (control.enabled) control.clicked()
    KivPlainFeedback { control: control }

    contentItem: KivLabel {
        text: control.text
        font: control.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        maximumLineCount: 1
        color: !control.enabled ? control.Material.hintTextColor
             : control.flat && control.highlighted ? control.Material.accentColor
             : control.highlighted ? control.Material.primaryHighlightedTextColor
             : control.Material.foreground
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import KivOne.Assets

// A drop-down list of the app's own plain-text choices (`model`, a list of strings). Give it an
// Accessible.name. Assistive technology opens the list with "Press" and picks an entry with that
// entry's "Press"; Qt offers a combo box neither by itself.
ComboBox {
    id: control
    Accessible.onPressAction: {
        if (control.enabled)
            control.popup.visible ? control.popup.close() : control.popup.open()
    }
    // White on a white card: without its shadow it needs an outline.
    KivPlainFeedback { control: control; outline: KivDesign.border }
    // Without a GPU (Qt Quick's software renderer) a shadow effect would hide the list.
    popup.background.layer.enabled: enabled && GraphicsInfo.api !== GraphicsInfo.Software

    // The choice shown as a label: the style's read-only text field would stand in the
    // accessibility tree as an unnamed editable text.
    contentItem: KivLabel {
        text: control.displayText
        padding: 6
        leftPadding: control.mirrored ? 0 : 12
        rightPadding: control.mirrored ? 12 : 0
        color: control.enabled ? control.Material.foreground : control.Material.hintTextColor
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    delegate: MenuItem {
        id: entry
        required property int index
        required property string modelData
        width: ListView.view ? ListView.view.width : implicitWidth
        highlighted: control.highlightedIndex === index
        Accessible.name: modelData
        // The combo box takes the entry's click as the choice.
        Accessible.onPressAction: entry.clicked()
        KivPlainFeedback { control: entry }
        contentItem: KivLabel { text: entry.modelData; elide: Text.ElideRight }
    }
}

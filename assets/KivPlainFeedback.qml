import QtQuick
import QtQuick.Controls.Material

// Hover, focus and press feedback for a control where Qt Quick draws without a GPU (its
// software renderer). There the style's ripple is drawn unclipped, as a large circle across its
// neighbours, and an item with a shadow effect is not drawn at all: the control's background
// and indicator lose both, and this plain tint takes the ripple's place. With a GPU it does
// nothing. Put one inside the control: KivPlainFeedback { control: theControl }.
Rectangle {
    id: feedback
    objectName: "plainFeedback"
    required property Item control
    // A hairline around the background in place of its shadow, for a control that needs one.
    property color outline: "transparent"
    readonly property bool software: GraphicsInfo.api === GraphicsInfo.Software
    readonly property Item background: control.background || null

    parent: control
    // Between the background (which a control stacks at -1) and the content.
    z: -0.5
    x: background ? background.x : 0
    y: background ? background.y : 0
    width: background ? background.width : control.width
    height: background ? background.height : control.height
    radius: background && background.radius !== undefined ? background.radius : 0
    visible: software && control.enabled && (control.down || control.hovered || control.visualFocus)
    color: control.Material.rippleColor

    // Once, when the renderer is known: the style binds neither again.
    function plain(item) {
        if (!item)
            return
        if (item.toString().startsWith("QQuickMaterialRipple")) {
            item.visible = false
            return
        }
        item.layer.enabled = false
        for (let i = 0; i < item.children.length; ++i)
            plain(item.children[i])
    }
    function makePlain() {
        plain(control.background)
        if (control.background && control.background.border !== undefined && outline.a > 0) {
            control.background.border.width = 1
            control.background.border.color = Qt.binding(() => feedback.outline)
        }
        plain(control.indicator || null)
    }
    onSoftwareChanged: if (software) makePlain()
    Component.onCompleted: if (software) makePlain()
}

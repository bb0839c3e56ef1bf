import QtQuick
import KivOne.Assets
import QtQuick.Controls
import QtQuick.Controls.Material
import KivOne.App

ApplicationWindow {
    id: window
    // The root's view-model, made before this window so that its session check is under way.
    required property KIVAppRootModel rootModel
    // Opens where it was closed, at the size it had; resizable from a phone's width up.
    readonly property KIVWindowPlacement placement: KIVWindowPlacement {}
    x: placement.x
    y: placement.y
    width: placement.width
    height: placement.height
    minimumWidth: 360
    minimumHeight: 560
    visibility: placement.maximized ? Window.Maximized : Window.AutomaticVisibility
    onClosing: placement.remember(window)
    visible: true
    title: "KivOne"
    color: KivDesign.background

    Material.theme: KivDesign.dark ? Material.Dark : Material.Light
    Material.accent: KivDesign.blue
    Material.primary: KivDesign.blue

    KIVAppRoot {
        anchors.fill: parent
        model: window.rootModel
    }
}

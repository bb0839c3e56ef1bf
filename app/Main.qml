import QtQuick
import KivOne
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    id: window
    width: 390
    height: 844
    visible: true
    title: "KivOne"
    color: KivDesign.background

    Material.theme: KivDesign.dark ? Material.Dark : Material.Light
    Material.accent: KivDesign.blue
    Material.primary: KivDesign.blue

    KIVAppRoot {
        anchors.fill: parent
        model: KIVAppRootModel {}
    }
}

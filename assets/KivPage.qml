import QtQuick
import KivOne
import QtQuick.Controls
import QtQuick.Controls.Material

// A screen: the theme's colours for everything on it (controls, popups) and its background.
Page {
    Material.theme: KivDesign.dark ? Material.Dark : Material.Light
    Material.accent: KivDesign.blue
    Material.primary: KivDesign.blue
    Material.foreground: KivDesign.text
    background: Rectangle { color: KivDesign.background }
}

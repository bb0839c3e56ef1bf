import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import KivOne.Assets

// A screen: the theme's colours for everything on it (controls, popups) and its background.
Page {
    Material.theme: KivDesign.dark ? Material.Dark : Material.Light
    Material.accent: KivDesign.blue
    Material.primary: KivDesign.blue
    Material.foreground: KivDesign.text
    background: Rectangle { color: KivDesign.background }
    // What a screen reader calls the screen (a page without one is an unnamed "page tab").
    Accessible.name: title

    // On screen: visible and the top of its stack (or in no stack at all), so switching to
    // another tab and back, or opening a screen over it and going back, makes it disappear and
    // appear again.
    readonly property bool presented: visible && (StackView.view === null || StackView.status === StackView.Active)
}

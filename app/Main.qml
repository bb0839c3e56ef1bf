import QtQuick
import KivOne.Assets
import QtQuick.Controls
import QtQuick.Controls.Material
import KivOne.App

ApplicationWindow {
    id: window
    // The root's view-model, made before this window so that its session check is under way.
    required property KIVAppRootModel rootModel
    // Started at login (--background): the window waits until the app is asked for.
    property bool startsHidden: false
    // Opens where it was closed, at the size it had; resizable from a phone's width up.
    readonly property KIVWindowPlacement placement: KIVWindowPlacement {}
    x: placement.x
    y: placement.y
    width: placement.width
    height: placement.height
    minimumWidth: 360
    minimumHeight: 560
    visibility: startsHidden ? Window.Hidden : placement.maximized ? Window.Maximized : Window.AutomaticVisibility
    visible: !startsHidden
    title: "KivOne"
    color: KivDesign.background

    Material.theme: KivDesign.dark ? Material.Dark : Material.Light
    Material.accent: KivDesign.blue
    Material.primary: KivDesign.blue

    // Closed with the tray there and the switch on: hidden, and the session goes on.
    onClosing: (close) => {
        placement.remember(window)
        if (!quitting && rootModel.backgroundMode.closesToTray) {
            close.accepted = false
            window.hide()
        }
    }
    onVisibleChanged: rootModel.windowShown = window.visible && window.visibility !== Window.Minimized
    onVisibilityChanged: rootModel.windowShown = window.visible && window.visibility !== Window.Minimized
    Component.onCompleted: rootModel.windowShown = visible

    // A second start, the launcher, the tray or a notification: shown, raised and focused. The
    // first showing after a hidden start opens as the window was left.
    property bool everShown: !startsHidden
    function present() {
        if (!everShown && placement.maximized)
            window.showMaximized()
        else if (!window.visible || window.visibility === Window.Minimized)
            window.show()
        everShown = true
        window.raise()
        window.requestActivate()
        rootModel.takeFocus(window)
    }
    // Quitting closes every window first, and a closing that hides would call the quitting off.
    property bool quitting: false
    function quit() {
        if (window.visible)
            placement.remember(window)
        quitting = true
        Qt.quit()
    }
    Connections {
        target: window.rootModel
        function onPresentRequested() { window.present() }
    }

    // The tray's icon waits for the window's first frame (or a hidden start): loading it costs the
    // opening nothing.
    property bool opened: startsHidden
    Connections {
        target: window
        enabled: !window.opened
        function onFrameSwapped() { window.opened = true }
    }
    Loader {
        id: trayLoader
        objectName: "trayLoader"
        active: window.opened && window.rootModel.tray.available
        onActiveChanged: if (active) setSource("qrc:/KivOne/App/KIVTray.qml", { tray: window.rootModel.tray })
    }
    Connections {
        target: trayLoader.item
        ignoreUnknownSignals: true
        function onOpenRequested() { window.present() }
        function onToggleRequested() {
            if (window.visible && window.visibility !== Window.Minimized)
                window.hide()
            else
                window.present()
        }
        function onQuitRequested() { window.quit() }
    }

    KIVAppRoot {
        anchors.fill: parent
        model: window.rootModel
    }
}

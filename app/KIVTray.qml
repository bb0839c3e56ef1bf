import QtQuick
import Qt.labs.platform
import KivOne.App

// The app's icon in the desktop's tray (a StatusNotifierItem): the logo, badged while something
// is unread, the count in its tooltip; a click shows or hides the window, and its menu opens the
// window or quits. Made by the window only where a tray is shown, after its first frame.
SystemTrayIcon {
    id: trayIcon
    required property KIVSystemTray tray
    signal openRequested()
    signal toggleRequested()
    signal quitRequested()

    visible: true
    icon.source: trayIcon.tray.iconSource
    tooltip: trayIcon.tray.toolTip
    onActivated: (reason) => {
        if (reason === SystemTrayIcon.Trigger)
            trayIcon.toggleRequested()
    }

    menu: Menu {
        MenuItem {
            text: qsTr("Open KivOne")
            onTriggered: trayIcon.openRequested()
        }
        MenuItem {
            text: qsTr("Quit")
            onTriggered: trayIcon.quitRequested()
        }
    }
}

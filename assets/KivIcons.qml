pragma Singleton
import QtQuick

// The icon font ships inside the app, so symbols never depend on a font the system may lack.
QtObject {
    readonly property FontLoader loader: FontLoader { source: "qrc:/KivOne/MaterialIcons-Regular.ttf" }
    readonly property string family: loader.status === FontLoader.Ready ? loader.font.family : "Material Icons"
}

import QtQuick
import KivOne.Assets

// Marks something that holds what the person has not seen yet.
Rectangle {
    implicitWidth: 8
    implicitHeight: 8
    radius: width / 2
    color: KivDesign.blue
}

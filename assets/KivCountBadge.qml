import QtQuick
import KivOne.Assets

// A small count on a tab's symbol ("9+" past nine).
Rectangle {
    id: badge
    property int count: 0
    visible: count > 0
    implicitHeight: 16
    implicitWidth: Math.max(16, number.implicitWidth + 8)
    radius: height / 2
    color: KivDesign.blue
    KivLabel {
        id: number
        // The tab's name says the count in words.
        Accessible.ignored: true
        anchors.centerIn: parent
        text: badge.count > 9 ? "9+" : String(badge.count)
        color: KivDesign.onAccent
        font.pixelSize: 10
        font.weight: Font.DemiBold
    }
}

import QtQuick
import QtQuick.Controls

ApplicationWindow {
    width: 390
    height: 844
    visible: true
    title: "KivOne"
    Label { anchors.centerIn: parent; text: "Opening KIV…" }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    width: 390
    height: 844
    visible: true
    Material.theme: Material.Light
    Label { anchors.centerIn: parent; text: "Opening KIV…" }
}

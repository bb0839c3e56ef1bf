import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KivOne.Assets

// The navigation bar of a screen inside a StackView: back button when there is somewhere to
// go back to, the title, and trailing buttons given as children.
ToolBar {
    id: bar
    property string title: ""
    property bool backVisible: true
    default property alias trailing: trailingRow.data

    readonly property var stack: parent && parent.StackView ? parent.StackView.view : null

    background: Rectangle {
        implicitHeight: 52
        color: KivDesign.surface
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: KivDesign.border
        }
    }

    // Escape or Alt+Left goes back, on the screen that is on top and shown.
    Shortcut {
        sequences: ["Esc", "Alt+Left"]
        enabled: back.visible && bar.visible
        onActivated: bar.stack.pop()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 4
        KivIconButton {
            id: back
            objectName: "navBack"
            visible: bar.backVisible && bar.stack !== null && bar.stack.depth > 1
            name: qsTr("Back")
            symbol: "chevron.left"
            symbolColor: KivDesign.blue
            symbolSize: 26
            onClicked: bar.stack.pop()
        }
        Item { Layout.preferredWidth: back.visible ? 0 : 8 }
        KivLabel {
            objectName: "navTitle"
            text: bar.title
            font.bold: true
            font.pixelSize: 18
            color: KivDesign.navy
            elide: Text.ElideRight
            maximumLineCount: 1
            Layout.fillWidth: true
        }
        Row { id: trailingRow; spacing: 4 }
    }
}

import QtQuick
import KivOne.Assets
import QtQuick.Controls
import QtQuick.Layouts
import KivOne.Modules

// The screen of one module: what it is, its actions, and that its service is not connected yet.
KivPage {
    id: screen
    objectName: "moduleScreen"
    required property var module
    readonly property alias model: vm

    KIVModuleScreenModel {
        id: vm
        module: screen.module
    }

    title: vm.title
    header: KivNavBar { title: screen.title }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            // A readable column, centred in a wide window.
            width: Math.min(parent.width - 32, KivDesign.readableWidth)
            x: (parent.width - width) / 2
            y: 16
            spacing: 22

            KivSection {
                KivLabel {
                    objectName: "moduleSubtitle"
                    text: vm.subtitle
                    color: KivDesign.secondaryText
                    wraps: true
                    Layout.fillWidth: true
                }
            }

            KivSection {
                objectName: "actionsSection"
                title: qsTr("Actions")
                visible: vm.hasActions
                Repeater {
                    model: vm.actions
                    RowLayout {
                        required property string modelData
                        required property int index
                        // Named by the action in English, whatever language it is shown in.
                        objectName: "action_" + screen.module.actions[index]
                        spacing: 12
                        Layout.fillWidth: true
                        KivSymbol { name: "bolt"; color: KivDesign.blue; size: 20 }
                        KivLabel { text: modelData; font.pixelSize: 15; Layout.fillWidth: true }
                        KivSymbol { name: "chevron.right"; color: KivDesign.tertiaryText; size: 20 }
                    }
                }
            }

            KivSection {
                objectName: "statusSection"
                title: qsTr("Status")
                ColumnLayout {
                    spacing: 6
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    Layout.bottomMargin: 4
                    KivLabel {
                        objectName: "statusTitle"
                        text: vm.statusTitle
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                        wraps: true
                        Layout.fillWidth: true
                    }
                    KivLabel {
                        objectName: "statusText"
                        text: vm.statusText
                        color: KivDesign.secondaryText
                        wraps: true
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }
}

import QtQuick
import KivOne.Client
import KivOne.Assets
import QtQuick.Controls
import QtQuick.Layouts
import KivOne.Modules

// A module tab: the rows of its modules on its own navigation stack, the account header on
// "Me" and the sign-out button when the owner offers one.
StackView {
    id: list
    property string title: ""
    property var modules: []
    property KIVAPI api: null
    property var account
    property bool signOutAvailable: false
    // The app's own settings (appearance) below the modules: the Me tab shows them.
    property bool settingsAvailable: false
    // Desktop notifications, switched on and off among the settings.
    property var notifier: null
    // Running without the window (the app's KIVBackgroundMode), switched among the settings.
    property var backgroundMode: null
    signal signOut()

    readonly property alias listModel: vm
    // The chat screen for the chat row, given by the owner of the list: this folder sits below
    // chat and does not import it. Built with the list's client when the row is tapped.
    property Component chatScreen: null

    KIVModuleListModel {
        id: vm
        title: list.title
        modules: list.modules
        api: list.api
        account: list.account
        signOutAvailable: list.signOutAvailable
        onSignOutRequested: list.signOut()
    }

    Component {
        id: moduleScreen
        KIVModuleScreen {}
    }

    // Keyboard focus when the tab comes up: the first row, or the screen pushed on top of the list.
    function focusFirst() {
        if (list.depth > 1 || !rows.itemAt(0))
            list.currentItem.forceActiveFocus()
        else
            rows.itemAt(0).forceActiveFocus()
    }
    // A screen popped off the stack hands the focus back to the list.
    onDepthChanged: if (depth === 1) Qt.callLater(list.focusFirst)

    // The chat screen with one conversation open, whatever was on top of the list before.
    function openChat(conversationID) {
        let chat = list.depth > 1 ? list.currentItem : null
        if (!chat || !chat.model || typeof chat.model.openConversation !== "function") {
            list.pop(null)
            for (let row = 0; row < list.modules.length; ++row) {
                if (vm.destination(row) === "chat") {
                    list.open(row)
                    break
                }
            }
            chat = list.depth > 1 ? list.currentItem : null
        }
        if (chat && chat.model && typeof chat.model.openConversation === "function")
            chat.model.openConversation(conversationID)
    }

    // The list itself, whatever was pushed on it.
    function showRoot() {
        list.pop(null)
    }
    // The screen of one module of the list, opened from the list's first screen.
    function openModule(moduleId) {
        list.pop(null)
        for (let row = 0; row < vm.count; ++row) {
            if (vm.row(row).moduleId === moduleId) {
                list.open(row)
                return
            }
        }
    }

    function open(row) {
        if (vm.destination(row) === "chat")
            list.push(list.chatScreen, { api: vm.api })
        else
            list.push(moduleScreen, { module: vm.module(row) })
    }

    initialItem: KivPage {
        id: listPage
        objectName: "moduleListPage"
        title: vm.heading
        header: KivNavBar { title: listPage.title }

        Flickable {
            objectName: "moduleListScroll"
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
                    objectName: "accountHeader"
                    visible: vm.showsAccountHeader
                    title: qsTr("Kiv ID")
                    ColumnLayout {
                        spacing: 4
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        Layout.bottomMargin: 4
                        KivLabel {
                            objectName: "accountName"
                            text: vm.headerName
                            font.pixelSize: 17
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        KivLabel {
                            objectName: "accountUsername"
                            text: vm.headerUsername
                            color: KivDesign.secondaryText
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        KivLabel {
                            objectName: "accountKivID"
                            text: vm.headerKivID
                            font.pixelSize: 11
                            color: KivDesign.tertiaryText
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                    }
                }

                KivSection {
                    objectName: "modulesSection"
                    contentPadding: 6
                    Repeater {
                        id: rows
                        model: vm.count
                        KIVModuleRow {
                            required property int index
                            readonly property var values: vm.row(index)
                            moduleId: values.moduleId
                            title: values.title
                            subtitle: values.subtitle
                            symbol: values.symbol
                            accent: KivDesign.dark ? KivDesign.accent(values.moduleId) : values.accent
                            Layout.fillWidth: true
                            onClicked: list.open(index)
                        }
                    }
                }

                KivSection {
                    objectName: "appearanceSection"
                    visible: list.settingsAvailable
                    title: qsTr("Appearance")
                    TabBar {
                        objectName: "themePicker"
                        Accessible.name: qsTr("Appearance")
                        Layout.fillWidth: true
                        currentIndex: KivDesign.theme
                        Repeater {
                            model: [
                                { name: "System", label: qsTr("System"), theme: KivDesign.System },
                                { name: "Light", label: qsTr("Light"), theme: KivDesign.Light },
                                { name: "Dark", label: qsTr("Dark"), theme: KivDesign.Dark }
                            ]
                            KivTabButton {
                                required property var modelData
                                objectName: "theme_" + modelData.name
                                text: modelData.label
                                onClicked: KivDesign.theme = modelData.theme
                            }
                        }
                    }
                }

                KivSection {
                    objectName: "notificationsSection"
                    visible: list.settingsAvailable && list.notifier !== null
                    title: qsTr("Notifications")
                    KivSwitchRow {
                        objectName: "notificationsSwitch"
                        text: qsTr("New messages on the desktop")
                        checked: list.notifier ? list.notifier.enabled : false
                        onToggled: if (list.notifier) list.notifier.enabled = checked
                        Layout.fillWidth: true
                    }
                }

                KivSection {
                    objectName: "backgroundSection"
                    visible: list.settingsAvailable && list.backgroundMode !== null
                    title: qsTr("Background")
                    // Only where the desktop shows a tray: elsewhere closing the window quits.
                    KivSwitchRow {
                        Layout.fillWidth: true
                        objectName: "keepRunningSwitch"
                        visible: list.backgroundMode ? list.backgroundMode.trayAvailable : false
                        text: qsTr("Keep running in the background when the window is closed")
                        checked: list.backgroundMode ? list.backgroundMode.keepRunning : false
                        onToggled: if (list.backgroundMode) list.backgroundMode.keepRunning = checked
                    }
                    KivSwitchRow {
                        Layout.fillWidth: true
                        objectName: "startAtLoginSwitch"
                        text: qsTr("Start at login")
                        checked: list.backgroundMode ? list.backgroundMode.startAtLogin : false
                        onToggled: if (list.backgroundMode) list.backgroundMode.startAtLogin = checked
                    }
                }

                KivSection {
                    visible: vm.signOutAvailable
                    contentPadding: 4
                    KivLinkRow {
                        objectName: "signOutButton"
                        text: qsTr("Sign out")
                        textColor: KivDesign.error
                        Layout.fillWidth: true
                        onClicked: vm.signOut()
                    }
                }
            }
        }
    }
}

import QtQuick
import KivOne.Client
import KivOne.Assets
import KivOne.Modules
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import KivOne.Chat
import KivOne.Social
import KivOne.App

// The signed-in home: five tabs, each keeping its own navigation stack.
KivPage {
    id: tabs
    title: "KivOne"
    property KIVAPI api
    property var account
    property KIVDesktopNotifier notifier: null
    property KIVBackgroundMode backgroundMode: null
    signal signOut()

    readonly property alias model: vm
    readonly property alias currentIndex: bar.currentIndex
    // The chat screen, for the module lists that have the client to open it from a chat row:
    // the module list sits below chat and cannot name it itself.
    readonly property Component chatScreen: Component { KIVChatView {} }

    KIVRootTabsModel {
        id: vm
        api: tabs.api
        account: tabs.account
        onSignOutRequested: tabs.signOut()
    }

    // Ctrl+K: the quick switcher, from anywhere in the signed-in app.
    KIVQuickSwitcher {
        id: switcher
        objectName: "quickSwitcher"
        api: tabs.api
        onChosen: (place) => tabs.openPlace(place)
    }
    // Kept from text fields, which would take Ctrl+K for deleting to the end of the line.
    KIVReservedShortcut {
        sequence: "Ctrl+K"
        onActivated: {
            if (switcher.opened) {
                switcher.close()
            } else {
                switcher.focusBefore = tabs.Window.activeFocusItem
                switcher.open()
            }
        }
    }

    // A place chosen in the switcher: its tab, and there the conversation or module opened, or
    // the tab's own first screen.
    function openPlace(place) {
        bar.currentIndex = place.tab
        const page = tabStack.children[place.tab]
        const screen = page ? page.item : null
        if (place.kind === "conversation")
            chatsPage.item.openChat(place.target)
        else if (place.kind === "module" && screen && screen.openModule)
            screen.openModule(place.target)
        else if (place.kind === "tab" && screen && screen.showRoot)
            screen.showRoot()
        Qt.callLater(tabs.focusCurrentTab)
    }

    // Ctrl+1 … Ctrl+5 switch tabs.
    Shortcut { sequence: "Ctrl+1"; onActivated: bar.currentIndex = 0 }
    Shortcut { sequence: "Ctrl+2"; onActivated: bar.currentIndex = 1 }
    Shortcut { sequence: "Ctrl+3"; onActivated: bar.currentIndex = 2 }
    Shortcut { sequence: "Ctrl+4"; onActivated: bar.currentIndex = 3 }
    Shortcut { sequence: "Ctrl+5"; onActivated: bar.currentIndex = 4 }

    // A tab's screen is built the first time the tab comes up and kept from then on, with its
    // navigation stack: the tabs open with the first one alone.
    component TabPage: Loader {
        required property int tabIndex
        required property int currentIndex
        active: false
        onCurrentIndexChanged: if (currentIndex === tabIndex) active = true
        Component.onCompleted: if (currentIndex === tabIndex) active = true
    }

    // The tab that comes up takes the keyboard focus; a feed and the chat screen place it themselves.
    function focusCurrentTab() {
        const page = tabStack.children[bar.currentIndex]
        const tab = page ? page.item : null
        if (tab && tab.focusFirst)
            tab.focusFirst()
    }
    Component.onCompleted: Qt.callLater(tabs.focusCurrentTab)

    StackLayout {
        id: tabStack
        anchors.fill: parent
        currentIndex: bar.currentIndex

        TabPage {
            id: chatsPage
            tabIndex: 0
            currentIndex: bar.currentIndex
            sourceComponent: KIVModuleList {
                objectName: "chatsTab"
                title: QT_TRANSLATE_NOOP("KIVModuleListModel", "Chats")
                modules: vm.chatsModules
                api: tabs.api
                chatScreen: tabs.chatScreen
            }
        }
        TabPage {
            tabIndex: 1
            currentIndex: bar.currentIndex
            sourceComponent: KIVSocialFeedView { objectName: "liveTab"; surface: "live"; api: tabs.api }
        }
        TabPage {
            tabIndex: 2
            currentIndex: bar.currentIndex
            sourceComponent: KIVSocialFeedView { objectName: "plusTab"; surface: "plus"; api: tabs.api }
        }
        TabPage {
            tabIndex: 3
            currentIndex: bar.currentIndex
            sourceComponent: KIVModuleList {
                objectName: "discoverTab"
                title: QT_TRANSLATE_NOOP("KIVModuleListModel", "Discover")
                modules: vm.discoverModules
                api: tabs.api
                chatScreen: tabs.chatScreen
            }
        }
        TabPage {
            tabIndex: 4
            currentIndex: bar.currentIndex
            sourceComponent: KIVModuleList {
                objectName: "meTab"
                title: QT_TRANSLATE_NOOP("KIVModuleListModel", "Me")
                modules: vm.meModules
                account: tabs.account
                signOutAvailable: true
                settingsAvailable: true
                notifier: tabs.notifier
                backgroundMode: tabs.backgroundMode
                onSignOut: vm.signOut()
            }
        }
    }

    // A notification's click: the Chats tab with that conversation open.
    function openConversation(conversationID) {
        bar.currentIndex = 0
        chatsPage.item.openChat(conversationID)
    }

    footer: ColumnLayout {
        spacing: 0
        // Said only after a long while without the live stream; nothing while it is healthy.
        KivLabel {
            objectName: "reconnectingLine"
            visible: vm.reconnecting
            text: qsTr("Reconnecting…")
            color: KivDesign.secondaryText
            font.pixelSize: 12
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
            Layout.topMargin: 4
            Layout.bottomMargin: 4
        }
        TabBar {
            id: bar
            objectName: "tabBar"
            Layout.fillWidth: true
            onCurrentIndexChanged: Qt.callLater(tabs.focusCurrentTab)
            position: TabBar.Footer
            Material.background: KivDesign.surface
            Repeater {
                model: vm.tabs
                KivTabButton {
                    required property var modelData
                    required property int index
                    objectName: "tab_" + modelData.name
                    text: modelData.label
                    symbol: modelData.symbol
                    count: index === 0 ? vm.unreadConversations : 0
                    font.pixelSize: 11
                    // At a phone's width the style's padding (12 on each side) leaves a longer
                    // label ("Entdecken") too little room: the label gets nearly the whole tab.
                    // The bar still weighs each tab as the style does before it shares its
                    // width out equally.
                    leftPadding: 2
                    rightPadding: 2
                    implicitWidth: implicitContentWidth + 24
                    height: 58
                }
            }
        }
    }
}

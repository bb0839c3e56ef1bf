import QtQuick
import KivOne
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The signed-in home: five tabs, each keeping its own navigation stack.
Page {
    id: tabs
    property KIVAPI api
    property var account
    signal signOut()

    readonly property alias model: vm
    readonly property alias currentIndex: bar.currentIndex
    readonly property url feedScreen: "qrc:/KivOne/KIVSocialFeedView.qml"

    KIVRootTabsModel {
        id: vm
        api: tabs.api
        account: tabs.account
        onSignOutRequested: tabs.signOut()
    }

    background: Rectangle { color: KivDesign.background }

    component FeedTab: Item {
        id: feedTab
        property KIVAPI api
        property url screen
        required property string surface
        Loader {
            id: feedLoader
            anchors.fill: parent
            Component.onCompleted: setSource(feedTab.screen, { api: feedTab.api, surface: feedTab.surface })
        }
        KivLabel {
            objectName: "feedPlaceholder"
            anchors.centerIn: parent
            visible: feedLoader.status !== Loader.Ready && feedLoader.status !== Loader.Loading
            text: (feedTab.surface === "live" ? "KivLive" : "KivPlus") + " is on its way."
            color: "#6B7280"
        }
    }

    StackLayout {
        anchors.fill: parent
        currentIndex: bar.currentIndex

        KIVModuleList {
            objectName: "chatsTab"
            title: "Chats"
            modules: vm.chatsModules
            api: tabs.api
        }
        FeedTab { objectName: "liveTab"; surface: "live"; api: tabs.api; screen: tabs.feedScreen }
        FeedTab { objectName: "plusTab"; surface: "plus"; api: tabs.api; screen: tabs.feedScreen }
        KIVModuleList {
            objectName: "discoverTab"
            title: "Discover"
            modules: vm.discoverModules
            api: tabs.api
        }
        KIVModuleList {
            objectName: "meTab"
            title: "Me"
            modules: vm.meModules
            account: tabs.account
            signOutAvailable: true
            onSignOut: vm.signOut()
        }
    }

    footer: TabBar {
        id: bar
        objectName: "tabBar"
        position: TabBar.Footer
        Material.background: "white"
        Repeater {
            model: vm.tabs
            KivTabButton {
                required property var modelData
                required property int index
                objectName: "tab_" + modelData.label
                text: modelData.label
                symbol: modelData.symbol
                tint: checked ? KivDesign.blue : "#6B7280"
                font.pixelSize: 11
                height: 58
            }
        }
    }
}

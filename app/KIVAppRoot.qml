import QtQuick
import KivOne.Assets
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import KivOne.App

// Fills the window with what the session state calls for: restoring, the blocked notice,
// the signed-in tabs or the sign-in screen. Each route builds its screen anew.
Item {
    id: root
    required property KIVAppRootModel model

    Material.theme: KivDesign.dark ? Material.Dark : Material.Light
    Material.accent: KivDesign.blue

    Loader {
        id: content
        objectName: "rootContent"
        anchors.fill: parent
        sourceComponent: {
            switch (root.model.route) {
            case KIVAppRootModel.Restoring: return restoringView
            case KIVAppRootModel.Blocked: return blockedView
            case KIVAppRootModel.Tabs: return tabsView
            default: return signInView
            }
        }
    }

    Component {
        id: restoringView
        Rectangle {
            objectName: "openingView"
            color: KivDesign.background
            ColumnLayout {
                anchors.centerIn: parent
                spacing: 12
                BusyIndicator {
                    objectName: "openingIndicator"
                    running: true
                    Layout.alignment: Qt.AlignHCenter
                }
                KivLabel {
                    objectName: "openingLabel"
                    text: qsTr("Opening KIV…")
                    font.pixelSize: 16
                    color: KivDesign.navy
                    Layout.alignment: Qt.AlignHCenter
                }
            }
            // Starts the check once this screen is on screen.
            Component.onCompleted: Qt.callLater(root.model.restore)
        }
    }

    Component {
        id: blockedView
        Rectangle {
            objectName: "blockedView"
            color: KivDesign.background
            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.margins: 16
                spacing: 18
                KivLabel {
                    objectName: "blockedMessage"
                    text: root.model.api.errorMessage
                    wraps: true
                    font.pixelSize: 16
                    color: KivDesign.navy
                    horizontalAlignment: Text.AlignHCenter
                    Layout.fillWidth: true
                }
                KivButton {
                    objectName: "retryButton"
                    text: qsTr("Retry")
                    highlighted: true
                    Layout.alignment: Qt.AlignHCenter
                    onClicked: root.model.retry()
                }
                KivButton {
                    objectName: "otherAccountButton"
                    text: qsTr("Sign in with another account")
                    flat: true
                    Layout.alignment: Qt.AlignHCenter
                    onClicked: root.model.signInWithAnotherAccount()
                }
            }
        }
    }

    // A notification clicked: the window comes forward with that conversation.
    Connections {
        target: root.model.notifier
        function onOpenConversation(conversationID) {
            if (root.model.route !== KIVAppRootModel.Tabs || !content.item)
                return
            content.item.openConversation(conversationID)
            root.model.present()
        }
    }

    Component {
        id: tabsView
        KIVRootTabs {
            id: signedInTabs
            api: root.model.api
            account: root.model.api.account
            notifier: root.model.notifier
            backgroundMode: root.model.backgroundMode
            onSignOut: root.model.signOut()
        }
    }

    Component {
        id: signInView
        KIVSignInView {
            api: root.model.api
            onSignedIn: root.model.completeSignIn()
        }
    }
}

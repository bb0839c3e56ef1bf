import QtQuick
import KivOne
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The chat screen: new-chat row, conversation strip, status line, messages and composer.
Page {
    id: page
    required property KIVAPI api

    KIVChatViewModel {
        id: vm
        api: page.api
    }
    readonly property alias model: vm

    // On screen: the top of its stack (or in no stack at all) and visible, so switching to
    // another tab and back makes the screen disappear and appear again.
    readonly property bool presented: visible && (StackView.view === null || StackView.status === StackView.Active)
    onPresentedChanged: Qt.callLater(page.syncAppearance)
    Component.onCompleted: Qt.callLater(page.syncAppearance)
    Component.onDestruction: vm.disappear()
    function syncAppearance() {
        if (page.presented)
            vm.appear()
        else
            vm.disappear()
    }

    header: KivNavBar {
        title: vm.title
        KivIconButton {
            objectName: "refreshButton"
            name: "Refresh"
            symbol: "arrow.clockwise"
            onClicked: vm.refresh()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // New chat by Kiv ID.
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 8
            TextField {
                id: usernameField
                objectName: "usernameField"
                Layout.fillWidth: true
                placeholderText: "@username"
                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                text: vm.username
                onTextEdited: vm.username = text
            }
            KivButton {
                objectName: "newChatButton"
                text: vm.startingChat ? "Please wait…" : "New chat"
                enabled: vm.canStartChat
                onClicked: vm.startChat()
            }
        }

        // One button per conversation, only when there is more than one.
        ListView {
            id: strip
            objectName: "conversationStrip"
            visible: vm.stripVisible
            Layout.fillWidth: true
            Layout.preferredHeight: visible ? 48 : 0
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            orientation: ListView.Horizontal
            spacing: 8
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: vm.strip
            delegate: KivButton {
                required property var modelData
                required property int index
                objectName: "conversation_" + modelData.id
                text: modelData.label
                width: Math.min(implicitWidth, 220)
                onClicked: vm.choose(index)
            }
        }
        MenuSeparator {
            objectName: "stripDivider"
            visible: vm.stripVisible
            Layout.fillWidth: true
            topPadding: 0
            bottomPadding: 0
        }

        KivLabel {
            objectName: "statusLine"
            visible: vm.status !== ""
            text: vm.status
            Layout.fillWidth: true
            Layout.margins: 8
            font.pixelSize: 12
            opacity: 0.6
            wraps: true
        }

        // Cards are built lazily as they come into view.
        ListView {
            id: messageList
            objectName: "messageList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            topMargin: 12
            bottomMargin: 12
            model: vm.messages
            delegate: Rectangle {
                required property string messageID
                required property string body
                required property string createdAt
                objectName: "message_" + messageID
                x: 12
                width: ListView.view.width - 24
                height: card.implicitHeight + 24
                radius: 14
                color: Qt.rgba(0.5, 0.5, 0.55, 0.12)
                ColumnLayout {
                    id: card
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 4
                    KivLabel {
                        objectName: "messageBody"
                        text: body
                        wraps: true
                        Layout.fillWidth: true
                    }
                    KivLabel {
                        objectName: "messageTime"
                        text: createdAt
                        font.pixelSize: 11
                        opacity: 0.45
                        wraps: true
                        Layout.fillWidth: true
                    }
                }
            }
        }

        MenuSeparator {
            Layout.fillWidth: true
            topPadding: 0
            bottomPadding: 0
        }

        // Composer: the draft of the open conversation.
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 8
            ScrollView {
                Layout.fillWidth: true
                Layout.maximumHeight: 160
                KivTextArea {
                    id: composer
                    objectName: "composer"
                    placeholderText: "Write a message…"
                    enabled: vm.composerEnabled
                    text: vm.draft
                    onTextChanged: if (text !== vm.draft) vm.draft = text
                }
            }
            KivIconButton {
                objectName: "sendButton"
                name: "Send"
                symbol: "paperplane.fill"
                highlighted: true
                enabled: vm.canSend
                onClicked: vm.send()
            }
        }
    }
}

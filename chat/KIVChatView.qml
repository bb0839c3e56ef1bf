import QtQuick
import KivOne.Client
import KivOne.Assets
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import KivOne.Chat

// The chat screen: new-chat row, conversations, status line, messages and composer. Narrow, the
// conversations are a strip of buttons above the messages (shown from two conversations on);
// wide, they are a list beside them.
KivPage {
    id: page
    required property KIVAPI api

    KIVChatViewModel {
        id: vm
        api: page.api
    }
    readonly property alias model: vm
    readonly property bool wide: width >= KivDesign.wideWidth

    onPresentedChanged: Qt.callLater(page.syncAppearance)
    Component.onCompleted: Qt.callLater(page.syncAppearance)
    Component.onDestruction: vm.disappear()
    function syncAppearance() {
        if (page.presented) {
            vm.appear()
            page.awaitingFocus = true
            page.placeFocus()
        } else {
            vm.disappear()
        }
    }
    // Where typing goes when the screen comes up: the message of the open conversation once
    // there is one, or a new chat when there is none. Until the list has loaded, the screen
    // itself holds the focus (its shortcuts work).
    property bool awaitingFocus: false
    function placeFocus() {
        if (!page.awaitingFocus)
            return
        if (vm.composerEnabled) {
            composer.forceActiveFocus()
            page.awaitingFocus = false
        } else if (vm.strip.length === 0 && vm.status !== "" && !vm.listPending) {
            const row = page.wide ? wideNewChat.item : newChatLoader.item
            if (row)
                row.focusField()
            page.awaitingFocus = false
        } else {
            page.forceActiveFocus()
        }
    }
    function focusFirst() {
        page.awaitingFocus = true
        page.placeFocus()
    }

    Shortcut {
        sequences: ["F5", "Ctrl+R"]
        enabled: page.presented
        onActivated: vm.refresh()
    }

    title: vm.title
    header: KivNavBar {
        title: page.title
        KivIconButton {
            objectName: "refreshButton"
            name: qsTr("Refresh")
            tip: qsTr("Refresh (F5)")
            symbol: "arrow.clockwise"
            onClicked: vm.refresh()
        }
    }

    // New chat by Kiv ID: above the messages when narrow, atop the conversation list when wide.
    component NewChatRow: RowLayout {
        function focusField() { usernameField.forceActiveFocus() }
        spacing: 8
        TextField {
            id: usernameField
            objectName: "usernameField"
            Layout.fillWidth: true
            placeholderText: qsTr("@username")
            Accessible.name: qsTr("New chat with Kiv ID")
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            text: vm.username
            onTextEdited: vm.username = text
            onAccepted: if (vm.canStartChat) vm.startChat()
        }
        KivButton {
            objectName: "newChatButton"
            text: vm.startingChat ? qsTr("Please wait…") : qsTr("New chat")
            enabled: vm.canStartChat
            onClicked: vm.startChat()
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // Wide: the conversations as a list.
        ColumnLayout {
            visible: page.wide
            spacing: 0
            Layout.preferredWidth: 300
            Layout.maximumWidth: 300
            Layout.fillWidth: false
            Layout.fillHeight: true
            Loader {
                id: wideNewChat
                active: page.wide
                sourceComponent: NewChatRow {}
                Layout.fillWidth: true
                Layout.margins: 12
            }
            ListView {
                id: sideList
                objectName: "conversationList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: page.wide ? vm.strip : []
                delegate: ItemDelegate {
                    id: conversationRow
                    required property var modelData
                    required property int index
                    objectName: "conversationRow_" + modelData.id
                    width: ListView.view.width
                    highlighted: modelData.id === vm.activeID
                    KivPlainFeedback { control: conversationRow }
                    Accessible.name: modelData.unread ? qsTr("%1, unread").arg(modelData.label) : modelData.label
                    contentItem: RowLayout {
                        spacing: 8
                        KivLabel {
                            text: modelData.label
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.weight: highlighted || modelData.unread ? Font.DemiBold : Font.Normal
                            color: KivDesign.text
                            Layout.fillWidth: true
                        }
                        KivUnreadDot {
                            objectName: "unreadMark"
                            visible: modelData.unread
                        }
                    }
                    onClicked: vm.choose(index)
                }
            }
        }
        Rectangle {
            visible: page.wide
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: KivDesign.border
        }

        ColumnLayout {
            spacing: 0
            Layout.fillWidth: true
            Layout.fillHeight: true

            Loader {
                id: newChatLoader
                active: !page.wide
                sourceComponent: NewChatRow {}
                Layout.fillWidth: true
                Layout.margins: 12
            }

            // Narrow: one button per conversation, only when there is more than one.
            ListView {
                id: strip
                objectName: "conversationStrip"
                visible: !page.wide && vm.stripVisible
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
                    Accessible.name: modelData.unread ? qsTr("%1, unread").arg(modelData.label) : modelData.label
                    width: Math.min(implicitWidth, 220)
                    onClicked: vm.choose(index)
                    KivUnreadDot {
                        objectName: "unreadMark"
                        visible: modelData.unread
                        anchors.top: parent.top
                        anchors.right: parent.right
                        anchors.topMargin: 8
                        anchors.rightMargin: 4
                    }
                }
            }
            MenuSeparator {
                objectName: "stripDivider"
                visible: strip.visible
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
                color: KivDesign.secondaryText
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
                // Placed by hand rather than by a layout: thousands of these pass by in a fling.
                delegate: Rectangle {
                    id: bubble
                    required property string messageID
                    required property string body
                    required property string createdAt
                    objectName: "message_" + messageID
                    x: 12
                    width: Math.min(ListView.view.width - 24, KivDesign.readableWidth)
                    height: messageTime.y + messageTime.implicitHeight + 12
                    radius: 14
                    color: KivDesign.bubble
                    // Most messages hold no web address and keep the light label; one that
                    // may hold one ("http" in any case) is drawn with its links.
                    readonly property bool mayLink: /http/i.test(body)
                    KivLabel {
                        id: messageBody
                        objectName: bubble.mayLink ? "" : "messageBody"
                        visible: !bubble.mayLink
                        x: 12
                        y: 12
                        width: bubble.width - 24
                        text: bubble.mayLink ? "" : bubble.body
                        color: KivDesign.text
                        wraps: true
                    }
                    Loader {
                        id: linkedBody
                        active: bubble.mayLink
                        x: 12
                        y: 12
                        width: bubble.width - 24
                        sourceComponent: KivLinkedText {
                            objectName: "messageBody"
                            content: bubble.body
                            font: messageBody.font
                            color: KivDesign.text
                        }
                    }
                    KivLabel {
                        id: messageTime
                        objectName: "messageTime"
                        x: 12
                        y: (bubble.mayLink ? linkedBody.y + linkedBody.height : messageBody.y + messageBody.implicitHeight) + 4
                        width: bubble.width - 24
                        text: bubble.createdAt
                        font.pixelSize: 11
                        color: KivDesign.tertiaryText
                        wraps: true
                    }
                }
            }

            MenuSeparator {
                Layout.fillWidth: true
                topPadding: 0
                bottomPadding: 0
            }

            // Composer: the draft of the open conversation. Enter sends, Shift+Enter starts a new line.
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 12
                spacing: 8
                KivScrollView {
                    name: composer.Accessible.name
                    Layout.fillWidth: true
                    Layout.maximumHeight: 160
                    KivTextArea {
                        id: composer
                        objectName: "composer"
                        placeholderText: qsTr("Write a message…")
                        Accessible.name: qsTr("Message")
                        enabled: vm.composerEnabled
                        text: vm.draft
                        onTextChanged: if (text !== vm.draft) vm.draft = text
                        Keys.onPressed: (event) => {
                            if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                                    && !(event.modifiers & Qt.ShiftModifier)) {
                                event.accepted = true
                                if (vm.canSend)
                                    vm.send()
                            }
                        }
                    }
                }
                KivIconButton {
                    objectName: "sendButton"
                    name: qsTr("Send")
                    tip: qsTr("Send (Enter)")
                    symbol: "paperplane.fill"
                    highlighted: true
                    enabled: vm.canSend
                    onClicked: vm.send()
                }
            }
        }
    }
    Connections {
        target: vm
        function onComposerEnabledChanged() {
            if (!page.presented)
                return
            // Back from sending: typing goes on in the composer unless the person moved elsewhere.
            const holder = page.Window.activeFocusItem
            if (vm.composerEnabled && (!holder || holder === page || holder === page.contentItem))
                composer.forceActiveFocus()
            else
                page.placeFocus()
        }
        function onStatusChanged() { if (page.presented) page.placeFocus() }
    }
}

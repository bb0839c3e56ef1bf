import QtQuick
import KivOne.Client
import KivOne.Assets
import QtQuick.Controls
import QtQuick.Layouts
import KivOne.Social

// The feed of one surface: heading, search and mode, the composer, the status and the posts.
// The posts are a lazily built list; everything above them is the list's header.
KivPage {
    id: page
    required property KIVAPI api
    required property string surface   // "live" or "plus"
    readonly property alias model: vm
    // The posts and everything above them keep a readable width, centred in a wide window.
    readonly property real columnWidth: Math.min(list.width - 32, KivDesign.readableWidth)
    readonly property real columnX: (list.width - columnWidth) / 2

    KIVSocialFeedViewModel {
        id: vm
        api: page.api
        surfaceName: page.surface
    }

    // Untyped on purpose: kept out of ahead-of-time compilation, whose text hand-over
    // corrupts the engine's string heap on Qt 6.4.
    function writeDraft(value) {
        vm.draft = value
    }
    // Untyped as well: the field takes a draft the screen brought back from an earlier run.
    function readDraft(field) {
        if (field.text !== vm.draft)
            field.text = vm.draft
    }

    // Each showing reloads, hiding cancels.
    function syncAppearance() {
        if (page.presented) {
            vm.appear()
            if (list.headerItem)
                list.headerItem.focusSearch()
        } else {
            vm.disappear()
        }
    }

    Shortcut {
        sequences: ["F5", "Ctrl+R"]
        enabled: page.visible && !vm.loading && !vm.publishing
        onActivated: vm.refreshFeed()
    }
    onPresentedChanged: Qt.callLater(page.syncAppearance)
    Component.onCompleted: Qt.callLater(page.syncAppearance)
    Component.onDestruction: vm.disappear()

    title: vm.title
    header: KivNavBar {
        title: page.title
        backVisible: false
        KivIconButton {
            objectName: "refreshFeedButton"
            name: qsTr("Refresh feed")
            tip: qsTr("Refresh feed (F5)")
            symbol: "arrow.clockwise"
            enabled: !vm.loading && !vm.publishing
            onClicked: vm.refreshFeed()
        }
    }

    ListView {
        id: list
        objectName: "postList"
        anchors.fill: parent
        clip: true
        spacing: 14
        boundsBehavior: Flickable.StopAtBounds
        model: vm.posts
        bottomMargin: 24

        header: ColumnLayout {
            function focusSearch() { searchField.forceActiveFocus() }
            x: page.columnX
            width: page.columnWidth
            spacing: 14

            Item { Layout.preferredHeight: 2 }

            KivSection {
                KivLabel {
                    objectName: "feedHeading"
                    text: vm.heading
                    font.bold: true
                    font.pixelSize: 22
                    wraps: true
                    Layout.fillWidth: true
                }
                KivLabel {
                    text: qsTr("One Kiv ID. Separate KivLive and KivPlus feeds.")
                    font.pixelSize: 12
                    color: KivDesign.secondaryText
                    wraps: true
                    Layout.fillWidth: true
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    TextField {
                        id: searchField
                        objectName: "searchField"
                        placeholderText: qsTr("Search posts")
                        Accessible.name: qsTr("Search posts")
                        text: vm.query
                        onTextEdited: vm.query = text
                        onAccepted: vm.commitSearch()
                        EnterKey.type: Qt.EnterKeySearch
                        inputMethodHints: Qt.ImhNoPredictiveText
                        Layout.fillWidth: true
                    }
                    KivButton {
                        objectName: "searchButton"
                        text: qsTr("Search")
                        enabled: !vm.publishing
                        onClicked: vm.commitSearch()
                    }
                }
                KivLabel { text: qsTr("Feed"); font.pixelSize: 12; color: KivDesign.secondaryText }
                TabBar {
                    objectName: "modePicker"
                    Accessible.name: qsTr("Feed")
                    Layout.fillWidth: true
                    enabled: !vm.publishing
                    currentIndex: vm.modeValues.indexOf(vm.mode)
                    Repeater {
                        model: vm.modeLabels
                        KivTabButton {
                            required property int index
                            required property string modelData
                            objectName: "mode_" + vm.modeValues[index]
                            text: modelData
                            onClicked: vm.mode = vm.modeValues[index]
                        }
                    }
                }
            }

            KivSection {
                title: qsTr("Share a post")
                KivScrollView {
                    id: composerScroll
                    name: composer.Accessible.name
                    Layout.fillWidth: true
                    readonly property real lineHeight: composer.font.pixelSize * 1.35
                    // Grows from three to eight lines, then scrolls.
                    Layout.preferredHeight: Math.min(Math.max(composer.contentHeight, 3 * lineHeight), 8 * lineHeight)
                                            + composer.topPadding + composer.bottomPadding
                    KivTextArea {
                        id: composer
                        objectName: "composer"
                        placeholderText: qsTr("Your post")
                        Accessible.name: qsTr("Your post")
                        enabled: !vm.publishing
                        // Ctrl+Enter publishes.
                        Keys.onPressed: (event) => {
                            if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                                    && (event.modifiers & Qt.ControlModifier)) {
                                event.accepted = true
                                if (vm.canPublish)
                                    vm.tapPublish()
                            }
                        }
                        // Typing writes the draft; a published post clears the field, and a draft
                        // kept from an earlier run fills it.
                        onTextChanged: page.writeDraft(composer.text)
                        Connections {
                            target: vm
                            function onDraftChanged() {
                                if (vm.draft === "")
                                    composer.clear()
                                else
                                    page.readDraft(composer)
                            }
                        }
                    }
                }
                KivLabel {
                    objectName: "counter"
                    text: vm.counterText
                    font.pixelSize: 12
                    color: vm.overLimit ? KivDesign.error : KivDesign.secondaryText
                }
                RowLayout {
                    Layout.fillWidth: true
                    KivLabel { text: qsTr("Audience"); Layout.fillWidth: true }
                    KivComboBox {
                        id: audiencePicker
                        objectName: "audiencePicker"
                        Accessible.name: qsTr("Audience")
                        enabled: !vm.publishing
                        model: vm.audienceLabels
                        currentIndex: vm.audienceValues.indexOf(vm.audience)
                        onActivated: (index) => vm.audience = vm.audienceValues[index]
                        Layout.preferredWidth: 170
                    }
                }
                KivButton {
                    objectName: "publishButton"
                    text: vm.publishTitle
                    highlighted: true
                    enabled: vm.canPublish
                    onClicked: vm.tapPublish()
                    Layout.fillWidth: true
                }
                KivLabel {
                    text: vm.note
                    font.pixelSize: 12
                    color: KivDesign.secondaryText
                    wraps: true
                    Layout.fillWidth: true
                }
            }

            KivSection {
                visible: vm.status !== ""
                KivLabel {
                    objectName: "statusText"
                    text: vm.status
                    color: KivDesign.error
                    wraps: true
                    Layout.fillWidth: true
                }
            }

            RowLayout {
                visible: vm.stateText !== ""
                spacing: 10
                Layout.leftMargin: 4
                Layout.rightMargin: 4
                Layout.bottomMargin: 4
                BusyIndicator {
                    visible: vm.loading
                    running: vm.loading
                    Layout.preferredWidth: 28
                    Layout.preferredHeight: 28
                }
                KivLabel {
                    objectName: "stateText"
                    text: vm.stateText
                    color: KivDesign.secondaryText
                    wraps: true
                    Layout.fillWidth: true
                }
            }
            Item { Layout.preferredHeight: 0 } // keeps a gap above the first post
        }

        // A card that scrolls away is kept for the next post that comes into view rather than
        // built anew; it bears no post's name while it waits.
        reuseItems: true
        delegate: KIVSocialPostView {
            required property var card
            required property string postID
            objectName: pooled ? "" : "post_" + postID
            width: page.columnWidth
            x: page.columnX
            post: card
            ListView.onPooled: release()
            ListView.onReused: reuse()
        }
    }

    // New posts never move the list under the reader: this pill loads them when pressed.
    KivButton {
        objectName: "newPostsButton"
        visible: vm.newPosts > 0
        text: qsTr("New posts")
        highlighted: true
        anchors.top: parent.top
        anchors.topMargin: 8
        anchors.horizontalCenter: parent.horizontalCenter
        leftPadding: 20
        rightPadding: 20
        background: Rectangle {
            implicitHeight: 36
            radius: height / 2
            color: KivDesign.blue
            border.color: KivDesign.background
            border.width: 2
        }
        onClicked: {
            vm.showNewPosts()
            list.positionViewAtBeginning()
        }
    }
}

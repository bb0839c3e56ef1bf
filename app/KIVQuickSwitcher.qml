import QtQuick
import KivOne.Client
import KivOne.Assets
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import KivOne.App

// The quick switcher over the signed-in app: a search field and the places that match it.
// Up and Down choose, Enter opens, Escape closes and gives the focus back.
Popup {
    id: switcher
    property KIVAPI api: null
    // The chosen place: {kind, tab, target}.
    signal chosen(var place)

    readonly property alias model: vm
    // Where the focus goes back to when the switcher closes without opening anything.
    property Item focusBefore: null

    KIVQuickSwitcherModel {
        id: vm
        api: switcher.api
    }

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(parent ? parent.width - 24 : 560, 560)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? Math.min(72, parent.height / 10) : 0
    padding: 0
    // Laid over the window, outside every page: it takes the page's theme itself.
    Material.theme: KivDesign.dark ? Material.Dark : Material.Light
    Material.accent: KivDesign.blue
    Material.primary: KivDesign.blue
    Material.foreground: KivDesign.text
    Material.background: KivDesign.surface
    // Without a GPU (Qt Quick's software renderer) a shadow effect would hide the whole background.
    Material.elevation: switcher.parent && switcher.parent.GraphicsInfo.api === GraphicsInfo.Software ? 0 : 8

    onAboutToShow: vm.appear()
    onOpened: field.forceActiveFocus()
    onClosed: {
        vm.disappear()
        if (switcher.focusBefore)
            switcher.focusBefore.forceActiveFocus()
        switcher.focusBefore = null
    }

    function choose(row) {
        const place = vm.destination(row)
        if (place.kind === undefined)
            return
        switcher.focusBefore = null // the place opened takes the focus
        switcher.close()
        switcher.chosen(place)
    }

    // A child rather than contentItem: the popup's content stays deferred although its items have ids.
    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TextField {
            id: field
            objectName: "switcherField"
            Layout.fillWidth: true
            Layout.margins: 12
            placeholderText: qsTr("Go to a conversation, feed or module")
            Accessible.name: qsTr("Go to")
            Accessible.description: qsTr("Type to filter, Up and Down to choose, Enter to open.")
            inputMethodHints: Qt.ImhNoPredictiveText
            text: vm.query
            onTextEdited: vm.query = text
            Keys.onUpPressed: vm.moveUp()
            Keys.onDownPressed: vm.moveDown()
            Keys.onReturnPressed: switcher.choose(vm.currentIndex)
            Keys.onEnterPressed: switcher.choose(vm.currentIndex)
        }

        KivLabel {
            objectName: "switcherStatus"
            visible: vm.status !== ""
            text: vm.status
            color: KivDesign.secondaryText
            font.pixelSize: 12
            wraps: true
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
        }
        KivLabel {
            objectName: "switcherEmpty"
            visible: vm.count === 0
            text: qsTr("Nothing matches.")
            color: KivDesign.secondaryText
            Layout.fillWidth: true
            Layout.margins: 16
        }

        ListView {
            id: places
            objectName: "switcherList"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(vm.count, 8) * 52
            Layout.bottomMargin: 8
            clip: true
            // Through the alias: bound by its id, the model reaches the list as undefined in
            // Qt 6.4's compiled bindings.
            model: switcher.model
            currentIndex: vm.currentIndex
            highlightMoveDuration: 0
            boundsBehavior: Flickable.StopAtBounds
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Places")
            delegate: ItemDelegate {
                id: row
                required property int index
                required property string name
                required property string detail
                required property string symbol
                objectName: "switcherRow_" + index
                width: ListView.view.width
                height: 52
                // The field keeps the focus; the rows are chosen with Up and Down.
                focusPolicy: Qt.NoFocus
                highlighted: ListView.isCurrentItem
                Accessible.name: qsTr("%1, %2").arg(row.name).arg(row.detail)
                onClicked: switcher.choose(index)
                KivPlainFeedback { control: row }
                contentItem: RowLayout {
                    spacing: 12
                    KivSymbol {
                        name: row.symbol
                        color: KivDesign.icon
                        size: 22
                    }
                    KivLabel {
                        text: row.name
                        color: KivDesign.text
                        font.weight: row.highlighted ? Font.DemiBold : Font.Normal
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    KivLabel {
                        text: row.detail
                        color: KivDesign.secondaryText
                        font.pixelSize: 12
                        elide: Text.ElideRight
                        Layout.maximumWidth: row.width / 2
                    }
                }
            }
        }
    }
}

import QtQuick
import KivOne.Client
import KivOne.Assets
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import KivOne.Registration

// Create Kiv ID: the details and the emailed code, in two stages of one form.
KivPage {
    id: page
    objectName: "registrationPage"
    required property KIVAPI api
    // The account exists and the client is signed in with it.
    signal registered()

    readonly property alias model: vm

    KIVRegistrationViewModel {
        id: vm
        api: page.api
        onRegistered: page.registered()
    }

    // Typing starts in the first field of the stage shown.
    function focusStage() {
        if (vm.codeStage)
            codeField.forceActiveFocus()
        else
            nameField.forceActiveFocus()
    }
    StackView.onActivated: focusStage()
    Connections {
        target: vm
        function onCodeStageChanged() { Qt.callLater(page.focusStage) }
    }

    title: qsTr("Create Kiv ID")
    header: KivNavBar {
        title: page.title
        backVisible: !vm.working
    }

    Flickable {
        id: flick
        objectName: "registrationForm"
        anchors.fill: parent
        contentHeight: form.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: form
            // A readable column, centred in a wide window.
            width: Math.min(parent.width - 32, KivDesign.readableWidth)
            x: (parent.width - width) / 2
            y: 16
            spacing: 22

            KivSection {
                KivLabel {
                    text: qsTr("One account for KivOne")
                    font.pixelSize: 22
                    font.bold: true
                    color: KivDesign.navy
                    wraps: true
                    Layout.fillWidth: true
                }
                KivLabel {
                    text: qsTr("Email verification is required. SMS, passkey and QR sign-in are not available yet.")
                    color: KivDesign.secondaryText
                    wraps: true
                    Layout.fillWidth: true
                }
            }

            // Details stage.
            KivSection {
                title: qsTr("Your details")
                visible: !vm.codeStage
                enabled: !vm.working
                TextField {
                    id: nameField
                    objectName: "nameField"
                    Accessible.name: placeholderText
                    onAccepted: usernameField.forceActiveFocus()
                    placeholderText: qsTr("Display name")
                    inputMethodHints: Qt.ImhNoPredictiveText
                    text: vm.name
                    onTextEdited: vm.name = text
                    Layout.fillWidth: true
                }
                TextField {
                    id: usernameField
                    objectName: "usernameField"
                    Accessible.name: placeholderText
                    onAccepted: emailField.forceActiveFocus()
                    placeholderText: qsTr("Kiv ID")
                    inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    text: vm.username
                    onTextEdited: vm.username = text
                    Layout.fillWidth: true
                }
                KivLabel {
                    text: qsTr("4–32 letters, digits or underscores. Start with a letter or underscore.")
                    font.pixelSize: 12
                    color: KivDesign.secondaryText
                    wraps: true
                    Layout.fillWidth: true
                }
                TextField {
                    id: emailField
                    objectName: "emailField"
                    Accessible.name: placeholderText
                    onAccepted: passwordField.forceActiveFocus()
                    placeholderText: qsTr("Email")
                    inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    text: vm.email
                    onTextEdited: vm.email = text
                    Layout.fillWidth: true
                }
                TextField {
                    id: passwordField
                    objectName: "passwordField"
                    Accessible.name: placeholderText
                    onAccepted: confirmField.forceActiveFocus()
                    placeholderText: qsTr("Password")
                    echoMode: TextInput.Password
                    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    text: vm.password
                    onTextEdited: vm.password = text
                    Layout.fillWidth: true
                }
                TextField {
                    id: confirmField
                    objectName: "confirmField"
                    Accessible.name: placeholderText
                    onAccepted: if (vm.canSendCode) vm.startSendCode()
                    placeholderText: qsTr("Confirm password")
                    echoMode: TextInput.Password
                    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    text: vm.confirm
                    onTextEdited: vm.confirm = text
                    Layout.fillWidth: true
                }
                KivLabel {
                    text: qsTr("12–128 bytes, with an uppercase letter, lowercase letter, number and symbol.")
                    font.pixelSize: 12
                    color: KivDesign.secondaryText
                    wraps: true
                    Layout.fillWidth: true
                }
            }

            KivSection {
                visible: !vm.codeStage
                KivButton {
                    objectName: "sendCodeButton"
                    text: vm.working ? qsTr("Please wait…") : qsTr("Send email code")
                    enabled: vm.canSendCode
                    highlighted: true
                    onClicked: vm.startSendCode()
                    Layout.fillWidth: true
                }
            }

            // Code stage. The header shows the address as it was typed, so it keeps its case.
            ColumnLayout {
                visible: vm.codeStage
                spacing: 6
                Layout.fillWidth: true

                KivLabel {
                    objectName: "codeHeader"
                    //: Above the code field; %1 is the email address as it was typed.
                    text: qsTr("Verify %1").arg(vm.email)
                    font.pixelSize: 13
                    color: KivDesign.secondaryText
                    elide: Text.ElideRight
                    Layout.leftMargin: 16
                    Layout.fillWidth: true
                }
                KivSection {
                    TextField {
                        id: codeField
                        objectName: "codeField"
                        Accessible.name: placeholderText
                        onAccepted: if (vm.canCreateAccount) vm.startCreateAccount()
                        placeholderText: qsTr("6-digit code")
                        inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText
                        text: vm.code
                        onTextEdited: vm.code = text
                        Layout.fillWidth: true
                    }
                    KivSwitch {
                        objectName: "termsSwitch"
                        text: qsTr("I agree to the Terms and Privacy Policy")
                        checked: vm.accepted
                        onToggled: vm.accepted = checked
                        Layout.fillWidth: true
                    }
                    RowLayout {
                        spacing: 24
                        Layout.fillWidth: true
                        Repeater {
                            model: [
                                { title: qsTr("Terms"), url: vm.termsURL, name: "termsLink" },
                                { title: qsTr("Privacy"), url: vm.privacyURL, name: "privacyLink" }
                            ]
                            delegate: KivLinkRow {
                                required property var modelData
                                objectName: modelData.name
                                text: modelData.title
                                symbol: "arrow.up.right.square"
                                symbolColor: KivDesign.blue
                                symbolSize: 16
                                padding: 6
                                onClicked: Qt.openUrlExternally(modelData.url)
                            }
                        }
                    }
                    KivButton {
                        objectName: "createButton"
                        text: vm.working ? qsTr("Please wait…") : qsTr("Verify and create account")
                        enabled: vm.canCreateAccount
                        highlighted: true
                        onClicked: vm.startCreateAccount()
                        Layout.fillWidth: true
                    }
                    KivButton {
                        objectName: "resendButton"
                        text: vm.resendTitle
                        enabled: vm.canResend
                        flat: true
                        onClicked: vm.startSendCode()
                        Layout.fillWidth: true
                    }
                    KivButton {
                        objectName: "changeDetailsButton"
                        text: qsTr("Change account details")
                        enabled: !vm.working
                        flat: true
                        onClicked: vm.changeDetails()
                        Layout.fillWidth: true
                    }
                }
            }

            KivSection {
                visible: vm.status !== ""
                KivLabel {
                    objectName: "statusLabel"
                    text: vm.status
                    font.pixelSize: 16
                    wraps: true
                    Layout.fillWidth: true
                }
            }
        }
    }
}

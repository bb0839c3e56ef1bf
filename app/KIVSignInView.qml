import QtQuick
import KivOne.Client
import KivOne.Assets
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import KivOne.Registration
import KivOne.App

// The sign-in screen inside its own navigation stack (registration is pushed onto it).
StackView {
    id: view
    property KIVAPI api
    signal signedIn()

    readonly property alias model: vm
    // Made from its type: a renamed or broken screen fails the build, not the tap.
    readonly property Component registrationScreen: Component {
        KIVRegistrationView {
            api: view.api
            onRegistered: view.signedIn()
        }
    }

    KIVSignInViewModel {
        id: vm
        api: view.api
        onSignedIn: view.signedIn()
    }

    function openRegistration() {
        view.push(view.registrationScreen)
    }

    initialItem: KivPage {
        id: signInPage
        objectName: "signInPage"
        title: "KivOne"
        // Typing starts in the first field whenever this page is on top.
        StackView.onActivated: loginField.forceActiveFocus()
        Component.onCompleted: loginField.forceActiveFocus()
        header: KivNavBar { title: signInPage.title }

        Flickable {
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
                    ColumnLayout {
                        spacing: 8
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        Layout.bottomMargin: 8
                        Image {
                            objectName: "logo"
                            source: "qrc:/KivOne/Assets/KIVLogo.svg"
                            sourceSize: Qt.size(144, 144)
                            fillMode: Image.PreserveAspectFit
                            Layout.preferredWidth: 144
                            Layout.preferredHeight: 144
                        }
                        KivLabel {
                            text: qsTr("One App. A Bigger World.")
                            font.pixelSize: 26
                            font.bold: true
                            color: KivDesign.navy
                            wraps: true
                            Layout.fillWidth: true
                        }
                        KivLabel {
                            text: qsTr("All in One. For a Better Life.")
                            font.pixelSize: 17
                            font.weight: Font.DemiBold
                            wraps: true
                            Layout.fillWidth: true
                        }
                        KivLabel {
                            text: qsTr("Sign in with your Kiv ID, username or email.")
                            color: KivDesign.secondaryText
                            wraps: true
                            Layout.fillWidth: true
                        }
                    }
                }

                KivSection {
                    title: qsTr("Account")
                    TextField {
                        id: loginField
                        objectName: "loginField"
                        placeholderText: qsTr("Kiv ID / username / email")
                        Accessible.name: placeholderText
                        onAccepted: passwordField.forceActiveFocus()
                        enabled: vm.fieldsEnabled
                        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                        text: vm.login
                        onTextEdited: vm.login = text
                        Layout.fillWidth: true
                    }
                    TextField {
                        id: passwordField
                        objectName: "passwordField"
                        placeholderText: qsTr("Password")
                        Accessible.name: placeholderText
                        echoMode: TextInput.Password
                        enabled: vm.fieldsEnabled
                        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                        text: vm.password
                        onTextEdited: vm.password = text
                        onAccepted: if (vm.canSignIn) vm.signIn()
                        Layout.fillWidth: true
                    }
                }

                KivSection {
                    KivButton {
                        objectName: "signInButton"
                        text: vm.signInTitle
                        enabled: vm.canSignIn
                        highlighted: true
                        onClicked: vm.signIn()
                        Layout.fillWidth: true
                    }
                    KivLabel {
                        objectName: "signInError"
                        visible: vm.errorMessage !== ""
                        text: vm.errorMessage
                        color: KivDesign.error
                        font.pixelSize: 12
                        wraps: true
                        Layout.fillWidth: true
                    }
                    KivButton {
                        objectName: "passkeyButton"
                        text: qsTr("Passkey · not available yet")
                        enabled: false
                        flat: true
                        Layout.fillWidth: true
                    }
                    KivButton {
                        objectName: "qrButton"
                        text: qsTr("QR sign-in · not available yet")
                        enabled: false
                        flat: true
                        Layout.fillWidth: true
                    }
                    KivLinkRow {
                        objectName: "createKivIDLink"
                        text: qsTr("Create Kiv ID")
                        symbol: "chevron.right"
                        Layout.fillWidth: true
                        onClicked: view.openRegistration()
                    }
                    KivLinkRow {
                        objectName: "recoveryLink"
                        text: qsTr("Account recovery information")
                        symbol: "arrow.up.right.square"
                        symbolSize: 18
                        Layout.fillWidth: true
                        onClicked: Qt.openUrlExternally(vm.recoveryURL)
                    }
                }
            }
        }
    }
}

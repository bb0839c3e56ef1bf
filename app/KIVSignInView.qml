import QtQuick
import KivOne
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The sign-in screen inside its own navigation stack (registration is pushed onto it).
StackView {
    id: view
    property KIVAPI api
    signal signedIn()

    readonly property alias model: vm
    readonly property url registrationScreen: "qrc:/KivOne/KIVRegistrationView.qml"

    KIVSignInViewModel {
        id: vm
        api: view.api
        onSignedIn: view.signedIn()
    }

    function openRegistration() {
        const component = Qt.createComponent(view.registrationScreen)
        if (component.status !== Component.Ready)
            return
        const screen = view.push(component, { api: view.api })
        if (screen)
            screen.registered.connect(view.signedIn)
    }

    initialItem: Page {
        objectName: "signInPage"
        header: KivNavBar { title: "KivOne" }
        background: Rectangle { color: KivDesign.background }

        Flickable {
            anchors.fill: parent
            contentHeight: form.implicitHeight + 32
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: form
                x: 16
                y: 16
                width: parent.width - 32
                spacing: 22

                KivSection {
                    ColumnLayout {
                        spacing: 8
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        Layout.bottomMargin: 8
                        Image {
                            objectName: "logo"
                            source: "qrc:/KivOne/KIVLogo.svg"
                            sourceSize: Qt.size(144, 144)
                            fillMode: Image.PreserveAspectFit
                            Layout.preferredWidth: 144
                            Layout.preferredHeight: 144
                        }
                        KivLabel {
                            text: "One App. A Bigger World."
                            font.pixelSize: 26
                            font.bold: true
                            color: KivDesign.navy
                            wraps: true
                            Layout.fillWidth: true
                        }
                        KivLabel {
                            text: "All in One. For a Better Life."
                            font.pixelSize: 17
                            font.weight: Font.DemiBold
                            wraps: true
                            Layout.fillWidth: true
                        }
                        KivLabel {
                            text: "Sign in with your Kiv ID, username or email."
                            color: "#6B7280"
                            wraps: true
                            Layout.fillWidth: true
                        }
                    }
                }

                KivSection {
                    title: "Account"
                    TextField {
                        objectName: "loginField"
                        placeholderText: "Kiv ID / username / email"
                        enabled: vm.fieldsEnabled
                        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                        text: vm.login
                        onTextEdited: vm.login = text
                        Layout.fillWidth: true
                    }
                    TextField {
                        objectName: "passwordField"
                        placeholderText: "Password"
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
                        color: "#DC2626"
                        font.pixelSize: 12
                        wraps: true
                        Layout.fillWidth: true
                    }
                    KivButton {
                        objectName: "passkeyButton"
                        text: "Passkey · not available yet"
                        enabled: false
                        flat: true
                        Layout.fillWidth: true
                    }
                    KivButton {
                        objectName: "qrButton"
                        text: "QR sign-in · not available yet"
                        enabled: false
                        flat: true
                        Layout.fillWidth: true
                    }
                    ItemDelegate {
                        objectName: "createKivIDLink"
                        Layout.fillWidth: true
                        onClicked: view.openRegistration()
                        contentItem: RowLayout {
                            KivLabel { text: "Create Kiv ID"; color: KivDesign.blue; font.pixelSize: 15; Layout.fillWidth: true }
                            KivSymbol { name: "chevron.right"; color: "#9CA3AF"; size: 20 }
                        }
                    }
                    ItemDelegate {
                        objectName: "recoveryLink"
                        Layout.fillWidth: true
                        onClicked: Qt.openUrlExternally(vm.recoveryURL)
                        contentItem: RowLayout {
                            KivLabel { text: "Account recovery information"; color: KivDesign.blue; font.pixelSize: 15; Layout.fillWidth: true }
                            KivSymbol { name: "arrow.up.right.square"; color: "#9CA3AF"; size: 18 }
                        }
                    }
                }
            }
        }
    }
}

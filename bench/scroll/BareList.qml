import QtQuick
import QtQuick.Controls

// The floor for a long list: the same texts, one plain Label each, and nothing else.
ListView {
    required property var texts // a model whose "display" role holds the texts
    model: texts
    clip: true
    spacing: 8
    topMargin: 12
    bottomMargin: 12
    delegate: Label {
        required property string display
        width: ListView.view.width
        padding: 12
        text: display
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }
}

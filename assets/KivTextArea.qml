import QtQuick
import QtQuick.Controls
import KivOne.Assets

// A multi-line field that edits plain text only.
TextArea {
    textFormat: TextEdit.PlainText
    wrapMode: KIVWrap.hasLongRun(text) ? TextEdit.WrapAnywhere : TextEdit.Wrap
}

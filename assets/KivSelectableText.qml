import QtQuick
import KivOne

// Read-only text a person can select and copy, shown exactly as given.
TextEdit {
    id: field
    // What to show. It reaches the field once the field has a width: laid out at no width at
    // all, a long line would first break into one line per character.
    property string content

    text: width > 0 ? content : ""
    textFormat: TextEdit.PlainText
    readOnly: true
    selectByMouse: true
    wrapMode: KivWrap.hasLongRun(content) ? TextEdit.WrapAnywhere : TextEdit.Wrap
}

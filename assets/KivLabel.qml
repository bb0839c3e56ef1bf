import QtQuick
import QtQuick.Controls
import KivOne.Assets

// Text on screen, shown exactly as given: never read as markup, so nothing in it is formatted,
// linked or fetched. Every text the app shows goes through this or a control built on it.
Label {
    id: label
    // Wraps onto further lines when set; otherwise one line.
    property bool wraps: false

    textFormat: Text.PlainText
    wrapMode: !wraps ? Text.NoWrap : KIVWrap.hasLongRun(text) ? Text.WrapAnywhere : Text.Wrap
}

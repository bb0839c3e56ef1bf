import QtQuick

// Draws a symbol named by its SF Symbol name with a glyph of the Material Icons font
// (KivIcons maps the names).
Text {
    id: symbol
    property string name: ""
    property real size: 22

    text: KivIcons.glyph(name)
    textFormat: Text.PlainText
    font.family: KivIcons.family
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}

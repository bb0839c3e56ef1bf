import QtQuick
import KivOne

// Draws a symbol named by its SF Symbol name with a glyph of the Material Icons font.
// The logic everywhere names symbols the SF way; this is the one place that maps them.
Text {
    id: symbol
    property string name: ""
    property real size: 22

    readonly property var glyphs: ({
        "message": "chat_bubble_outline",
        "camera": "photo_camera",
        "text.bubble": "textsms",
        "safari": "explore",
        "safari.fill": "explore",
        "person.crop.circle": "account_circle",
        "bubble.left.and.bubble.right.fill": "forum",
        "phone.fill": "phone",
        "person.2.fill": "people",
        "play.rectangle.fill": "ondemand_video",
        "dot.radiowaves.left.and.right": "wifi_tethering",
        "sparkles": "auto_awesome",
        "character.bubble.fill": "translate",
        "lock.shield.fill": "security",
        "briefcase.fill": "work",
        "creditcard.fill": "credit_card",
        "bag.fill": "shopping_bag",
        "cloud.fill": "cloud",
        "map.fill": "map",
        "gearshape.fill": "settings",
        "camera.fill": "photo_camera",
        "bolt": "bolt",
        "chevron.right": "chevron_right",
        "chevron.left": "chevron_left",
        "arrow.up.right.square": "open_in_new",
        "paperplane.fill": "send",
        "arrow.clockwise": "refresh",
        "heart": "favorite_border",
        "heart.fill": "favorite",
        "bookmark": "bookmark_border",
        "bookmark.fill": "bookmark"
    })

    // A ligature of the icon font, never words: nothing here is translated.
    readonly property string unknownGlyph: "help_outline"
    text: glyphs[name] !== undefined ? glyphs[name] : unknownGlyph
    textFormat: Text.PlainText
    font.family: KivIcons.family
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}

pragma Singleton
import QtQuick

// The icon font ships inside the app, so symbols never depend on a font the system may lack.
QtObject {
    readonly property FontLoader loader: FontLoader { source: "qrc:/KivOne/Assets/MaterialIcons-Regular.ttf" }
    readonly property string family: loader.status === FontLoader.Ready ? loader.font.family : "Material Icons"

    // The logic everywhere names symbols the SF way; this is the one place that maps them, once
    // for the whole app. Each value is a ligature of the icon font, never words: nothing here is
    // translated.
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

    function glyph(name) {
        const found = glyphs[name]
        return found !== undefined ? found : "help_outline"
    }
}

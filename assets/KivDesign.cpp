/*
 * Hands out the app's colours for the theme in force, and icons and accents by module id. The
 * named colours are fixed light values that shown() swaps through darkVariant(), while most of the
 * others hold a light and a dark value and choose with pick(); both ways depend on dark(). dark()
 * follows the chosen theme, or asks KIVSystemTheme when the choice is System. The constructor
 * reads the remembered choice and setTheme() writes it; paletteChanged() tells QML to read the
 * colours again.
 */
#include "assets/KivDesign.h"

#include "assets/KIVSystemTheme.h"

#include <QHash>
#include <QSettings>

namespace {

QColor srgb(double red, double green, double blue)
{
    return QColor::fromRgbF(float(red), float(green), float(blue), 1.0f);
}

const QString themeKey = QStringLiteral("appearance/theme");

} // namespace

KivDesign::KivDesign(QObject* parent)
    : QObject(parent)
    , m_system(new KIVSystemTheme(this))
{
    // A missing or unknown value leaves the default, Theme::System.
    const QString remembered = QSettings().value(themeKey).toString();
    if (remembered == QLatin1String("light"))
        m_theme = Theme::Light;
    else if (remembered == QLatin1String("dark"))
        m_theme = Theme::Dark;
    connect(m_system, &KIVSystemTheme::changed, this, [this] {
        // With a fixed light or dark theme the system's preference has no effect on the colours,
        // so its changes are not passed on.
        if (m_theme == Theme::System)
            emit paletteChanged();
    });
}

KivDesign::~KivDesign() = default;

void KivDesign::setTheme(Theme theme)
{
    if (m_theme == theme)
        return;
    // Must be read before m_theme changes, for the comparison at the end. Going from System to
    // Dark on a dark desktop emits themeChanged() but not paletteChanged(), since every colour
    // stays the same.
    const bool wasDark = dark();
    m_theme = theme;
    QSettings settings;
    // System is stored as the absence of the key, which the constructor reads back as System.
    if (theme == Theme::System)
        settings.remove(themeKey);
    else
        settings.setValue(themeKey, theme == Theme::Dark ? QStringLiteral("dark") : QStringLiteral("light"));
    emit themeChanged();
    if (dark() != wasDark)
        emit paletteChanged();
}

bool KivDesign::dark() const
{
    switch (m_theme) {
    case Theme::Light:
        return false;
    case Theme::Dark:
        return true;
    case Theme::System:
        break;
    }
    return m_system->prefersDark();
}

QColor KivDesign::darkVariant(const QColor& light)
{
    // Lighter accents keep their contrast on the dark background; navy, the strong text colour,
    // turns into a pale blue; the background into a deep blue-grey.
    static const QHash<QRgb, QColor> variants = {
        {blue().rgb(), QColor(0x5B, 0x8D, 0xF6)},   {cyan().rgb(), QColor(0x2C, 0xCF, 0xE0)},
        {violet().rgb(), QColor(0xA3, 0x7E, 0xF8)}, {pink().rgb(), QColor(0xF2, 0x6A, 0xAE)},
        {navy().rgb(), QColor(0xD6, 0xE2, 0xFF)},   {background().rgb(), QColor(0x0F, 0x14, 0x1E)},
    };
    // The key is the 8-bit RGB value without alpha, so a translucent blue also finds the entry and
    // comes back opaque. A colour that is not in the table is returned unchanged.
    return variants.value(light.rgb(), light);
}

QColor KivDesign::accent(const QString& id) const
{
    // color() returns pink, violet, cyan or blue, and each of these has an entry in darkVariant(),
    // so an accent always changes with the theme.
    return shown(color(id));
}

QColor KivDesign::pick(const char* light, const char* dark) const
{
    // The parameter dark hides the method of that name, hence this->.
    return QColor(this->dark() ? dark : light);
}

QColor KivDesign::surface() const
{
    return pick("#FFFFFF", "#182030");
}
QColor KivDesign::border() const
{
    return pick("#E6ECF5", "#2A3447");
}
QColor KivDesign::text() const
{
    return pick("#111827", "#E6EAF2");
}
QColor KivDesign::secondaryText() const
{
    return pick("#6B7280", "#9CA6B6");
}
QColor KivDesign::tertiaryText() const
{
    return pick("#9CA3AF", "#6E7889");
}
QColor KivDesign::error() const
{
    return pick("#DC2626", "#F87171");
}
QColor KivDesign::like() const
{
    return pick("#E11D48", "#FB7185");
}
QColor KivDesign::iconColor() const
{
    return pick("#374151", "#CDD4DF");
}
QColor KivDesign::onAccent() const
{
    // White in both themes, which is why its property can be CONSTANT.
    return QColor(Qt::white);
}
QColor KivDesign::bubble() const
{
    return dark() ? QColor(0x23, 0x2C, 0x3D) : QColor(0xEC, 0xEF, 0xF4);
}

QColor KivDesign::blue()
{
    // Built on the first call, so the table in darkVariant() can use it whenever that table is
    // itself built.
    static const QColor c = srgb(0.141, 0.388, 0.922);
    return c;
}

QColor KivDesign::cyan()
{
    static const QColor c = srgb(0.031, 0.725, 0.796);
    return c;
}

QColor KivDesign::violet()
{
    static const QColor c = srgb(0.522, 0.271, 0.961);
    return c;
}

QColor KivDesign::pink()
{
    static const QColor c = srgb(0.925, 0.231, 0.576);
    return c;
}

QColor KivDesign::navy()
{
    static const QColor c = srgb(0.063, 0.165, 0.384);
    return c;
}

QColor KivDesign::background()
{
    static const QColor c = srgb(0.973, 0.984, 1.0);
    return c;
}

QString KivDesign::icon(const QString& id)
{
    // Filled once, by the lambda, on the first call. Keys must be lower case because the lookup
    // lowers the id: "Friends" finds "friends" and gives "person.2.fill".
    static const QHash<QString, QString> icons = [] {
        QHash<QString, QString> table;
        // Lets several ids share one symbol. An id listed twice would keep the later symbol.
        const auto add = [&table](std::initializer_list<const char*> ids, const char* symbol) {
            for (const char* each : ids)
                table.insert(QString::fromLatin1(each), QString::fromLatin1(symbol));
        };
        add({"chat", "chats"}, "bubble.left.and.bubble.right.fill");
        add({"calls"}, "phone.fill");
        add({"social", "friends", "groups", "communities"}, "person.2.fill");
        add({"video", "video-create"}, "play.rectangle.fill");
        add({"live", "live-create"}, "dot.radiowaves.left.and.right");
        add({"ai"}, "sparkles");
        add({"translate"}, "character.bubble.fill");
        add({"security", "privacy", "devices"}, "lock.shield.fill");
        add({"business"}, "briefcase.fill");
        add({"pay"}, "creditcard.fill");
        add({"market"}, "bag.fill");
        add({"cloud"}, "cloud.fill");
        add({"map", "local"}, "map.fill");
        add({"settings"}, "gearshape.fill");
        add({"studio", "photo", "story"}, "camera.fill");
        return table;
    }();
    // An unknown or empty id gets the fallback symbol.
    return icons.value(id.toLower(), QStringLiteral("safari.fill"));
}

QColor KivDesign::color(const QString& id)
{
    const QString key = id.toLower();
    // Holds the functions rather than their colours; the one found is called at lookup. This table
    // is separate from the one in icon(): "creator" has a colour here but gets the fallback icon,
    // while "chat" has its own icon but the default blue.
    static const QHash<QString, QColor (*)()> colors = {
        {QStringLiteral("social"), &KivDesign::pink},      {QStringLiteral("friends"), &KivDesign::pink},
        {QStringLiteral("story"), &KivDesign::pink},       {QStringLiteral("ai"), &KivDesign::violet},
        {QStringLiteral("translate"), &KivDesign::violet}, {QStringLiteral("studio"), &KivDesign::violet},
        {QStringLiteral("creator"), &KivDesign::violet},   {QStringLiteral("business"), &KivDesign::cyan},
        {QStringLiteral("cloud"), &KivDesign::cyan},       {QStringLiteral("map"), &KivDesign::cyan},
    };
    const auto found = colors.constFind(key);
    return found != colors.constEnd() ? (*found)() : blue();
}

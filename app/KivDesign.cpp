/*
 * Holds the app's palette and maps module ids to an icon name and an accent colour. Each colour is
 * built on first use and then kept in a function-local static. The two lookups lower-case the id
 * and search separate tables, so an id may be known to one and fall back to a default in the
 * other: "groups" has its own icon but gets the default blue, while "creator" is violet with the
 * default icon.
 */
#include "app/KivDesign.h"

#include <QHash>

namespace {

// Channels are fractions from 0 to 1, not 0 to 255, and alpha is fixed at opaque. The blue below,
// 0.141, 0.388, 0.922, comes to about 36, 99, 235.
QColor srgb(double red, double green, double blue)
{
    return QColor::fromRgbF(float(red), float(green), float(blue), 1.0f);
}

} // namespace

KivDesign::KivDesign(QObject* parent)
    : QObject(parent)
{
}

QColor KivDesign::blue()
{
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
    // The lambda runs once, on the first call; later calls only read the finished table.
    static const QHash<QString, QString> icons = [] {
        QHash<QString, QString> table;
        const auto add = [&table](std::initializer_list<const char*> ids, const char* symbol) {
            for (const char* each : ids)
                table.insert(QString::fromLatin1(each), QString::fromLatin1(symbol));
        };
        // Ids must be written in lower case here, since the lookup lower-cases its argument and
        // would miss any other spelling.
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
    return icons.value(id.toLower(), QStringLiteral("safari.fill"));
}

QColor KivDesign::color(const QString& id)
{
    const QString key = id.toLower();
    // Holds the functions, not colours, so a palette change reaches the modules without touching
    // this table.
    static const QHash<QString, QColor (*)()> colors = {
        {QStringLiteral("social"), &KivDesign::pink},     {QStringLiteral("friends"), &KivDesign::pink},
        {QStringLiteral("story"), &KivDesign::pink},      {QStringLiteral("ai"), &KivDesign::violet},
        {QStringLiteral("translate"), &KivDesign::violet}, {QStringLiteral("studio"), &KivDesign::violet},
        {QStringLiteral("creator"), &KivDesign::violet},  {QStringLiteral("business"), &KivDesign::cyan},
        {QStringLiteral("cloud"), &KivDesign::cyan},      {QStringLiteral("map"), &KivDesign::cyan},
    };
    const auto found = colors.constFind(key);
    // An unlisted or empty id gets blue.
    return found != colors.constEnd() ? (*found)() : blue();
}

#pragma once
// The app's design tokens: six colours and the module-id lookups for icon and accent colour,
// with the colours screens need besides them, each in a light and a dark variant.

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class KIVSystemTheme;

class KivDesign : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Light, dark, or whatever the system prefers; a choice other than System is remembered.
    Q_PROPERTY(Theme theme READ theme WRITE setTheme NOTIFY themeChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY paletteChanged)

    Q_PROPERTY(QColor blue READ blueNow NOTIFY paletteChanged)
    Q_PROPERTY(QColor cyan READ cyanNow NOTIFY paletteChanged)
    Q_PROPERTY(QColor violet READ violetNow NOTIFY paletteChanged)
    Q_PROPERTY(QColor pink READ pinkNow NOTIFY paletteChanged)
    Q_PROPERTY(QColor navy READ navyNow NOTIFY paletteChanged)
    Q_PROPERTY(QColor background READ backgroundNow NOTIFY paletteChanged)
    // Cards, bars and fields; their hairline border.
    Q_PROPERTY(QColor surface READ surface NOTIFY paletteChanged)
    Q_PROPERTY(QColor border READ border NOTIFY paletteChanged)
    // Body text, then the two quieter levels (captions, hints; chevrons, times).
    Q_PROPERTY(QColor text READ text NOTIFY paletteChanged)
    Q_PROPERTY(QColor secondaryText READ secondaryText NOTIFY paletteChanged)
    Q_PROPERTY(QColor tertiaryText READ tertiaryText NOTIFY paletteChanged)
    Q_PROPERTY(QColor error READ error NOTIFY paletteChanged)
    Q_PROPERTY(QColor like READ like NOTIFY paletteChanged)
    // Symbols on plain buttons; what sits on an accent-coloured tile.
    Q_PROPERTY(QColor icon READ iconColor NOTIFY paletteChanged)
    Q_PROPERTY(QColor onAccent READ onAccent CONSTANT)
    Q_PROPERTY(QColor bubble READ bubble NOTIFY paletteChanged)

    // From this window width on, screens use their wide layout; text columns stay this wide.
    Q_PROPERTY(int wideWidth READ wideWidth CONSTANT)
    Q_PROPERTY(int readableWidth READ readableWidth CONSTANT)

public:
    enum class Theme { System, Light, Dark };
    Q_ENUM(Theme)

    explicit KivDesign(QObject* parent = nullptr);
    ~KivDesign() override;

    // The six colours as designed (the light theme).
    static QColor blue();
    static QColor cyan();
    static QColor violet();
    static QColor pink();
    static QColor navy();
    static QColor background();
    // A designed colour's counterpart on a dark background.
    static QColor darkVariant(const QColor& light);

    // SF Symbol name of a module's icon; ids compare lower-cased, otherwise exactly.
    Q_INVOKABLE static QString icon(const QString& id);
    // Accent colour of a module; ids compare lower-cased, otherwise exactly.
    Q_INVOKABLE static QColor color(const QString& id);
    // The same accent in the theme shown now.
    Q_INVOKABLE QColor accent(const QString& id) const;

    Theme theme() const { return m_theme; }
    void setTheme(Theme theme);
    bool dark() const;

    QColor blueNow() const { return shown(blue()); }
    QColor cyanNow() const { return shown(cyan()); }
    QColor violetNow() const { return shown(violet()); }
    QColor pinkNow() const { return shown(pink()); }
    QColor navyNow() const { return shown(navy()); }
    QColor backgroundNow() const { return shown(background()); }
    QColor surface() const;
    QColor border() const;
    QColor text() const;
    QColor secondaryText() const;
    QColor tertiaryText() const;
    QColor error() const;
    QColor like() const;
    QColor iconColor() const;
    QColor onAccent() const;
    QColor bubble() const;
    static int wideWidth() { return 900; }
    static int readableWidth() { return 680; }

signals:
    void themeChanged();
    void paletteChanged();

private:
    QColor shown(const QColor& light) const { return dark() ? darkVariant(light) : light; }
    QColor pick(const char* light, const char* dark) const;

    Theme m_theme = Theme::System;
    KIVSystemTheme* m_system = nullptr;
};

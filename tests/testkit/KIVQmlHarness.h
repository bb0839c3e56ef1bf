#pragma once
// Loads a type of the KivOne QML module into a real 390x844 window, finds its items and
// saves screenshots to <build>/screenshots/.

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantMap>
#include <memory>

class KIVQmlHarness {
public:
    KIVQmlHarness();
    ~KIVQmlHarness();

    // Creates `typeName` of the KivOne module with the given (also required) properties and
    // shows it filling the window. Fails (returns nullptr, with the QML errors printed) when it cannot.
    QQuickItem* show(const QString& typeName, const QVariantMap& properties = {});
    QQuickItem* root() const { return m_root; }
    QQuickWindow* window() const { return m_window.get(); }
    QQmlEngine* engine() const { return m_engine.get(); }

    // Searches the visual tree (delegates included) for an item with this objectName.
    QQuickItem* find(const QString& objectName) const;
    // The first visible item whose "text" property equals `text`.
    QQuickItem* findText(const QString& text) const;
    // Every visible item's "text", in tree order: what a person can read.
    QStringList visibleTexts() const;

    // A left click in the middle of the item.
    void click(QQuickItem* item);
    // Focuses the item and types text into it.
    void type(QQuickItem* item, const QString& text);

    // Shows every screen of this harness in the dark (or the light) theme.
    void setDarkTheme(bool dark);

    // Lets bindings and animations settle for `ms` milliseconds.
    void settle(int ms = 150);
    // Saves the window as <build>/screenshots/<name>.png and returns the path. Every screen that
    // is photographed is also checked for text items that would read markup (a test failure).
    QString screenshot(const QString& name);
    // Text items of the window that would read their text as markup (rich or automatic format),
    // each described by class, objectName and the start of its text.
    QStringList markupReadingTexts() const;
    // Interactive items of the window (buttons, fields, tabs, links, switches, lists' rows) that
    // assistive technology would find without a name. Needs QAccessible::setActive(true) before
    // the window is built.
    QStringList unnamedControls() const;

private:
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem* m_root = nullptr;
};

// Searches `root` and its visual descendants for an item with this objectName (nullptr when none).
QQuickItem* kivFindItem(QQuickItem* root, const QString& objectName);
// The item exists and it and every ancestor are visible.
bool kivShown(QQuickItem* item);

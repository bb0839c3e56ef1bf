#pragma once
// What a screen reader meets of one running application: its items on the accessibility bus
// (AT-SPI, the bus Orca uses), read and operated through that bus alone.

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

using AtspiAccessible = struct _AtspiAccessible;

// One item as the bus describes it.
struct KIVAccessibleItem {
    std::shared_ptr<AtspiAccessible> handle;
    QString role; // the bus's role name: "push button", "page tab", "password text", …
    QString name;
    QString description;
    QStringList actions; // "Press", "Toggle", "SetFocus", …
    bool focusable = false;
    bool focused = false;
    bool checked = false;
    bool enabled = false;  // sensitive: it can be operated now
    bool onScreen = false; // not hidden, and not scrolled out of its view
    QRect extents;         // on the screen
    int depth = 0;         // below the application
};

class KIVScreenReader {
public:
    KIVScreenReader();
    ~KIVScreenReader();
    KIVScreenReader(const KIVScreenReader&) = delete;
    KIVScreenReader& operator=(const KIVScreenReader&) = delete;

    // Waits for the application of process `pid` to appear on the bus.
    bool attach(qint64 pid, int timeoutMs);

    // Every item a person can reach now, in tree order: those on screen and those scrolled out
    // of view inside a scrolling area. Hidden items, and everything inside them, are left out.
    QList<KIVAccessibleItem> items() const;
    // The first reachable item that `matches`, waited for up to `timeoutMs`.
    std::optional<KIVAccessibleItem> waitFor(const std::function<bool(const KIVAccessibleItem&)>& matches,
                                             int timeoutMs = 30000) const;
    // The same for a role and a name (a name ending in '*' is a prefix).
    std::optional<KIVAccessibleItem> waitFor(const QString& role, const QString& name, int timeoutMs = 30000) const;

    // Runs the item's action of that name. False, with the reason, when it has none or the bus
    // refused it.
    bool act(const KIVAccessibleItem& item, const QString& action, QString* failure) const;
    // Enters text into a field: through its EditableText interface where it offers one, otherwise
    // the way an on-screen keyboard does: the field takes the focus through the bus, the pointer
    // is routed onto it (the X server gives the keys to the window under the pointer) and the
    // bus's keyboard synthesizer types the text. `how` says which way was taken.
    bool type(const KIVAccessibleItem& field, const QString& text, QString* how, QString* failure) const;
    // What the item's Text interface holds (its length only for a password field).
    QString text(const KIVAccessibleItem& item) const;
    int characterCount(const KIVAccessibleItem& item) const;

private:
    std::shared_ptr<AtspiAccessible> m_app;
};

// A name that tells a listener nothing: empty, or no letter at all and either one character or
// no digit (an icon font's glyph, an arrow, "·").
bool kivSaysNothing(const QString& name);

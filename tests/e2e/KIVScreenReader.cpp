/*
 * Reads and operates another process's user interface over AT-SPI. attach() has to find the
 * application first: until then items() is empty and waitFor() runs to its time limit. Each look
 * walks the tree anew through collect(), which has describe() turn a node into a snapshot and
 * drops what reachable() rejects. act(), type() and text() go back to the bus through the handle
 * in a snapshot, so they meet the item as it is now, while its name, action list and extents are
 * as old as the look.
 */
#include <atspi/atspi.h> // GLib first: its headers name struct members "signals"

#include "KIVScreenReader.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTextBoundaryFinder>

namespace {

// A GError that frees itself.
class BusError {
public:
    ~BusError()
    {
        if (m_error)
            g_error_free(m_error);
    }
    // GLib expects the error pointer to be null when a call starts, so each bus call gets a
    // BusError of its own instead of reusing one that may be set.
    GError** out() { return &m_error; }
    explicit operator bool() const { return m_error != nullptr; }
    QString text() const { return m_error ? QString::fromUtf8(m_error->message) : QString(); }

private:
    GError* m_error = nullptr;
};

// Takes over the reference the caller owns, without adding one, and drops it with the last copy. A
// borrowed pointer passed here would be released once too often. Null gives an empty pointer.
template <typename T> std::shared_ptr<T> adopt(T* object)
{
    return object ? std::shared_ptr<T>(object, [](T* each) { g_object_unref(each); }) : nullptr;
}

// A string the bus handed over, freed here; empty when the call failed.
QString take(gchar* value)
{
    const QString text = value ? QString::fromUtf8(value) : QString();
    g_free(value);
    return text;
}

KIVAccessibleItem describe(const std::shared_ptr<AtspiAccessible>& handle, int depth)
{
    AtspiAccessible* node = handle.get();
    KIVAccessibleItem item;
    item.handle = handle;
    item.depth = depth;
    BusError roleError, nameError, descriptionError;
    item.role = take(atspi_accessible_get_role_name(node, roleError.out()));
    item.name = take(atspi_accessible_get_name(node, nameError.out()));
    item.description = take(atspi_accessible_get_description(node, descriptionError.out()));
    if (auto states = adopt(atspi_accessible_get_state_set(node))) {
        item.focusable = atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSABLE);
        item.focused = atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED);
        item.checked = atspi_state_set_contains(states.get(), ATSPI_STATE_CHECKED);
        item.enabled = atspi_state_set_contains(states.get(), ATSPI_STATE_SENSITIVE);
        item.onScreen = atspi_state_set_contains(states.get(), ATSPI_STATE_VISIBLE);
    }
    if (auto action = adopt(atspi_accessible_get_action_iface(node))) {
        BusError countError;
        const int count = atspi_action_get_n_actions(action.get(), countError.out());
        // The position in the list is the action's index on the bus, which act() relies on. A name
        // that cannot be read is still added, as an empty string, so later ones keep their place.
        for (int i = 0; i < count; ++i) {
            BusError actionError;
            item.actions << take(atspi_action_get_action_name(action.get(), i, actionError.out()));
        }
    }
    if (auto component = adopt(atspi_accessible_get_component_iface(node))) {
        BusError extentsError;
        if (AtspiRect* rect = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN,
                                                          extentsError.out())) {
            item.extents = QRect(rect->x, rect->y, rect->width, rect->height);
            g_free(rect);
        }
    }
    return item;
}

// Qt reports an item scrolled out of its view as not visible, like a hidden one; only the hidden
// one has no place on the screen.
bool reachable(const KIVAccessibleItem& item)
{
    // An item scrolled away that still reports 120 by 30 pixels counts as reachable; one not
    // visible with width 0, or whose extents could not be read, does not.
    return item.onScreen || (item.extents.width() > 0 && item.extents.height() > 0);
}

// Goes depth first, parent before children. Skipping an unreachable child skips its whole subtree,
// because the recursion starts only after the child was added. The application's direct children
// have depth 0.
void collect(AtspiAccessible* node, int depth, QList<KIVAccessibleItem>& found)
{
    BusError countError;
    const int count = atspi_accessible_get_child_count(node, countError.out());
    for (int i = 0; i < count; ++i) {
        BusError childError;
        auto child = adopt(atspi_accessible_get_child_at_index(node, i, childError.out()));
        if (!child)
            continue;
        KIVAccessibleItem item = describe(child, depth);
        if (!reachable(item))
            continue;
        found.append(item);
        collect(child.get(), depth + 1, found);
    }
}

bool hasInterface(AtspiAccessible* node, const char* name)
{
    GArray* interfaces = atspi_accessible_get_interfaces(node);
    if (!interfaces)
        return false;
    bool found = false;
    // The caller owns both the array and its strings. The strings are freed one by one, since
    // g_array_free() releases only the array's own storage.
    for (guint i = 0; i < interfaces->len; ++i)
        found = found || qstrcmp(g_array_index(interfaces, gchar*, i), name) == 0;
    for (guint i = 0; i < interfaces->len; ++i)
        g_free(g_array_index(interfaces, gchar*, i));
    g_array_free(interfaces, TRUE);
    return found;
}

} // namespace

KIVScreenReader::KIVScreenReader()
{
    atspi_init();
}

KIVScreenReader::~KIVScreenReader()
{
    // Released by hand because members are destroyed only after this body, when atspi_exit() would
    // already have run.
    m_app.reset();
    atspi_exit();
}

bool KIVScreenReader::attach(qint64 pid, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        auto desktop = adopt(atspi_get_desktop(0));
        // The list of applications asked anew each time, not kept from an earlier answer.
        if (desktop)
            atspi_accessible_set_cache_mask(desktop.get(), ATSPI_CACHE_NONE);
        BusError countError;
        const int count = desktop ? atspi_accessible_get_child_count(desktop.get(), countError.out()) : 0;
        for (int i = 0; i < count && !m_app; ++i) {
            BusError childError, pidError;
            auto app = adopt(atspi_accessible_get_child_at_index(desktop.get(), i, childError.out()));
            if (app && atspi_accessible_get_process_id(app.get(), pidError.out()) == guint(pid))
                m_app = app;
        }
        if (m_app) {
            // Every answer fresh from the app: nothing here follows its change events.
            atspi_accessible_set_cache_mask(m_app.get(), ATSPI_CACHE_NONE);
            return true;
        }
        QTest::qWait(200);
    }
    return false;
}

QList<KIVAccessibleItem> KIVScreenReader::items() const
{
    QList<KIVAccessibleItem> found;
    if (m_app)
        collect(m_app.get(), 0, found);
    return found;
}

std::optional<KIVAccessibleItem> KIVScreenReader::waitFor(const std::function<bool(const KIVAccessibleItem&)>& matches,
                                                          int timeoutMs) const
{
    QElapsedTimer waited;
    waited.start();
    // Looks at least once, even with a timeout of 0. A pass that has begun is finished, so the
    // wait can run somewhat over the limit.
    do {
        for (const KIVAccessibleItem& item : items()) {
            if (matches(item))
                return item;
        }
        QTest::qWait(250);
    } while (waited.elapsed() < timeoutMs);
    return std::nullopt;
}

std::optional<KIVAccessibleItem> KIVScreenReader::waitFor(const QString& role, const QString& name, int timeoutMs) const
{
    // "Anna*" is cut to "Anna" and matches "Anna B"; without the star only the exact name matches.
    // A lone "*" leaves an empty prefix, which fits any name of that role.
    const bool prefix = name.endsWith(QLatin1Char('*'));
    const QString wanted = prefix ? name.chopped(1) : name;
    return waitFor(
        [&](const KIVAccessibleItem& item) {
            return item.role == role && (prefix ? item.name.startsWith(wanted) : item.name == wanted);
        },
        timeoutMs);
}

// `failure` must not be null; it is written only when the result is false. The index comes from
// the snapshot, the action interface from the bus now.
bool KIVScreenReader::act(const KIVAccessibleItem& item, const QString& action, QString* failure) const
{
    auto actions = adopt(atspi_accessible_get_action_iface(item.handle.get()));
    const qsizetype index = item.actions.indexOf(action);
    if (!actions || index < 0) {
        *failure = QStringLiteral("%1 \"%2\" offers no %3 (it offers: %4)")
                       .arg(item.role, item.name, action, item.actions.join(QStringLiteral(", ")));
        return false;
    }
    BusError error;
    if (!atspi_action_do_action(actions.get(), int(index), error.out())) {
        *failure = QStringLiteral("%1 on %2 \"%3\" failed: %4").arg(action, item.role, item.name, error.text());
        return false;
    }
    return true;
}

// True means the bus accepted the request, not that the field now holds the text. `how` is set
// before the attempt, so it names the way taken also after a failure.
bool KIVScreenReader::type(const KIVAccessibleItem& field, const QString& text, QString* how, QString* failure) const
{
    AtspiAccessible* node = field.handle.get();
    const QByteArray utf8 = text.toUtf8();
    if (hasInterface(node, "EditableText")) {
        *how = QStringLiteral("EditableText.SetTextContents");
        auto editable = adopt(atspi_accessible_get_editable_text_iface(node));
        BusError error;
        if (!editable || !atspi_editable_text_set_text_contents(editable.get(), utf8.constData(), error.out())) {
            *failure = QStringLiteral("setting the text of \"%1\" failed: %2").arg(field.name, error.text());
            return false;
        }
        return true;
    }
    *how = QStringLiteral("Component.GrabFocus, the pointer routed onto the field, "
                          "DeviceEventController.GenerateKeyboardEvent (a string)");
    auto component = adopt(atspi_accessible_get_component_iface(node));
    BusError focusError, pointerError, keysError;
    if (!component || !atspi_component_grab_focus(component.get(), focusError.out())) {
        *failure = QStringLiteral("\"%1\" did not take the focus: %2").arg(field.name, focusError.text());
        return false;
    }
    // The centre comes from the snapshot: a field at 100,200 sized 80 by 20 gives 139,209. A field
    // that has moved since would be missed, so describe it shortly before typing.
    const QPoint centre = field.extents.center();
    if (!atspi_generate_mouse_event(centre.x(), centre.y(), "abs", pointerError.out())) {
        *failure = QStringLiteral("routing the pointer failed: %1").arg(pointerError.text());
        return false;
    }
    // Gives the pointer's move time to take effect before the keys are sent, since they go to the
    // window under it.
    QTest::qWait(100);
    if (!atspi_generate_keyboard_event(0, utf8.constData(), ATSPI_KEY_STRING, keysError.out())) {
        *failure = QStringLiteral("typing into \"%1\" failed: %2").arg(field.name, keysError.text());
        return false;
    }
    return true;
}

QString KIVScreenReader::text(const KIVAccessibleItem& item) const
{
    auto text = adopt(atspi_accessible_get_text_iface(item.handle.get()));
    BusError error;
    return text ? take(atspi_text_get_text(text.get(), 0, -1, error.out())) : QString();
}

int KIVScreenReader::characterCount(const KIVAccessibleItem& item) const
{
    auto text = adopt(atspi_accessible_get_text_iface(item.handle.get()));
    BusError error;
    // -1 tells an item without a Text interface from an empty field, which has 0 characters.
    return text ? atspi_text_get_character_count(text.get(), error.out()) : -1;
}

// One letter is enough to say something, so "A" gives false at once. Without letters, "7" is a
// single character and gives true, "12" has two with a digit and gives false, and "··" has two
// without a digit and gives true. An empty or blank name counts 0 and gives true.
bool kivSaysNothing(const QString& name)
{
    const QString trimmed = name.trimmed();
    bool digit = false;
    for (const QChar ch : trimmed) {
        if (ch.isLetter())
            return false;
        digit = digit || ch.isDigit();
    }
    // Counts characters as a reader sees them: an emoji stored as two QChars is one.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, trimmed);
    int count = 0;
    while (characters.toNextBoundary() >= 0)
        ++count;
    return count <= 1 || !digit;
}

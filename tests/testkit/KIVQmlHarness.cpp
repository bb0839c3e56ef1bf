/*
 * Hosts a QML type in a real window and drives it as a person would. show() builds the item, fits
 * it to the window and waits for exposure and focus; the searches and text checks then walk the
 * visual tree through collect(), and click() and type() send input through the window. Showing and
 * input end with settle(), so that bindings catch up before a test looks. unnamedControls() walks
 * the accessibility tree instead. The free functions at the end work on a bare item without a
 * harness.
 */
#include "KIVQmlHarness.h"
#include "app/KIVQmlPlugins.h"

#include <QAccessible>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QStandardPaths>
#include "assets/KivDesign.h"
#include <QTest>

namespace {
// Visits an item before its children. A visitor that returns false cuts off that item's subtree,
// but its siblings are still visited, so a search must keep returning false once it has its
// result.
void collect(QQuickItem* item, const std::function<bool(QQuickItem*)>& visit)
{
    if (!item || !visit(item))
        return;
    for (QQuickItem* child : item->childItems())
        collect(child, visit);
}

// isVisible() already counts the ancestors, but opacity() is the item's own value. Children of a
// faded-out parent are left out because the callers return false at the parent.
bool effectivelyVisible(QQuickItem* item)
{
    return item->isVisible() && item->opacity() > 0;
}
} // namespace

KIVQmlHarness::KIVQmlHarness()
{
    // Settings a screen remembers (the theme) go to a test location, never the user's own.
    QStandardPaths::setTestModeEnabled(true);
    // The style must be chosen before QML loads Qt Quick Controls; a later call has no effect.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    m_engine = std::make_unique<QQmlEngine>();
    // The modules' QML files live under qrc:/KivOne; a document without a base URL finds them this way.
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(390, 844);
    m_window->setColor(Qt::white);
}

KIVQmlHarness::~KIVQmlHarness()
{
    // The window's content item is the root's visual parent and does not own it, so the root is
    // deleted by hand. Then the window goes, and last the engine that the QML objects depend on.
    delete m_root;
    m_root = nullptr;
    m_window.reset();
    m_engine.reset();
}

QQuickItem* KIVQmlHarness::show(const QString& typeName, const QVariantMap& properties)
{
    QQmlComponent component(m_engine.get());
    // Every module of the app: a test names a type without saying whose it is.
    component.setData(QStringLiteral("import KivOne.Client\nimport KivOne.Assets\nimport KivOne.Modules\n"
                                     "import KivOne.Chat\nimport KivOne.Social\nimport KivOne.Registration\n"
                                     "import KivOne.App\n%1 {}\n")
                          .arg(typeName)
                          .toUtf8(),
                      QUrl());
    if (component.isError()) { // creating from a broken component crashes on Qt 6.4
        qWarning().noquote() << component.errorString();
        return nullptr;
    }
    QObject* object = component.createWithInitialProperties(properties);
    if (!object) {
        qWarning().noquote() << component.errorString();
        return nullptr;
    }
    m_root = qobject_cast<QQuickItem*>(object);
    // A type that is not an Item, such as a Window, cannot be placed inside this window.
    if (!m_root) {
        delete object;
        return nullptr;
    }
    m_root->setParentItem(m_window->contentItem());
    m_root->setSize(m_window->size());
    // With m_root as the context object, these connections end when that item is deleted.
    QObject::connect(m_window.get(), &QWindow::widthChanged, m_root, [this](int w) { m_root->setWidth(w); });
    QObject::connect(m_window.get(), &QWindow::heightChanged, m_root, [this](int h) { m_root->setHeight(h); });
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        qWarning("the test window was not exposed");
    // Shortcuts work in the active window only, as for a person at the keyboard.
    m_window->requestActivate();
    if (!QTest::qWaitForWindowActive(m_window.get()))
        qWarning("the test window did not become active");
    settle();
    return m_root;
}

QQuickItem* KIVQmlHarness::find(const QString& objectName) const
{
    QQuickItem* found = nullptr;
    // Hidden items are found too, unlike in findText(), so a test can check that something is not
    // shown.
    collect(m_window->contentItem(), [&](QQuickItem* item) {
        if (!found && item->objectName() == objectName)
            found = item;
        return !found;
    });
    return found;
}

QQuickItem* KIVQmlHarness::findText(const QString& text) const
{
    QQuickItem* found = nullptr;
    collect(m_window->contentItem(), [&](QQuickItem* item) {
        if (!effectivelyVisible(item))
            return false;
        // An item without a text property reads as an empty string, so `text` should not be empty.
        if (!found && item->property("text").toString() == text)
            found = item;
        return !found;
    });
    return found;
}

QStringList KIVQmlHarness::visibleTexts() const
{
    QStringList texts;
    collect(m_window->contentItem(), [&](QQuickItem* item) {
        if (!effectivelyVisible(item))
            return false;
        const QVariant text = item->property("text");
        if (text.isValid() && !text.toString().isEmpty())
            texts << text.toString();
        return true;
    });
    return texts;
}

void KIVQmlHarness::click(QQuickItem* item)
{
    // The point is in window coordinates: whatever lies on top there gets the click, not
    // necessarily `item`.
    const QPointF center = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, center.toPoint());
    settle(50);
}

void KIVQmlHarness::type(QQuickItem* item, const QString& text)
{
    item->forceActiveFocus();
    for (const QChar ch : text) {
        // The key code is 0 and the character travels as text, so text fields take it, but
        // handlers that look at the key code, such as for Enter, do not react.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QGuiApplication::sendEvent(m_window.get(), &press);
        QGuiApplication::sendEvent(m_window.get(), &release);
    }
    settle(50);
}

void KIVQmlHarness::setDarkTheme(bool dark)
{
    // This is the engine's own instance, the one its QML bindings read; changing another instance
    // would not alter the screen.
    auto* design = m_engine->singletonInstance<KivDesign*>(qmlTypeId("KivOne.Assets", 1, 0, "KivDesign"));
    if (design)
        design->setTheme(dark ? KivDesign::Theme::Dark : KivDesign::Theme::Light);
    else
        qWarning("the design tokens are not available");
}

void KIVQmlHarness::settle(int ms)
{
    QTest::qWait(ms);
}

QStringList KIVQmlHarness::markupReadingTexts() const
{
    QStringList found;
    collect(m_window->contentItem(), [&](QQuickItem* item) {
        // A placeholder only ever holds the app's own words.
        const bool textItem = (item->inherits("QQuickText") && !item->inherits("QQuickPlaceholderText")) ||
            item->inherits("QQuickTextEdit");
        // Formats other than PlainText may interpret tags, automatic detection included. TextInput
        // is not checked, as it has no such format.
        if (textItem && item->property("textFormat").toInt() != Qt::PlainText) {
            QString parentName;
            for (QQuickItem* up = item->parentItem(); up && parentName.isEmpty(); up = up->parentItem())
                parentName = up->objectName();
            // Four arguments in one call are replaced in a single pass, so a "%1" inside the shown
            // text is not replaced in turn.
            found << QStringLiteral("%1 \"%2\" in \"%3\": %4")
                         .arg(QLatin1String(item->metaObject()->className()), item->objectName(), parentName,
                              item->property("text").toString().left(40));
        }
        // Hidden items are examined too, unlike in visibleTexts().
        return true;
    });
    return found;
}

QStringList KIVQmlHarness::unnamedControls() const
{
    static const QSet<QAccessible::Role> interactive{
        QAccessible::Button,         QAccessible::PushButton,   QAccessible::CheckBox, QAccessible::RadioButton,
        QAccessible::ComboBox,       QAccessible::EditableText, QAccessible::Link,     QAccessible::PageTab,
        QAccessible::MenuItem,       QAccessible::Slider,       QAccessible::SpinBox,  QAccessible::ButtonMenu,
        QAccessible::ButtonDropDown, QAccessible::ListItem};
    QStringList found;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        if (!node || !node->isValid() || node->state().invisible)
            return;
        if (interactive.contains(node->role()) && node->text(QAccessible::Name).trimmed().isEmpty()) {
            QObject* object = node->object();
            QString where = object ? object->objectName() : QString();
            // A control without an object name of its own is described by its nearest named
            // QObject ancestor.
            for (QObject* up = object ? object->parent() : nullptr; up && where.isEmpty(); up = up->parent())
                where = QStringLiteral("inside ") + up->objectName();
            found << QStringLiteral("%1 (role %2) %3")
                         .arg(object ? QLatin1String(object->metaObject()->className()) : QLatin1String("?"))
                         .arg(int(node->role()))
                         .arg(where);
        }
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(m_window.get()));
    return found;
}

QString KIVQmlHarness::screenshot(const QString& name)
{
    settle();
    const QStringList markup = markupReadingTexts();
    // qFail records the failure without leaving this function, so the picture is still saved.
    if (!markup.isEmpty())
        QTest::qFail(
            qPrintable(QStringLiteral("text items that would read markup: ") + markup.join(QStringLiteral("; "))),
            __FILE__, __LINE__);
    QDir().mkpath(QStringLiteral(KIV_SCREENSHOT_DIR));
    const QString path = QStringLiteral(KIV_SCREENSHOT_DIR "/%1.png").arg(name);
    m_window->grabWindow().save(path);
    return path;
}

QQuickItem* kivFindItem(QQuickItem* root, const QString& objectName)
{
    if (!root)
        return nullptr;
    if (root->objectName() == objectName)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = kivFindItem(child, objectName))
            return found;
    }
    return nullptr;
}

// A null item is not shown. Opacity is not looked at, unlike in findText().
bool kivShown(QQuickItem* item)
{
    for (QQuickItem* each = item; each; each = each->parentItem()) {
        if (!each->isVisible())
            return false;
    }
    return item != nullptr;
}

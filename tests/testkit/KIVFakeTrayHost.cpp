/*
 * Plays both ends of a desktop tray over the session bus. KIVFakeTrayHost owns a watcher object
 * that lives in a thread of its own; starting, stopping and flag changes are posted there and
 * block until done, while the list of registered items is read directly under a mutex. KIVTrayItem
 * takes one bus name from that list and turns D-Bus calls into plain values, with answer() waiting
 * for replies and readEntry() unpacking menus. Call start() before an item registers, then build a
 * KIVTrayItem from a name in items().
 */
#include "KIVFakeTrayHost.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QMutexLocker>
#include <QPainter>
#include <QTest>
#include <QtEndian>
#include <atomic>
#include <optional>

namespace {
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString itemPath = QStringLiteral("/StatusNotifierItem");
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");
// connectToBus gives back the open connection when the name is already in use, so start() and
// stop() act on the same one.
const QString hostConnection = QStringLiteral("fake-tray-host");
const QString readerConnection = QStringLiteral("tray-reader");

// The answer to `call`, waited for while the event loop runs (the item may be served by it).
std::optional<QDBusMessage> answer(const QDBusMessage& call)
{
    // The bus call gives up after 5000 ms and finishes with an error reply; the 6000 ms wait is
    // longer so that the call's own timeout normally ends it first.
    QDBusPendingCallWatcher pending(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, readerConnection).asyncCall(call, 5000));
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 6000))
        return std::nullopt;
    const QDBusMessage reply = pending.reply();
    if (reply.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    return reply;
}

QVariant unwrapped(QVariant value)
{
    // Properties.Get wraps its result in a variant, and the value may be wrapped again; the loop
    // peels until a plain value or a QDBusArgument is left.
    while (value.canConvert<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

// One entry of a dbusmenu layout, (ia{sv}av), with its children.
struct MenuEntry {
    int id = 0;
    QString label;
    QList<MenuEntry> children;
};

// Reads one structure and calls itself for the children, which come as variants holding the same
// form. QDBusArgument is a cursor, so the reads must follow the signature exactly: id, properties,
// then the array. A leaf has an empty array, which ends the recursion.
MenuEntry readEntry(const QDBusArgument& argument)
{
    MenuEntry entry;
    QVariantMap properties;
    argument.beginStructure();
    argument >> entry.id >> properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        entry.children << readEntry(child.variant().value<QDBusArgument>());
    }
    argument.endArray();
    argument.endStructure();
    entry.label = properties.value(QStringLiteral("label")).toString();
    return entry;
}

} // namespace

// org.kde.StatusNotifierWatcher with one host always registered.
class KIVFakeTrayWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    bool hostRegistered() const { return m_hostRegistered; }
    void setHostRegistered(bool registered)
    {
        // The flag is stored before the signal goes out, so a client that reads the property on
        // hearing the signal gets the new value.
        m_hostRegistered = registered;
        if (registered)
            emit StatusNotifierHostRegistered();
        else
            emit StatusNotifierHostUnregistered();
    }
    int protocolVersion() const { return 0; }
    QStringList items() const
    {
        // items() is called from the test's thread while registrations arrive in the watcher's
        // thread, so both take this mutex; the list is returned by copy.
        QMutexLocker locked(&m_mutex);
        return m_items;
    }

public slots:
    // The argument is the item's bus name, or the path it serves on the caller's connection.
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message)
    {
        // QtDBus fills in the trailing QDBusMessage itself; callers send just the string. Given
        // "/StatusNotifierItem", the name becomes the sender's unique name, such as ":1.42"; a bus
        // name is kept as it is.
        const QString name = service.startsWith(QLatin1Char('/')) ? message.service() : service;
        {
            QMutexLocker locked(&m_mutex);
            // Duplicates are not looked for: an item that registers twice is listed twice.
            m_items << name;
        }
        // Emitted after the lock is released, since a directly connected slot that calls items()
        // would otherwise block on the non-recursive mutex.
        emit StatusNotifierItemRegistered(name);
    }
    void RegisterStatusNotifierHost(const QString&) { }

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    mutable QMutex m_mutex;
    QStringList m_items;
    std::atomic<bool> m_hostRegistered = true;
};

KIVFakeTrayHost::KIVFakeTrayHost()
    : m_watcher(new KIVFakeTrayWatcher)
{
    // moveToThread needs an object without a parent, and the thread's event loop must run before a
    // blocking queued call can return.
    m_watcher->moveToThread(&m_thread);
    m_thread.start();
}

KIVFakeTrayHost::~KIVFakeTrayHost()
{
    stop();
    // Deleted where it lives: its last signal is relayed from there.
    QMetaObject::invokeMethod(
        m_watcher, [watcher = m_watcher] { delete watcher; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

// Exported from the watcher's own thread: QtDBus gives the object helpers of its own, which
// must live where it lives.
bool KIVFakeTrayHost::start()
{
    // Written by the lambda through a reference, which works because the blocking call returns
    // after the lambda has run. Calling this from the watcher's own thread would deadlock.
    bool started = false;
    QMetaObject::invokeMethod(
        m_watcher,
        [watcher = m_watcher, &started] {
            QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, hostConnection);
            // The object is exported before the name is taken, so whoever sees the name appear can
            // call it at once. A failed step skips the rest.
            started = bus.isConnected() &&
                bus.registerObject(watcherPath, watcher,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                       QDBusConnection::ExportAllProperties) &&
                bus.registerService(watcherService);
        },
        Qt::BlockingQueuedConnection);
    m_started = started;
    return m_started;
}

void KIVFakeTrayHost::stop()
{
    // A second call, or one after a failed start, does nothing, which lets the destructor call
    // this unconditionally.
    if (!m_started)
        return;
    QMetaObject::invokeMethod(
        m_watcher,
        [] {
            QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, hostConnection);
            bus.unregisterService(watcherService);
            bus.unregisterObject(watcherPath);
        },
        Qt::BlockingQueuedConnection);
    m_started = false;
}

void KIVFakeTrayHost::setHostRegistered(bool registered)
{
    QMetaObject::invokeMethod(
        m_watcher, [watcher = m_watcher, registered] { watcher->setHostRegistered(registered); },
        Qt::BlockingQueuedConnection);
}

QStringList KIVFakeTrayHost::items() const
{
    return m_watcher->items();
}

KIVTrayItem::KIVTrayItem(QString service)
    : m_service(std::move(service))
{
}

QVariant KIVTrayItem::property(const QString& name) const
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        m_service, itemPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << itemInterface << name;
    const auto reply = answer(get);
    return reply ? unwrapped(reply->arguments().value(0)) : QVariant();
}

QString KIVTrayItem::toolTip() const
{
    // (sa(iiay)ss): icon name, icon pictures, title, text.
    const QVariant value = property(QStringLiteral("ToolTip"));
    if (!value.canConvert<QDBusArgument>())
        return {};
    const QDBusArgument argument = value.value<QDBusArgument>();
    QString iconName, title, text;
    argument.beginStructure();
    argument >> iconName;
    argument.beginArray();
    // The pictures are not used, but the cursor must pass them to reach the title.
    while (!argument.atEnd()) {
        int width = 0, height = 0;
        QByteArray pixels;
        argument.beginStructure();
        argument >> width >> height >> pixels;
        argument.endStructure();
    }
    argument.endArray();
    argument >> title >> text;
    argument.endStructure();
    return title;
}

QImage KIVTrayItem::icon() const
{
    // a(iiay): each picture's size and its ARGB32 pixels in network byte order.
    const QVariant value = property(QStringLiteral("IconPixmap"));
    if (!value.canConvert<QDBusArgument>())
        return {};
    const QDBusArgument argument = value.value<QDBusArgument>();
    QImage largest;
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0, height = 0;
        QByteArray pixels;
        argument.beginStructure();
        argument >> width >> height >> pixels;
        argument.endStructure();
        // Skips a picture whose byte count does not match its size, and one no wider than the best
        // so far. A 22x22 picture needs 22 * 22 * 4 = 1936 bytes. A null image has width 0, so the
        // first well-formed picture is taken; of equal widths the earlier stays.
        if (width <= 0 || height <= 0 || pixels.size() != qsizetype(width) * height * 4 || width <= largest.width())
            continue;
        QImage image(width, height, QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            // Bytes FF 00 80 FF become 0xFF0080FF (alpha, red, green, blue) whatever the machine's
            // byte order. In a 22-wide picture, the pixel at x = 3, y = 1 starts at byte (22 + 3)
            // * 4 = 100.
            for (int x = 0; x < width; ++x)
                line[x] = qFromBigEndian<quint32>(pixels.constData() + (qsizetype(y) * width + x) * 4);
        }
        largest = image;
    }
    argument.endArray();
    return largest;
}

QStringList KIVTrayItem::menu() const
{
    const QVariant path = property(QStringLiteral("Menu"));
    QDBusMessage layout = QDBusMessage::createMethodCall(m_service, path.value<QDBusObjectPath>().path(), menuInterface,
                                                         QStringLiteral("GetLayout"));
    // Parent 0 is the root, depth -1 asks for the whole tree, and an empty list of names asks for
    // every property. The reply holds a revision and then the layout, hence argument 1 below.
    layout << 0 << -1 << QStringList();
    const auto reply = answer(layout);
    if (!reply || reply->arguments().size() < 2)
        return {};
    QStringList labels;
    for (const MenuEntry& entry : readEntry(reply->arguments().at(1).value<QDBusArgument>()).children)
        labels << entry.label;
    return labels;
}

bool KIVTrayItem::clickMenu(const QString& label) const
{
    const QString path = property(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    QDBusMessage layout = QDBusMessage::createMethodCall(m_service, path, menuInterface, QStringLiteral("GetLayout"));
    layout << 0 << -1 << QStringList();
    const auto reply = answer(layout);
    if (!reply || reply->arguments().size() < 2)
        return false;
    for (const MenuEntry& entry : readEntry(reply->arguments().at(1).value<QDBusArgument>()).children) {
        // Labels are compared whole among the top-level entries, and the first match is clicked
        // even if a later entry has the same label.
        if (entry.label != label)
            continue;
        QDBusMessage event = QDBusMessage::createMethodCall(m_service, path, menuInterface, QStringLiteral("Event"));
        // Event takes the entry's id, the event name, a variant of data and a timestamp; the data
        // must go as a QDBusVariant to match the signature (isvu).
        event << entry.id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << uint(0);
        return answer(event).has_value();
    }
    return false;
}

bool KIVTrayItem::activate() const
{
    QDBusMessage click = QDBusMessage::createMethodCall(m_service, itemPath, itemInterface, QStringLiteral("Activate"));
    // Activate takes the click's x and y on the screen. Success means that the item replied, not
    // that a window opened.
    click << 0 << 0;
    return answer(click).has_value();
}

QImage KIVTrayItem::picture() const
{
    const QStringList entries = menu();
    const QString tip = toolTip();
    QImage image(360, 96 + 30 * int(entries.size()), QImage::Format_ARGB32);
    image.fill(QColor(0xF3, 0xF4, 0xF6));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRect(0, 0, image.width(), 34), QColor(0x2B, 0x30, 0x3B));
    painter.drawImage(QRect(322, 6, 22, 22), icon());
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1F, 0x23, 0x2B));
    painter.drawRoundedRect(QRect(90, 40, 260, 28), 6, 6);
    painter.setPen(Qt::white);
    painter.drawText(QRect(100, 40, 245, 28), Qt::AlignVCenter | Qt::TextSingleLine, tip);
    painter.setPen(QColor(0xD1, 0xD5, 0xDB));
    painter.setBrush(Qt::white);
    // The box leaves 6 pixels above and below its rows: with three entries it spans 78 to 180, the
    // rows 84 to 174, and the image is 186 high.
    painter.drawRoundedRect(QRect(190, 78, 160, 12 + 30 * int(entries.size())), 6, 6);
    painter.setPen(QColor(0x11, 0x18, 0x27));
    for (int i = 0; i < entries.size(); ++i)
        painter.drawText(QRect(204, 84 + 30 * i, 140, 30), Qt::AlignVCenter | Qt::TextSingleLine, entries.at(i));
    painter.end();
    return image;
}

#include "KIVFakeTrayHost.moc"

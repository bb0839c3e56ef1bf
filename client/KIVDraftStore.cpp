/*
 * Keeps draft texts in a hash and mirrors them to one encrypted file. open() must come first: it
 * resets the state, fetches or makes the key, then has load() merge the file beneath whatever was
 * typed meanwhile. After that setText() and removeAll() change the hash and start a timer whose
 * time-out runs save(), which rewrites the whole file. close() writes what is pending and stops
 * taking changes, while forget() drops hash, key and file without writing.
 */
#include "client/KIVDraftStore.h"

#include "client/KIVLogging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <nlohmann/json.hpp>
#include <sodium.h>
#include <string>

namespace {

// What a sealed file starts with; the nonce and the sealed text follow.
constexpr char magic[] = "KIVDRAFTS1";
// The array's closing zero is not part of the file: 11 bytes minus 1 gives 10.
constexpr qsizetype magicSize = sizeof(magic) - 1;

constexpr QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions ownerOnlyFolder = ownerOnlyFile | QFileDevice::ExeOwner;

// Anything but valid Base64 of exactly the secretbox key length gives an empty array, which open()
// takes as having no key.
QByteArray decodeKey(const std::optional<QString>& stored)
{
    if (!stored)
        return {};
    const auto decoded = QByteArray::fromBase64Encoding(stored->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != crypto_secretbox_KEYBYTES)
        return {};
    return decoded.decoded;
}

// sodium_memzero is used because a plain memset just before the buffer is released could be
// optimised away.
void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty())
        sodium_memzero(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

void wipe(std::string& bytes)
{
    if (!bytes.empty())
        sodium_memzero(bytes.data(), bytes.size());
    bytes.clear();
}

} // namespace

KIVDraftStore::KIVDraftStore(QString folder, std::unique_ptr<KIVTokenStore> keys, QObject* parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_keys(std::move(keys))
{
    // sodium_init() returns 1 when it has already run, so only a negative result is a failure.
    if (sodium_init() < 0)
        m_folder.clear(); // no random numbers to seal with: memory only
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(saveDelayMilliseconds);
    connect(&m_saveTimer, &QTimer::timeout, this, &KIVDraftStore::save);
    // The window closing ends the event loop before any screen is torn down.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &KIVDraftStore::close);
}

KIVDraftStore::KIVDraftStore(QObject* parent)
    : KIVDraftStore(QString(), std::make_unique<KIVMemoryTokenStore>(), parent)
{
}

KIVDraftStore::~KIVDraftStore()
{
    // The last write still needs the key, so it comes before the wipe.
    flush();
    wipeKey();
}

QString KIVDraftStore::filePath() const
{
    return m_folder.isEmpty() ? QString() : QDir(m_folder).filePath(fileName());
}

QStringList KIVDraftStore::keys(const QString& prefix) const
{
    QStringList found;
    for (auto it = m_drafts.cbegin(); it != m_drafts.cend(); ++it)
        if (it.key().startsWith(prefix))
            found.append(it.key());
    return found;
}

void KIVDraftStore::setText(const QString& key, const QString& text)
{
    if (!isOpen())
        return;
    // Recorded even if the hash stays the same: a text typed and cleared while open() awaits the
    // key leaves no entry, yet the file's old draft must not come back over it.
    m_changed.insert(key);
    if (text.isEmpty()) {
        if (!m_drafts.remove(key))
            return;
    } else {
        const auto known = m_drafts.constFind(key);
        if (known != m_drafts.cend() && *known == text)
            return;
        m_drafts.insert(key, text);
    }
    scheduleSave();
}

void KIVDraftStore::removeAll(const QString& prefix)
{
    if (!isOpen())
        return;
    for (const QString& key : keys(prefix)) {
        m_changed.insert(key);
        m_drafts.remove(key);
    }
    scheduleSave();
}

void KIVDraftStore::scheduleSave()
{
    // At most one write per interval: a steady typist loses no more than its last half second.
    if (m_persistent && !m_saveTimer.isActive())
        m_saveTimer.start();
}

void KIVDraftStore::flush()
{
    if (m_saveTimer.isActive()) {
        m_saveTimer.stop();
        save();
    }
}

void KIVDraftStore::close()
{
    flush();
    m_closed = true;
}

QCoro::Task<> KIVDraftStore::open(QString accountID)
{
    if (accountID.isEmpty() || (accountID == m_accountID && !m_closed))
        co_return;
    QPointer<KIVDraftStore> self(this);
    // Runs before the account and key change, because save() writes with the current ones.
    flush();
    // Marks this call: if open(A) takes 1 and waits, and open(B) then takes 2, the first call
    // wakes to find 1 != 2 and leaves the state to the second.
    const quint64 generation = ++m_generation;
    m_accountID = accountID;
    m_closed = false;
    m_persistent = false;
    m_drafts.clear();
    m_changed.clear();
    wipeKey();
    if (m_folder.isEmpty())
        co_return;

    KIVTokenStore* keys = m_keys.get();
    QByteArray key = decodeKey(co_await keys->read());
    // self is tested first, since m_generation cannot be read once the store is destroyed.
    if (!self || m_generation != generation)
        co_return;
    if (key.isEmpty()) {
        // No key, or not one of ours: whatever file there is cannot be read any more.
        removeFile();
        key.resize(crypto_secretbox_KEYBYTES);
        randombytes_buf(key.data(), size_t(key.size()));
        co_await keys->write(QString::fromLatin1(key.toBase64()));
        if (!self || m_generation != generation) {
            wipe(key);
            co_return;
        }
        qCDebug(kivCredentials) << "drafts: a new key";
    }
    // A file sealed with a key that is gone after a restart could not be opened again, so none is
    // written.
    if (!keys->keepsAcrossRestarts()) {
        qCDebug(kivCredentials) << "drafts: no credential store, kept in memory only";
        wipe(key);
        co_return;
    }
    // The key must be in place before load() decrypts, and m_persistent before its restored()
    // signal, so that changes made by listeners get scheduled.
    m_key = std::move(key);
    m_persistent = true;
    load();
    // Changes made during the wait found m_persistent false and started no timer.
    if (!m_changed.isEmpty())
        scheduleSave();
}

QCoro::Task<> KIVDraftStore::forget()
{
    // The new generation keeps a waiting open() from bringing the store back to life, and the
    // timer is stopped rather than flushed so that no file reappears.
    ++m_generation;
    m_saveTimer.stop();
    m_accountID.clear();
    m_persistent = false;
    m_drafts.clear();
    m_changed.clear();
    wipeKey();
    removeFile();
    qCDebug(kivCredentials) << "drafts: forgotten";
    if (!m_folder.isEmpty())
        co_await m_keys->clear();
}

void KIVDraftStore::load()
{
    QFile file(filePath());
    if (!file.exists())
        return;
    if (file.size() > maxFileBytes || !file.open(QIODevice::ReadOnly)) {
        qCWarning(kivCredentials) << "drafts: the file cannot be read, dropped";
        removeFile();
        return;
    }
    const QByteArray sealed = file.read(maxFileBytes);
    file.close();
    const qsizetype header = magicSize + crypto_secretbox_NONCEBYTES;
    // The shortest file accepted is 10 + 24 + 16 = 50 bytes; this also keeps the size subtraction
    // below from wrapping.
    if (sealed.size() < header + qsizetype(crypto_secretbox_MACBYTES) || !sealed.startsWith(magic)) {
        qCWarning(kivCredentials) << "drafts: not a draft file, dropped";
        removeFile();
        return;
    }
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData() + magicSize);
    const auto* box = reinterpret_cast<const unsigned char*>(sealed.constData() + header);
    const auto boxSize = static_cast<unsigned long long>(sealed.size() - header);
    std::string plain(boxSize - crypto_secretbox_MACBYTES, '\0');
    // The authentication tag is checked here, so a wrong key or a single altered byte ends in this
    // branch.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box, boxSize, nonce,
                                   reinterpret_cast<const unsigned char*>(m_key.constData())) != 0) {
        qCWarning(kivCredentials) << "drafts: the file does not open with the key, dropped";
        removeFile();
        return;
    }
    // With exceptions off, bad JSON gives a discarded value, for which is_object() is false.
    const nlohmann::json content = nlohmann::json::parse(plain, nullptr, false);
    wipe(plain);
    const auto account = content.is_object() ? content.find("account") : content.end();
    const auto drafts = content.is_object() ? content.find("drafts") : content.end();
    if (account == content.end() || !account->is_string() || drafts == content.end() || !drafts->is_object() ||
        QString::fromStdString(account->get<std::string>()) != m_accountID) {
        // Another account's drafts are never shown; they go.
        qCDebug(kivCredentials) << "drafts: the file is not this account's, dropped";
        removeFile();
        return;
    }
    int taken = 0;
    for (auto it = drafts->begin(); it != drafts->end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        if (!it->is_string() || m_changed.contains(key))
            continue;
        const QString text = QString::fromStdString(it->get<std::string>());
        if (!text.isEmpty()) {
            m_drafts.insert(key, text);
            ++taken;
        }
    }
    qCDebug(kivCredentials) << "drafts: restored" << taken;
    emit restored();
}

void KIVDraftStore::save()
{
    if (!m_persistent || m_key.isEmpty())
        return;
    if (m_drafts.isEmpty()) {
        removeFile();
        return;
    }
    nlohmann::json drafts = nlohmann::json::object();
    for (auto it = m_drafts.cbegin(); it != m_drafts.cend(); ++it)
        drafts[it.key().toStdString()] = it.value().toStdString();
    // A list made up of pairs that start with a string becomes a JSON object, not an array.
    nlohmann::json content{{"account", m_accountID.toStdString()}, {"drafts", std::move(drafts)}};
    std::string plain = content.dump();
    content.clear();
    const qsizetype header = magicSize + crypto_secretbox_NONCEBYTES;
    if (qint64(header + plain.size() + crypto_secretbox_MACBYTES) > maxFileBytes) {
        qCWarning(kivCredentials) << "drafts: too large to keep, the file keeps the previous ones";
        wipe(plain);
        return;
    }
    // May start uninitialised because magic, nonce and box together fill it: 100 bytes of JSON
    // give 10 + 24 + 16 + 100 = 150.
    QByteArray sealed(header + qsizetype(plain.size() + crypto_secretbox_MACBYTES), Qt::Uninitialized);
    memcpy(sealed.data(), magic, magicSize);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data() + magicSize);
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(reinterpret_cast<unsigned char*>(sealed.data() + header),
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                          reinterpret_cast<const unsigned char*>(m_key.constData()));
    wipe(plain);

    if (!QFileInfo::exists(m_folder) && !QDir().mkpath(m_folder)) {
        qCWarning(kivCredentials) << "drafts: the data folder cannot be made";
        return;
    }
    QFile::setPermissions(m_folder, ownerOnlyFolder);
    // Writes to a temporary file that replaces the old one only at commit(), so a failed write
    // leaves the previous drafts in place.
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(kivCredentials) << "drafts: the file cannot be written";
        return;
    }
    // Set before the first byte is written, so the contents do not lie under wider permissions
    // meanwhile.
    file.setPermissions(ownerOnlyFile);
    // The result needs no test here: commit() returns false after a failed write.
    file.write(sealed);
    if (!file.commit())
        qCWarning(kivCredentials) << "drafts: the file cannot be written";
}

void KIVDraftStore::removeFile()
{
    const QString path = filePath();
    if (!path.isEmpty() && QFile::exists(path))
        QFile::remove(path);
}

void KIVDraftStore::wipeKey()
{
    wipe(m_key);
}

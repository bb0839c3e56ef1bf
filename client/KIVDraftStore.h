#pragma once
// Unsent text of the signed-in account (chat drafts, the feeds' composers, open reply fields),
// kept across restarts. The screens hold their drafts as before and tell the store every change;
// the store keeps a copy and writes it, at most half a second later and when the app quits, to
// one file in the user's data folder, sealed (libsodium secretbox, a fresh nonce per write) with a
// random key that lives in the credential store beside the token. The file names the account it
// belongs to: another account that signs in starts empty and the old file goes. Where no
// credential store answers, the drafts live in memory only.

#include "client/KIVTokenStore.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>

class KIVDraftStore : public QObject {
    Q_OBJECT
public:
    // `folder` holds the file (empty: memory only); `keys` keeps the sealing key.
    KIVDraftStore(QString folder, std::unique_ptr<KIVTokenStore> keys, QObject* parent = nullptr);
    // Memory only: nothing reaches a file (tests, and clients built without a data folder).
    explicit KIVDraftStore(QObject* parent = nullptr);
    ~KIVDraftStore() override;

    static constexpr int saveDelayMilliseconds = 500;
    // A draft file larger than this is not one of ours: it is neither read nor written.
    static constexpr qint64 maxFileBytes = 16 * 1024 * 1024;
    static QString fileName() { return QStringLiteral("drafts.sealed"); }

    QString filePath() const;
    // True while an account is open and changes are taken.
    bool isOpen() const { return !m_accountID.isEmpty() && !m_closed; }
    // True once the account's drafts are read and changes reach the file.
    bool persistent() const { return m_persistent; }

    // Opens the drafts of this account (its user id): what the file holds for it comes in
    // through restored(). Another account's drafts are forgotten, never shown.
    QCoro::Task<> open(QString accountID);
    // Forgets the drafts for good, file and key (sign-out, a saved session the server rejected).
    QCoro::Task<> forget();

    QString text(const QString& key) const { return m_drafts.value(key); }
    // The keys that start with `prefix`.
    QStringList keys(const QString& prefix) const;
    // A screen's draft changed; the empty text removes it.
    void setText(const QString& key, const QString& text);
    // Removes every draft whose key starts with `prefix` (a screen that goes away).
    void removeAll(const QString& prefix);

    // Writes a change still waiting for its turn now.
    void flush();
    // The app is ending: what the file holds now is what the next start restores, so the
    // screens' teardown that follows changes nothing.
    void close();

signals:
    // Drafts of the open account came in from the file; screens that are up take theirs.
    void restored();

private:
    void scheduleSave();
    void save();
    void removeFile();
    void wipeKey();
    // Reads the file sealed with m_key; drafts of another account or an unreadable file are dropped.
    void load();

    QString m_folder;
    std::unique_ptr<KIVTokenStore> m_keys;
    QByteArray m_key;
    QString m_accountID;
    QHash<QString, QString> m_drafts;
    // Keys the screens changed since open(): the file does not overwrite them.
    QSet<QString> m_changed;
    // Bumped by every open() and forget(), so an open still reading its key learns it is stale.
    quint64 m_generation = 0;
    bool m_persistent = false;
    bool m_closed = false;
    QTimer m_saveTimer;
};

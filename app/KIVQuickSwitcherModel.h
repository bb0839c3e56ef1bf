#pragma once
// The quick switcher (Ctrl+K): one search over the places of the signed-in app — the
// conversations by the name the chat list shows, the two feeds, the 42 modules by name and the
// Me tab. Typing filters (ignoring case, anywhere in the name; names that begin with the typed
// text come first), Up and Down move the choice, and the chosen entry says where it leads.
// The conversations are read when the switcher opens; the rest is fixed.

#include "chat/KIVChatRecords.h"
#include "client/KIVAPI.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <stop_token>
#include <vector>

class KIVQuickSwitcherModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KIVAPI* api READ api WRITE setApi NOTIFY apiChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // Why the conversations are missing ("" while there is nothing to tell).
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)

public:
    enum class Kind { Conversation, Feed, Module, Tab };
    Q_ENUM(Kind)

    // One place: its name as shown, where it lives, and how to open it.
    struct Entry {
        Kind kind;
        QString name;   // as shown, in the app's language
        QString detail; // what it is; for a module, its tab and what it does
        QString symbol; // SF Symbol name
        int tab;        // the tab that holds it
        QString target; // conversation or module id; the surface of a feed
    };

    enum Role { NameRole = Qt::UserRole + 1, DetailRole, SymbolRole, KindRole, TabRole, TargetRole };

    explicit KIVQuickSwitcherModel(QObject* parent = nullptr);
    ~KIVQuickSwitcherModel() override;

    KIVAPI* api() const { return m_api; }
    void setApi(KIVAPI* api);
    const QString& query() const { return m_query; }
    void setQuery(const QString& query);
    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);
    int count() const { return int(m_shown.size()); }
    const QString& status() const { return m_status; }

    // Every place, unfiltered, in the order shown for an empty query.
    QList<Entry> entries() const;
    // The places matching the query, in the order shown.
    const QList<Entry>& shown() const { return m_shown; }
    // The conversations as the switcher knows them (tests and the live stream's additions).
    void setConversations(std::vector<KIVConversationDTO> conversations);

    // The switcher opens: the query is emptied and the conversations are read again.
    Q_INVOKABLE void appear();
    // It closes: a conversation load under way is cancelled.
    Q_INVOKABLE void disappear();
    Q_INVOKABLE void moveUp();
    Q_INVOKABLE void moveDown();
    // Where an entry leads: {kind, tab, target}; empty when the row does not exist.
    Q_INVOKABLE QVariantMap destination(int row) const;

    QCoro::Task<> loadConversations(std::stop_token stop = {});

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void apiChanged();
    void queryChanged();
    void currentIndexChanged();
    void countChanged();
    void statusChanged();

private:
    void refilter();
    void setStatus(const QString& status);

    QPointer<KIVAPI> m_api;
    QString m_query;
    std::vector<KIVConversationDTO> m_conversations;
    QList<Entry> m_shown;
    int m_current = 0;
    QString m_status;
    std::stop_source m_load;
};

#pragma once
// The signed-in home: five tabs, three module lists and the two feeds; the Chats tab counts the
// conversations with unread messages, and a quiet line tells when the live stream is lost.

#include "chat/KIVChatActivity.h"
#include "client/KIVAPI.h"
#include "modules/KIVModuleSpec.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class KIVRootTabsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KIVAPI* api READ api WRITE setApi NOTIFY apiChanged)
    Q_PROPERTY(QVariant account READ account WRITE setAccount NOTIFY accountChanged)
    Q_PROPERTY(QVariantList tabs READ tabsValue CONSTANT)
    Q_PROPERTY(QVariantList chatsModules READ chatsModulesValue CONSTANT)
    Q_PROPERTY(QVariantList discoverModules READ discoverModulesValue CONSTANT)
    Q_PROPERTY(QVariantList meModules READ meModulesValue CONSTANT)
    Q_PROPERTY(int unreadConversations READ unreadConversations NOTIFY unreadConversationsChanged)
    Q_PROPERTY(bool reconnecting READ reconnecting NOTIFY reconnectingChanged)

public:
    struct Tab {
        QString label; // in English; the tab bar shows it translated
        QString symbol;
    };

    explicit KIVRootTabsModel(QObject* parent = nullptr);

    KIVAPI* api() const { return m_api; }
    void setApi(KIVAPI* api);
    QVariant account() const { return m_account; }
    void setAccount(const QVariant& account);
    int unreadConversations() const;
    bool reconnecting() const;

    // The tab bar, in order.
    static const QList<Tab>& tabs();
    // Discover shows the discover, social and create lists joined in that order.
    static QList<KIVModuleSpec> chatsModules();
    static QList<KIVModuleSpec> discoverModules();
    static QList<KIVModuleSpec> meModules();

    // The Me tab's "Sign out", handed to the root.
    Q_INVOKABLE void signOut() { emit signOutRequested(); }

signals:
    void apiChanged();
    void accountChanged();
    void signOutRequested();
    void unreadConversationsChanged();
    void reconnectingChanged();

private:
    static QVariantList tabsValue();
    static QVariantList chatsModulesValue();
    static QVariantList discoverModulesValue();
    static QVariantList meModulesValue();

    QPointer<KIVAPI> m_api;
    QPointer<KIVChatActivity> m_activity;
    QVariant m_account;
};

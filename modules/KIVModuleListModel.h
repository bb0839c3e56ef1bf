#pragma once
// The root screen of a module tab: module rows, the account header on "Me", and sign-out.

#include "client/KIVAPI.h"
#include "modules/KIVModuleSpec.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class KIVModuleListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    // The tab's name in English ("Me" decides the account header); `heading` is what the screen shows.
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString heading READ heading NOTIFY titleChanged)
    Q_PROPERTY(QVariantList modules READ modulesValue WRITE setModulesValue NOTIFY modulesChanged)
    Q_PROPERTY(KIVAPI* api READ api WRITE setApi NOTIFY apiChanged)
    Q_PROPERTY(QVariant account READ account WRITE setAccount NOTIFY accountChanged)
    Q_PROPERTY(bool signOutAvailable READ signOutAvailable WRITE setSignOutAvailable NOTIFY signOutAvailableChanged)
    Q_PROPERTY(bool showsAccountHeader READ showsAccountHeader NOTIFY headerChanged)
    Q_PROPERTY(QString headerName READ headerName NOTIFY headerChanged)
    Q_PROPERTY(QString headerUsername READ headerUsername NOTIFY headerChanged)
    Q_PROPERTY(QString headerKivID READ headerKivID NOTIFY headerChanged)
    Q_PROPERTY(int count READ count NOTIFY modulesChanged)

public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, SubtitleRole, IconRole, AccentRole };

    explicit KIVModuleListModel(QObject* parent = nullptr);
    KIVModuleListModel(QString title, QList<KIVModuleSpec> modules, KIVAPI* api = nullptr,
                       std::optional<KIVAccountDTO> account = std::nullopt, bool signOutAvailable = false,
                       QObject* parent = nullptr);

    const QString& title() const { return m_title; }
    void setTitle(const QString& title);
    // The title in the app's language; a title the app has no translation for is shown as given.
    QString heading() const;
    const QList<KIVModuleSpec>& modules() const { return m_modules; }
    void setModules(QList<KIVModuleSpec> modules);
    QVariantList modulesValue() const;
    void setModulesValue(const QVariantList& modules);
    KIVAPI* api() const { return m_api; }
    void setApi(KIVAPI* api);
    QVariant account() const;
    void setAccount(const QVariant& account);
    bool signOutAvailable() const { return m_signOutAvailable; }
    void setSignOutAvailable(bool available);

    bool showsAccountHeader() const;
    QString headerName() const;
    QString headerUsername() const;
    QString headerKivID() const;
    int count() const { return int(m_modules.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Where a tapped row leads: "chat" for the chat screen, "module" for the module screen.
    Q_INVOKABLE QString destination(int row) const;
    Q_INVOKABLE QVariant module(int row) const;
    // One row's display values by role name, for delegates that index the list themselves.
    Q_INVOKABLE QVariantMap row(int row) const;
    // Hands sign-out to the owner of the list; nothing happens when the list offers none.
    Q_INVOKABLE void signOut();

signals:
    void titleChanged();
    void modulesChanged();
    void apiChanged();
    void accountChanged();
    void signOutAvailableChanged();
    void headerChanged();
    void signOutRequested();

private:
    QString m_title;
    QList<KIVModuleSpec> m_modules;
    QPointer<KIVAPI> m_api;
    std::optional<KIVAccountDTO> m_account;
    bool m_signOutAvailable = false;
};

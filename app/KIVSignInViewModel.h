#pragma once
// The sign-in screen: two fields, the sign-in button and the client's error line.

#include "client/KIVAPI.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class KIVSignInViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KIVAPI* api READ api WRITE setApi NOTIFY apiChanged)
    Q_PROPERTY(QString login READ login WRITE setLogin NOTIFY loginChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool fieldsEnabled READ fieldsEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool canSignIn READ canSignIn NOTIFY stateChanged)
    Q_PROPERTY(QString signInTitle READ signInTitle NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(QUrl recoveryURL READ recoveryURL CONSTANT)

public:
    explicit KIVSignInViewModel(QObject* parent = nullptr);
    explicit KIVSignInViewModel(KIVAPI* api, QObject* parent = nullptr);

    KIVAPI* api() const { return m_api; }
    void setApi(KIVAPI* api);
    const QString& login() const { return m_login; }
    void setLogin(const QString& login);
    const QString& password() const { return m_password; }
    void setPassword(const QString& password);

    bool fieldsEnabled() const;
    // Enabled when no sign-in is in flight and neither field is empty as typed.
    bool canSignIn() const;
    QString signInTitle() const;
    QString errorMessage() const;
    // The web site's account recovery page.
    static QUrl recoveryURL();

    // Signs in with both texts exactly as typed; emits signedIn() on success.
    Q_INVOKABLE void signIn();

signals:
    void apiChanged();
    void loginChanged();
    void passwordChanged();
    void stateChanged();
    void signedIn();

private:
    QCoro::Task<> runSignIn(QPointer<KIVAPI> api, QString login, QString password);

    QPointer<KIVAPI> m_api;
    QString m_login;
    QString m_password;
};

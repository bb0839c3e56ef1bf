#include "app/KIVSignInViewModel.h"

#include "kivconfig.h"

KIVSignInViewModel::KIVSignInViewModel(QObject* parent)
    : QObject(parent)
{
}

KIVSignInViewModel::KIVSignInViewModel(KIVAPI* api, QObject* parent)
    : QObject(parent)
{
    setApi(api);
}

void KIVSignInViewModel::setApi(KIVAPI* api)
{
    if (m_api == api)
        return;
    if (m_api)
        disconnect(m_api, nullptr, this, nullptr);
    m_api = api;
    if (m_api) {
        connect(m_api, &KIVAPI::busyChanged, this, &KIVSignInViewModel::stateChanged);
        connect(m_api, &KIVAPI::errorMessageChanged, this, &KIVSignInViewModel::stateChanged);
    }
    emit apiChanged();
    emit stateChanged();
}

void KIVSignInViewModel::setLogin(const QString& login)
{
    if (m_login == login)
        return;
    m_login = login;
    emit loginChanged();
    emit stateChanged();
}

void KIVSignInViewModel::setPassword(const QString& password)
{
    if (m_password == password)
        return;
    m_password = password;
    emit passwordChanged();
    emit stateChanged();
}

bool KIVSignInViewModel::fieldsEnabled() const
{
    return m_api && !m_api->busy();
}

bool KIVSignInViewModel::canSignIn() const
{
    return fieldsEnabled() && !m_login.isEmpty() && !m_password.isEmpty();
}

QString KIVSignInViewModel::signInTitle() const
{
    return m_api && m_api->busy() ? tr("Signing in…") : tr("Sign in");
}

QString KIVSignInViewModel::errorMessage() const
{
    return m_api ? m_api->errorMessage() : QString();
}

QUrl KIVSignInViewModel::recoveryURL()
{
    return QUrl(QStringLiteral(KIV_WEB_ORIGIN "/auth/recover"));
}

void KIVSignInViewModel::signIn()
{
    if (!m_api)
        return;
    runSignIn(m_api, m_login, m_password);
}

QCoro::Task<> KIVSignInViewModel::runSignIn(QPointer<KIVAPI> api, QString login, QString password)
{
    QPointer<KIVSignInViewModel> self(this);
    // The client refuses a second attempt while one is in flight.
    const bool ok = co_await api->signIn(std::move(login), std::move(password));
    if (!self)
        co_return;
    if (ok)
        emit signedIn();
}

#include "app/KIVSignInView.h"

#include "kivconfig.h"

KIVSignInView::KIVSignInView(QObject* parent)
    : QObject(parent)
{
}

KIVSignInView::KIVSignInView(KIVAPI* api, QObject* parent)
    : QObject(parent)
{
    setApi(api);
}

void KIVSignInView::setApi(KIVAPI* api)
{
    if (m_api == api)
        return;
    if (m_api)
        disconnect(m_api, nullptr, this, nullptr);
    m_api = api;
    if (m_api) {
        connect(m_api, &KIVAPI::busyChanged, this, &KIVSignInView::stateChanged);
        connect(m_api, &KIVAPI::errorMessageChanged, this, &KIVSignInView::stateChanged);
    }
    emit apiChanged();
    emit stateChanged();
}

void KIVSignInView::setLogin(const QString& login)
{
    if (m_login == login)
        return;
    m_login = login;
    emit loginChanged();
    emit stateChanged();
}

void KIVSignInView::setPassword(const QString& password)
{
    if (m_password == password)
        return;
    m_password = password;
    emit passwordChanged();
    emit stateChanged();
}

bool KIVSignInView::fieldsEnabled() const
{
    return m_api && !m_api->busy();
}

bool KIVSignInView::canSignIn() const
{
    return fieldsEnabled() && !m_login.isEmpty() && !m_password.isEmpty();
}

QString KIVSignInView::signInTitle() const
{
    return m_api && m_api->busy() ? tr("Signing in…") : tr("Sign in");
}

QString KIVSignInView::errorMessage() const
{
    return m_api ? m_api->errorMessage() : QString();
}

QUrl KIVSignInView::recoveryURL()
{
    return QUrl(QStringLiteral(KIV_WEB_ORIGIN "/auth/recover"));
}

void KIVSignInView::signIn()
{
    if (!m_api)
        return;
    runSignIn(m_api, m_login, m_password);
}

QCoro::Task<> KIVSignInView::runSignIn(QPointer<KIVAPI> api, QString login, QString password)
{
    QPointer<KIVSignInView> self(this);
    // The client refuses a second attempt while one is in flight.
    const bool ok = co_await api->signIn(std::move(login), std::move(password));
    if (!self)
        co_return;
    if (ok)
        emit signedIn();
}

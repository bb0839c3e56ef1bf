#include "client/KIVAPI.h"
#include "client/KIVOrigin.h"

#include "client/KIVDraftStore.h"
#include "client/KIVEventStream.h"
#include "client/KIVKeychainSession.h"
#include "client/KIVLogging.h"
#include "kivconfig.h"

#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTimer>
#include <stdexcept>

namespace {

QUrl parseBaseURL(const QString& text)
{
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        throw std::invalid_argument("KIV_API_BASE_URL must be an https origin");
    return url;
}

// Status-derived QNetworkReply errors: the server answered, so the status decides. Qt files a 407
// under the proxy errors; with a status on the reply it came from the server itself (a proxy that
// refuses the tunnel leaves no status), so it is one of these as well.
bool isHttpLevelError(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ContentAccessDenied && error != QNetworkReply::ProtocolUnknownError &&
            error != QNetworkReply::ProtocolFailure) ||
        error == QNetworkReply::ProxyAuthenticationRequiredError;
}

// Built outside the coroutine: GCC 12 destroys the copies inside a braced temporary of a
// co_await expression twice, releasing the caller's strings once too often.
KIVSignInBody signInBody(const QString& identifier, const QString& password)
{
    return KIVSignInBody{identifier, password};
}

struct DeleteLater {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

} // namespace

KIVAPI::KIVAPI(QObject* parent)
    : KIVAPI(parseBaseURL(QStringLiteral(KIV_API_BASE_URL)), {},
             std::make_unique<KIVKeychainSession>(QStringLiteral(KIV_KEYCHAIN_SERVICE)), parent)
{
    m_extraCAFile = QStringLiteral(KIV_EXTRA_CA_FILE);
    // The drafts' key lives beside the token, under the same service.
    setDraftStore(std::make_unique<KIVDraftStore>(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
        std::make_unique<KIVKeychainSession>(QStringLiteral(KIV_KEYCHAIN_SERVICE), QStringLiteral("kiv_drafts"))));
}

KIVAPI::KIVAPI(const QUrl& baseURL, const QList<QSslCertificate>& extraCAs, std::unique_ptr<KIVTokenStore> store,
               QObject* parent)
    : QObject(parent)
    , m_baseURL(baseURL)
    , m_store(std::move(store))
    , m_drafts(std::make_unique<KIVDraftStore>())
    , m_network(new QNetworkAccessManager(this))
    , m_extraCAs(extraCAs)
{
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_network->setCookieJar(nullptr);
    m_events = new KIVEventStream(this);
}

KIVAPI::~KIVAPI()
{
    // Finish every exchange now, while the client is whole; waiting coroutines see a cancellation.
    m_destroying = true;
    const auto inFlight = m_inFlight;
    for (QNetworkReply* reply : inFlight)
        reply->abort();
}

void KIVAPI::setDraftStore(std::unique_ptr<KIVDraftStore> drafts)
{
    m_drafts = std::move(drafts);
    if (m_account)
        m_drafts->open(m_account->id);
}

const QSslConfiguration& KIVAPI::sslConfiguration()
{
    // Made when the first exchange needs it: setting up the TLS library is work that a start
    // without a saved session does not need before its first screen.
    if (!m_ssl) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setProtocol(QSsl::TlsV1_2OrLater);
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        // What Qt offers for every request anyway; said here too so that a connection opened
        // ahead of a request (connectToHostEncrypted) is one that request may use.
        ssl.setAllowedNextProtocols({QSslConfiguration::ALPNProtocolHTTP2, QSslConfiguration::NextProtocolHttp1_1});
        QList<QSslCertificate> extraCAs = m_extraCAs;
        if (!m_extraCAFile.isEmpty())
            extraCAs += QSslCertificate::fromPath(m_extraCAFile, QSsl::Pem);
        if (!extraCAs.isEmpty())
            ssl.addCaCertificates(extraCAs);
        m_ssl = std::move(ssl);
    }
    return *m_ssl;
}

QVariant KIVAPI::accountValue() const
{
    return m_account ? QVariant::fromValue(*m_account) : QVariant();
}

QUrl KIVAPI::resolve(const QString& path) const
{
    auto url = kivSameOriginURL(m_baseURL, path);
    if (!url)
        throw KIVURLError(KIVURLError::Code::badURL);
    return *url;
}

QCoro::Task<std::optional<QNetworkRequest>> KIVAPI::authorizedRequest(QUrl url)
{
    QPointer<KIVAPI> self(this);
    QNetworkRequest request(std::move(url));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setSslConfiguration(sslConfiguration());
    // The token is read afresh for every request.
    const std::optional<QString> token = co_await m_store->read();
    if (!alive(self))
        co_return std::nullopt;
    if (token)
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    co_return request;
}

QCoro::Task<QByteArray> KIVAPI::send(QString path, QString method, std::optional<QByteArray> body, std::stop_token stop)
{
    QPointer<KIVAPI> self(this);
    const QByteArray verb = method.toLatin1();
    QUrl url;
    try {
        url = resolve(path);
    } catch (const KIVURLError&) {
        qCWarning(kivNetwork).noquote() << verb << "refused: address outside the server, nothing sent";
        throw;
    }
    const QString logPath = kivLogPath(url);
    std::optional<QNetworkRequest> request = co_await authorizedRequest(std::move(url));
    if (!request || !alive(self) || stop.stop_requested()) {
        qCDebug(kivNetwork).noquote() << verb << logPath << "cancelled before sending";
        throw KIVTransportError::cancellation();
    }
    request->setRawHeader("Content-Type", "application/json");

    // A POST without a body still says so (Content-Length: 0); a GET carries none at all.
    if (!body && verb != "GET" && verb != "HEAD")
        body = QByteArray();
    std::unique_ptr<QNetworkReply, DeleteLater> reply(body ? m_network->sendCustomRequest(*request, verb, *body)
                                                           : m_network->sendCustomRequest(*request, verb));
    m_inFlight.insert(reply.get());
    QElapsedTimer elapsed;
    elapsed.start();
    const Ending ending = co_await finished(reply.get(), m_timeoutMilliseconds, stop);
    if (self)
        self->m_inFlight.remove(reply.get());
    // Method, masked path and outcome only: headers and bodies never reach a log line.
    const QString after = QStringLiteral("after %1 ms").arg(elapsed.elapsed());

    if (ending == Ending::timedOut) {
        qCWarning(kivNetwork).noquote() << verb << logPath << "timed out" << after;
        throw KIVTransportError::timeout();
    }
    if (ending == Ending::cancelled || !alive(self)) {
        qCDebug(kivNetwork).noquote() << verb << logPath << "cancelled" << after;
        throw KIVTransportError::cancellation();
    }
    co_return replyBody(*reply, verb + ' ' + logPath.toUtf8(), after);
}

QCoro::Task<KIVAPI::Ending> KIVAPI::finished(QNetworkReply* reply, int timeoutMilliseconds, std::stop_token stop)
{
    Ending ending = Ending::finished;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, reply, [&ending, reply] {
        ending = Ending::timedOut;
        reply->abort();
    });
    timer.start(timeoutMilliseconds);
    std::stop_callback onStop(stop, [&ending, reply] {
        ending = Ending::cancelled;
        reply->abort();
    });
    co_await reply;
    co_return ending;
}

QByteArray KIVAPI::replyBody(QNetworkReply& reply, const QByteArray& what, const QString& after)
{
    const QNetworkReply::NetworkError error = reply.error();
    const QVariant statusAttribute = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.toInt();
    const bool success = status >= 200 && status < 300;
    // A failed status brings its own Qt error; any error on a 2xx reply (for example a body
    // that could not be unpacked) is a transport failure, never an empty success.
    if (error != QNetworkReply::NoError && (success || !statusAttribute.isValid() || !isHttpLevelError(error))) {
        KIVTransportError failure(error, reply.errorString(), false);
        qCWarning(kivNetwork).noquote() << what << "failed:" << kivLogFailure(failure) << after;
        throw failure;
    }
    if (!statusAttribute.isValid()) {
        qCWarning(kivNetwork).noquote() << what << "failed: not an HTTP reply" << after;
        throw KIVURLError(KIVURLError::Code::badServerResponse);
    }

    QByteArray content = reply.readAll();
    if (!success) {
        qCWarning(kivNetwork).noquote() << what << "answered" << status << after;
        throw KIVServiceError::http(status, kivDecodeFailureCode(content));
    }
    qCDebug(kivNetwork).noquote() << what << "answered" << status << after;
    return content;
}

QCoro::Task<QNetworkReply*> KIVAPI::openStream(QString path, QByteArray lastEventID)
{
    QPointer<KIVAPI> self(this);
    std::optional<QNetworkRequest> request = co_await authorizedRequest(resolve(path));
    if (!request || !alive(self))
        co_return nullptr;
    request->setRawHeader("Accept", "text/event-stream");
    request->setRawHeader("Cache-Control", "no-store");
    if (!lastEventID.isEmpty())
        request->setRawHeader("Last-Event-ID", lastEventID);
    qCDebug(kivNetwork) << "GET" << kivLogPath(request->url()) << "(event stream)";
    co_return m_network->get(*request);
}

QCoro::Task<std::optional<QString>> KIVAPI::token()
{
    co_return co_await m_store->read();
}

QCoro::Task<> KIVAPI::setToken(std::optional<QString> token)
{
    if (token)
        co_await m_store->write(std::move(*token));
    else
        co_await m_store->clear();
}

void KIVAPI::prepareRestore()
{
    runPrepareRestore();
}

QCoro::Task<> KIVAPI::runPrepareRestore()
{
    QPointer<KIVAPI> self(this);
    const bool stored = (co_await m_store->read()).has_value();
    if (!alive(self) || !stored)
        co_return;
    // The same TLS configuration as every request, so the restore's request goes out on this
    // connection once it is verified; nothing is sent on it before.
    qCDebug(kivNetwork) << "connecting to the server ahead of the restore";
    m_network->connectToHostEncrypted(m_baseURL.host(), quint16(m_baseURL.port(443)), sslConfiguration());
}

QCoro::Task<bool> KIVAPI::restoreSession()
{
    QPointer<KIVAPI> self(this);
    setRestoreBlocked(false);
    // An empty stored token counts as stored.
    const bool stored = (co_await token()).has_value();
    if (!alive(self))
        co_return false;
    if (!stored) {
        qCInfo(kivSession) << "restore: no saved session";
        co_return false;
    }
    bool rejected = false;
    QString failure;
    try {
        auto account = co_await request<std::optional<KIVAccountDTO>>(QStringLiteral("/v1/auth/me"),
                                                                      QStringLiteral("GET"));
        if (!alive(self))
            co_return false;
        setAccount(std::move(account));
        // The session is confirmed: an error of an earlier check or attempt no longer applies.
        setErrorMessage(QString());
        qCInfo(kivSession) << "restore: confirmed";
        co_return true;
    } catch (const KIVServiceError& error) {
        // Only a 401 means the token is no longer valid; anything else may pass.
        rejected = error.kind() == KIVServiceError::Kind::http && error.status() == 401;
        failure = kivLogFailure(error);
    } catch (const std::exception& error) {
        failure = kivLogFailure(error);
    }
    if (!alive(self))
        co_return false;
    if (rejected) {
        qCInfo(kivSession) << "restore: rejected (401), forgetting the saved token and the drafts";
        co_await setToken(std::nullopt);
        if (alive(self))
            co_await m_drafts->forget();
        if (alive(self)) {
            setAccount(std::nullopt);
            // The saved session has been checked now: an earlier "could not check" no longer applies.
            setErrorMessage(QString());
        }
        co_return false;
    }
    qCWarning(kivSession).noquote() << "restore: blocked, could not check the saved session:" << failure;
    setRestoreBlocked(true);
    setErrorMessage(tr("Could not check your saved session. Please retry."));
    co_return false;
}

QCoro::Task<bool> KIVAPI::signIn(QString identifier, QString password)
{
    if (m_busy) {
        qCDebug(kivSession) << "sign-in: ignored, one is already under way";
        co_return false;
    }
    QPointer<KIVAPI> self(this);
    qCInfo(kivSession) << "sign-in: started";
    setBusy(true);
    setErrorMessage(QString());
    bool signedIn = false;
    try {
        // Sent exactly as typed: no trimming, no case change.
        auto session = co_await request<KIVSessionDTO>(QStringLiteral("/v1/auth/sign-in"), QStringLiteral("POST"),
                                                       signInBody(identifier, password));
        if (alive(self)) {
            co_await establishSession(std::move(session));
            signedIn = true;
            qCInfo(kivSession) << "sign-in: signed in";
        }
    } catch (const std::exception& error) {
        qCWarning(kivSession).noquote() << "sign-in: failed:" << kivLogFailure(error);
        if (alive(self))
            setErrorMessage(kivDescribe(error));
    }
    if (alive(self))
        setBusy(false);
    co_return signedIn&& alive(self);
}

QCoro::Task<> KIVAPI::establishSession(KIVSessionDTO session)
{
    QPointer<KIVAPI> self(this);
    co_await setToken(session.token);
    if (!alive(self))
        co_return;
    setAccount(std::move(session.account));
    // Signed in (by sign-in or registration): no earlier session error stays on screen.
    setErrorMessage(QString());
}

QCoro::Task<> KIVAPI::signOut()
{
    QPointer<KIVAPI> self(this);
    try {
        co_await request<std::optional<EmptyResponse>>(QStringLiteral("/v1/auth/logout"), QStringLiteral("POST"));
        qCInfo(kivSession) << "sign-out: the server ended the session";
    } catch (const std::exception& error) {
        // Signing out cannot fail from the user's side: every outcome ends the session here.
        qCWarning(kivSession).noquote() << "sign-out: server call failed:" << kivLogFailure(error)
                                        << "- ending the session here anyway";
    }
    if (!alive(self))
        co_return;
    co_await setToken(std::nullopt);
    // The account's drafts go with its session.
    if (alive(self))
        co_await m_drafts->forget();
    if (alive(self)) {
        setAccount(std::nullopt);
        qCInfo(kivSession) << "sign-out: signed out";
    }
}

QCoro::Task<> KIVAPI::forgetSavedSession()
{
    QPointer<KIVAPI> self(this);
    setRestoreBlocked(false);
    qCInfo(kivSession) << "saved session forgotten after a blocked restore";
    co_await setToken(std::nullopt);
}

void KIVAPI::setAccount(std::optional<KIVAccountDTO> account)
{
    m_account = std::move(account);
    // The account's drafts are under way before any screen of it is built.
    if (m_account)
        m_drafts->open(m_account->id);
    emit accountChanged();
}

void KIVAPI::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void KIVAPI::setErrorMessage(const QString& message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void KIVAPI::setRestoreBlocked(bool blocked)
{
    if (m_restoreBlocked == blocked)
        return;
    m_restoreBlocked = blocked;
    emit restoreBlockedChanged();
}

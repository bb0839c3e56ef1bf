#pragma once
// The one service client of the app: session state that screens observe, the session
// operations, the generic request pipeline, and the endpoint operations of every subsystem
// (chat, registration and social define theirs in their own folders).

#include "client/KIVAccountRecords.h"
#include "client/KIVErrors.h"
#include "client/KIVTokenStore.h"
#include "client/KIVWire.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class KIVDraftStore;
class KIVEventStream;
class QNetworkAccessManager;
class QNetworkReply;

struct KIVConversationDTO;
struct KIVMessageDTO;
struct KIVEmailChallenge;
struct KIVEmailVerification;
struct KIVRegisterBody;
struct KIVSocialPost;
struct KIVSocialComment;
enum class KIVSurface;

class KIVAPI : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app root owns the one client.")
    Q_PROPERTY(QVariant account READ accountValue NOTIFY accountChanged)
    Q_PROPERTY(bool hasAccount READ hasAccount NOTIFY accountChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool restoreBlocked READ restoreBlocked NOTIFY restoreBlockedChanged)

public:
    // The app's client: base URL, extra CA and credential store come from the build settings.
    explicit KIVAPI(QObject* parent = nullptr);
    // For tests: another origin, one more trusted CA (PEM), and a given token store.
    KIVAPI(const QUrl& baseURL, const QList<QSslCertificate>& extraCAs, std::unique_ptr<KIVTokenStore> store,
           QObject* parent = nullptr);
    ~KIVAPI() override;

    static constexpr int timeoutMilliseconds = 18000;
    // Fault tests shorten the whole-request time-out; the app always uses the 18 seconds above.
    void setRequestTimeoutForTests(int milliseconds) { m_timeoutMilliseconds = milliseconds; }

    const QUrl& baseURL() const { return m_baseURL; }
    const std::optional<KIVAccountDTO>& account() const { return m_account; }
    QVariant accountValue() const;
    bool hasAccount() const { return m_account.has_value(); }
    bool busy() const { return m_busy; }
    const QString& errorMessage() const { return m_errorMessage; }
    bool restoreBlocked() const { return m_restoreBlocked; }

    // The token accessor: reading reads the store; a text writes it; absent clears it.
    QCoro::Task<std::optional<QString>> token();
    QCoro::Task<> setToken(std::optional<QString> token);

    // Gets a restore ready while the first screen is being built: reads the stored token now and,
    // when there is one, opens the TLS connection to the server. Sends no request and changes no
    // state; restoreSession() then finds both under way or done.
    void prepareRestore();

    // Session operations; they report through their result and the observable properties.
    QCoro::Task<bool> restoreSession();
    QCoro::Task<bool> signIn(QString identifier, QString password);
    QCoro::Task<> signOut();
    // "Sign in with another account" after a blocked restore: forget the saved token, no server call.
    QCoro::Task<> forgetSavedSession();

    // One HTTPS exchange under the configured origin. Reply is any wire record, or
    // std::optional<record> where the literal null is allowed. Fails with KIVServiceError for
    // a non-2xx status, or KIVURLError / KIVTransportError / KIVDecodingError / KIVEncodingError.
    template <class Reply> QCoro::Task<Reply> request(QString path, QString method, std::stop_token stop = {})
    {
        const QByteArray reply = co_await send(std::move(path), std::move(method), std::nullopt, std::move(stop));
        co_return kivDecode<Reply>(reply);
    }
    template <class Reply, class Body>
    QCoro::Task<Reply> request(QString path, QString method, const Body& body, std::stop_token stop = {})
    {
        std::optional<QByteArray> encoded = kivEncode(body);
        const QByteArray reply = co_await send(std::move(path), std::move(method), std::move(encoded), std::move(stop));
        co_return kivDecode<Reply>(reply);
    }

    // The URL a path resolves to, or KIVURLError(badURL) when it leaves the configured origin.
    QUrl resolve(const QString& path) const;

    // A long-lived GET under the configured origin (an event stream): the same address check,
    // TLS configuration and bearer token as every request, but no whole-request time-out. The
    // caller owns the reply and reads it as it arrives.
    QCoro::Task<QNetworkReply*> openStream(QString path, QByteArray lastEventID);
    // The live event stream of this client's session (started and stopped by the app).
    KIVEventStream* events() const { return m_events; }
    // The signed-in account's unsent drafts, kept across restarts (memory only for test clients).
    KIVDraftStore* drafts() const { return m_drafts.get(); }
    // For tests: drafts kept in a given folder with a given key store.
    void setDraftStore(std::unique_ptr<KIVDraftStore> drafts);

    // Chat (chat/).
    QCoro::Task<std::vector<KIVConversationDTO>> conversations(std::stop_token stop = {});
    QCoro::Task<std::vector<KIVMessageDTO>> messages(QString conversationID, std::stop_token stop = {});
    QCoro::Task<KIVMessageDTO> sendMessage(QString conversationID, QString text);
    QCoro::Task<KIVConversationDTO> startChat(QString typedKivID);

    // Registration (registration/). `register` is a C++ keyword, hence registerAccount.
    QCoro::Task<> requireRegistrationReady();
    QCoro::Task<KIVEmailChallenge> requestEmailCode(QString email);
    QCoro::Task<KIVEmailVerification> verifyEmailCode(KIVEmailChallenge challenge, QString email, QString code);
    QCoro::Task<> registerAccount(KIVRegisterBody body);

    // Social (social/).
    QCoro::Task<> requireSocialReady(KIVSurface surface, std::stop_token stop = {});
    QCoro::Task<std::vector<KIVSocialPost>> socialFeed(KIVSurface surface, QString mode, QString query,
                                                       std::stop_token stop = {});
    QCoro::Task<> publish(KIVSurface surface, QString body, QString audience);
    QCoro::Task<> postAction(QString postID, QString action);
    QCoro::Task<std::vector<KIVSocialComment>> comments(QString postID);
    QCoro::Task<KIVSocialComment> reply(QString postID, QString body);

signals:
    void accountChanged();
    void busyChanged();
    void errorMessageChanged();
    void restoreBlockedChanged();

private:
    QCoro::Task<> runPrepareRestore();
    // The pipeline up to the status check: build, await, classify; returns the 2xx reply body.
    QCoro::Task<QByteArray> send(QString path, QString method, std::optional<QByteArray> body, std::stop_token stop);
    // What every request and the event stream carry: no cache, no redirects, our TLS, the token.
    // Empty when the client went away while the token was read.
    QCoro::Task<std::optional<QNetworkRequest>> authorizedRequest(QUrl url);
    enum class Ending { finished, timedOut, cancelled };
    // Waits for the reply; a deadline or a stop aborts it and says so.
    static QCoro::Task<Ending> finished(QNetworkReply* reply, int timeoutMilliseconds, std::stop_token stop);
    // The body of a 2xx reply; any other outcome as the error it stands for. `what` names the
    // request in log lines (method and masked path only).
    static QByteArray replyBody(QNetworkReply& reply, const QByteArray& what, const QString& after);
    // Sign-in and registration end the same way: token first, then the account.
    QCoro::Task<> establishSession(KIVSessionDTO session);
    // False once the client is being destroyed: coroutines resuming then touch nothing.
    static bool alive(const QPointer<KIVAPI>& self) { return self && !self->m_destroying; }

    void setAccount(std::optional<KIVAccountDTO> account);
    void setBusy(bool busy);
    void setErrorMessage(const QString& message);
    void setRestoreBlocked(bool blocked);

    QUrl m_baseURL;
    std::unique_ptr<KIVTokenStore> m_store;
    std::unique_ptr<KIVDraftStore> m_drafts;
    QNetworkAccessManager* m_network = nullptr;
    KIVEventStream* m_events = nullptr;
    // Every request carries the same TLS configuration: kept-alive connections are shared.
    const QSslConfiguration& sslConfiguration();
    QList<QSslCertificate> m_extraCAs;
    QString m_extraCAFile; // the build's extra CA, read with the configuration
    std::optional<QSslConfiguration> m_ssl;
    QSet<QNetworkReply*> m_inFlight;
    bool m_destroying = false;
    int m_timeoutMilliseconds = timeoutMilliseconds;

    std::optional<KIVAccountDTO> m_account;
    bool m_busy = false;
    QString m_errorMessage;
    bool m_restoreBlocked = false;
};

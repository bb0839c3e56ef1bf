#include "registration/KIVRegistrationViewModel.h"

#include "client/KIVLogging.h"
#include "client/KIVScreenTask.h"
#include "kivconfig.h"
#include "registration/KIVEmailAddress.h"
#include "registration/KIVPreferredLanguage.h"
#include "registration/KIVRegistrationDetails.h"

#include <QRegularExpression>
#include <exception>

namespace {

// The code's expiry as an internet date-time (RFC 3339): full date, "T", time with seconds and an
// optional fraction, then "Z" or a numeric offset ("T" and "Z" may be lower case). A date alone, a
// time without zone, a blank for the "T" or a field out of range is no instant at all (an invalid
// QDateTime).
QDateTime parseExpiry(const QString& text)
{
    static const QRegularExpression internetDateTime(
        QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{4})-([0-9]{2})-([0-9]{2})[Tt]"
                                                           "([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\\.([0-9]+))?"
                                                           "(?:([Zz])|([+-])([0-9]{2}):([0-9]{2}))")));
    const QRegularExpressionMatch match = internetDateTime.match(text);
    if (!match.hasMatch())
        return {};
    const auto field = [&match](int index) { return match.capturedView(index).toInt(); };
    const QDate date(field(1), field(2), field(3));
    // Milliseconds from the first three digits of the fraction; further digits are dropped.
    const int milliseconds = match.capturedView(7).left(3).toString().leftJustified(3, QLatin1Char('0')).toInt();
    const QTime time(field(4), field(5), field(6), milliseconds);
    if (!date.isValid() || !time.isValid())
        return {};
    if (match.hasCaptured(8))
        return QDateTime(date, time, Qt::UTC);
    const int offsetHours = field(10);
    const int offsetMinutes = field(11);
    if (offsetHours > 23 || offsetMinutes > 59)
        return {};
    const int sign = match.capturedView(9) == QLatin1String("-") ? -1 : 1;
    return QDateTime(date, time, Qt::OffsetFromUTC, sign * (offsetHours * 3600 + offsetMinutes * 60));
}

// A description followed by more text ends as a sentence: Qt's transport texts have no full stop.
QString asSentence(const QString& description)
{
    static const QString sentenceEnds = QStringLiteral(".!?\u2026");
    if (description.isEmpty() || sentenceEnds.contains(description.back()))
        return description;
    return description + QLatin1Char('.');
}

} // namespace

KIVRegistrationViewModel::KIVRegistrationViewModel(QObject* parent)
    : QObject(parent)
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    // One refresh at each moment the shown number changes, not a free-running tick.
    m_resendTimer.setSingleShot(true);
    m_resendTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_resendTimer, &QTimer::timeout, this, &KIVRegistrationViewModel::refreshResend);
    connect(this, &KIVRegistrationViewModel::workingChanged, this, &KIVRegistrationViewModel::detailsChanged);
    connect(this, &KIVRegistrationViewModel::workingChanged, this,
            &KIVRegistrationViewModel::createAvailabilityChanged);
    connect(this, &KIVRegistrationViewModel::workingChanged, this, &KIVRegistrationViewModel::resendChanged);
    connect(this, &KIVRegistrationViewModel::codeChanged, this, &KIVRegistrationViewModel::createAvailabilityChanged);
    connect(this, &KIVRegistrationViewModel::acceptedChanged, this,
            &KIVRegistrationViewModel::createAvailabilityChanged);
    for (auto changed : {&KIVRegistrationViewModel::nameChanged, &KIVRegistrationViewModel::usernameChanged,
                         &KIVRegistrationViewModel::emailChanged, &KIVRegistrationViewModel::passwordChanged,
                         &KIVRegistrationViewModel::confirmChanged})
        connect(this, changed, this, &KIVRegistrationViewModel::detailsChanged);
}

KIVRegistrationViewModel::~KIVRegistrationViewModel() = default;

void KIVRegistrationViewModel::setApi(KIVAPI* api)
{
    if (m_api == api)
        return;
    m_api = api;
    emit apiChanged();
}

void KIVRegistrationViewModel::setClock(Clock clock)
{
    m_clock = std::move(clock);
    refreshResend();
}

#define KIV_SETTER(Setter, member, signal)                                                                             \
    void KIVRegistrationViewModel::Setter(const QString& value)                                                        \
    {                                                                                                                  \
        if (member == value)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        emit signal();                                                                                                 \
    }
KIV_SETTER(setName, m_name, nameChanged)
KIV_SETTER(setUsername, m_username, usernameChanged)
KIV_SETTER(setEmail, m_email, emailChanged)
KIV_SETTER(setPassword, m_password, passwordChanged)
KIV_SETTER(setConfirm, m_confirm, confirmChanged)
KIV_SETTER(setCode, m_code, codeChanged)
KIV_SETTER(setStatus, m_status, statusChanged)
#undef KIV_SETTER

void KIVRegistrationViewModel::setAccepted(bool value)
{
    if (m_accepted == value)
        return;
    m_accepted = value;
    emit acceptedChanged();
}

void KIVRegistrationViewModel::setWorking(bool value)
{
    if (m_working == value)
        return;
    m_working = value;
    emit workingChanged();
}

void KIVRegistrationViewModel::setChallenge(std::optional<KIVEmailChallenge> challenge)
{
    const bool wasCodeStage = codeStage();
    m_challenge = std::move(challenge);
    // The countdown runs only while the code stage is shown.
    refreshResend();
    if (wasCodeStage != codeStage())
        emit codeStageChanged();
}

bool KIVRegistrationViewModel::validDetails() const
{
    return KIVRegistrationDetails{m_name, m_username, m_email, m_password, m_confirm}.valid();
}

bool KIVRegistrationViewModel::canCreateAccount() const
{
    static const QRegularExpression sixDigits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{6}")));
    return !m_working && m_accepted && sixDigits.match(m_code).hasMatch();
}

QString KIVRegistrationViewModel::resendTitle() const
{
    if (m_resendSeconds == 0)
        return tr("Send a new code");
    //: The resend button while it waits; %n is the number of seconds left.
    return tr("Resend in %ns", nullptr, m_resendSeconds);
}

QUrl KIVRegistrationViewModel::termsURL()
{
    return QUrl(QStringLiteral(KIV_WEB_ORIGIN "/terms"));
}

QUrl KIVRegistrationViewModel::privacyURL()
{
    return QUrl(QStringLiteral(KIV_WEB_ORIGIN "/privacy"));
}

void KIVRegistrationViewModel::refreshResend()
{
    int seconds = 0;
    qint64 untilNextNumber = 0;
    if (m_resendAfter.isValid()) {
        // Whole seconds left, rounded up; nothing left once the moment has passed.
        const qint64 remaining = m_clock().msecsTo(m_resendAfter);
        if (remaining > 0) {
            seconds = int((remaining + 999) / 1000);
            untilNextNumber = remaining - qint64(seconds - 1) * 1000; // 1 to 1000 ms
        }
    }
    // The next refresh is due exactly when the number shown changes, so each number is shown
    // once, for its whole second.
    if (codeStage() && untilNextNumber > 0)
        m_resendTimer.start(int(untilNextNumber));
    else
        m_resendTimer.stop();
    if (seconds == m_resendSeconds)
        return;
    m_resendSeconds = seconds;
    emit resendChanged();
}

bool KIVRegistrationViewModel::challengeStillValid() const
{
    const QDateTime expiry = parseExpiry(m_challenge->expires_at);
    return expiry.isValid() && expiry > m_clock();
}

void KIVRegistrationViewModel::startSendCode()
{
    sendCode();
}

void KIVRegistrationViewModel::startCreateAccount()
{
    createAccount();
}

QCoro::Task<> KIVRegistrationViewModel::sendCode()
{
    if (m_working || !m_api)
        co_return;
    // A failed resend keeps the previous code and stage.
    KIVScreenTask task(this, QStringLiteral("registration: requesting a code failed:"));
    task.describeInto(&KIVRegistrationViewModel::setStatus).busy(&KIVRegistrationViewModel::setWorking);
    qCDebug(kivScreens) << "registration: requesting an email code";
    try {
        KIVEmailChallenge challenge = co_await m_api->requestEmailCode(m_email);
        qCDebug(kivScreens) << "registration: email code sent";
        if (!task.alive())
            co_return;
        setChallenge(std::move(challenge));
        m_verificationToken.clear();
        setCode(QString());
        m_resendAfter = m_clock().addSecs(resendDelaySeconds);
        refreshResend();
        //: %1 is the email address as it was typed.
        setStatus(tr("A verification code was sent to %1.").arg(m_email));
    } catch (...) {
        task.fail();
    }
}

QCoro::Task<> KIVRegistrationViewModel::createAccount()
{
    if (m_working || !m_challenge || !m_api)
        co_return;
    if (!challengeStillValid()) {
        qCDebug(kivScreens) << "registration: the code has expired, nothing sent";
        setStatus(tr("This code has expired. Request a new code."));
        co_return;
    }
    KIVScreenTask task(this, QStringLiteral("registration: creating the account failed:"));
    task.describeInto([this](const QString& reason) {
            //: After the reason an account could not be created (%1, a sentence).
            setStatus(tr("%1 You can request a new code.").arg(asSentence(reason)));
        })
        .busy(&KIVRegistrationViewModel::setWorking);
    try {
        // A code verified by an earlier attempt is not verified again.
        if (m_verificationToken.isEmpty()) {
            qCDebug(kivScreens) << "registration: verifying the code";
            const KIVEmailVerification verification = co_await m_api->verifyEmailCode(*m_challenge, m_email, m_code);
            qCDebug(kivScreens) << "registration: code verified:" << verification.verified;
            if (!task.alive())
                co_return;
            if (!verification.verified || verification.verification_token.isEmpty())
                throw KIVServiceError::unavailable(tr("Email verification was not confirmed."));
            m_verificationToken = verification.verification_token;
        }
        if (!m_api)
            throw KIVTransportError::cancellation();
        qCDebug(kivScreens) << "registration: creating the account";
        co_await m_api->registerAccount(registerBody());
        if (!task.alive())
            co_return;
    } catch (...) {
        task.fail();
        co_return;
    }
    qCDebug(kivScreens) << "registration: account created";
    // The parent may close this screen as it reacts; the task then leaves the busy flag alone.
    emit registered();
}

KIVRegisterBody KIVRegistrationViewModel::registerBody() const
{
    // The display name goes as typed; the address as the server keys it.
    return KIVRegisterBody{m_username, kivNormalizedEmail(m_email), m_password,
                           m_name,     kivPreferredLanguage(),      m_verificationToken};
}

void KIVRegistrationViewModel::changeDetails()
{
    if (m_working)
        return;
    qCDebug(kivScreens) << "registration: back to the details";
    setChallenge(std::nullopt);
    m_verificationToken.clear();
    setCode(QString());
    setAccepted(false);
    setStatus(QString());
}

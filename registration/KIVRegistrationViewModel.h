#pragma once
// The screen that creates a Kiv ID: details, then the emailed code, then the account.

#include "client/KIVAPI.h"
#include "registration/KIVRegistrationRecords.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class KIVRegistrationViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KIVAPI* api READ api WRITE setApi NOTIFY apiChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString confirm READ confirm WRITE setConfirm NOTIFY confirmChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool accepted READ accepted WRITE setAccepted NOTIFY acceptedChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool working READ working NOTIFY workingChanged)
    Q_PROPERTY(bool codeStage READ codeStage NOTIFY codeStageChanged)
    Q_PROPERTY(bool validDetails READ validDetails NOTIFY detailsChanged)
    Q_PROPERTY(bool canSendCode READ canSendCode NOTIFY detailsChanged)
    Q_PROPERTY(bool canCreateAccount READ canCreateAccount NOTIFY createAvailabilityChanged)
    Q_PROPERTY(int resendSeconds READ resendSeconds NOTIFY resendChanged)
    Q_PROPERTY(QString resendTitle READ resendTitle NOTIFY resendChanged)
    Q_PROPERTY(bool canResend READ canResend NOTIFY resendChanged)
    Q_PROPERTY(QUrl termsURL READ termsURL CONSTANT)
    Q_PROPERTY(QUrl privacyURL READ privacyURL CONSTANT)

public:
    using Clock = std::function<QDateTime()>;
    static constexpr int resendDelaySeconds = 60;

    explicit KIVRegistrationViewModel(QObject* parent = nullptr);
    ~KIVRegistrationViewModel() override;

    KIVAPI* api() const { return m_api; }
    void setApi(KIVAPI* api);
    // Tests move time by hand; the screen uses the wall clock.
    void setClock(Clock clock);

    const QString& name() const { return m_name; }
    const QString& username() const { return m_username; }
    const QString& email() const { return m_email; }
    const QString& password() const { return m_password; }
    const QString& confirm() const { return m_confirm; }
    const QString& code() const { return m_code; }
    bool accepted() const { return m_accepted; }
    void setName(const QString& value);
    void setUsername(const QString& value);
    void setEmail(const QString& value);
    void setPassword(const QString& value);
    void setConfirm(const QString& value);
    void setCode(const QString& value);
    void setAccepted(bool value);

    const QString& status() const { return m_status; }
    bool working() const { return m_working; }
    bool codeStage() const { return m_challenge.has_value(); }
    const std::optional<KIVEmailChallenge>& challenge() const { return m_challenge; }
    const QString& verificationToken() const { return m_verificationToken; }

    bool validDetails() const;
    bool canSendCode() const { return !m_working && validDetails(); }
    bool canCreateAccount() const;
    int resendSeconds() const { return m_resendSeconds; }
    QString resendTitle() const;
    bool canResend() const { return !m_working && m_resendSeconds == 0; }
    static QUrl termsURL();
    static QUrl privacyURL();

    // The two button operations; each returns at once while the other (or itself) runs.
    QCoro::Task<> sendCode();
    QCoro::Task<> createAccount();

    // What the buttons call: the operation runs to its end even if the screen goes away.
    Q_INVOKABLE void startSendCode();
    Q_INVOKABLE void startCreateAccount();
    // Back to the details stage with what was typed kept; the resend delay stays.
    Q_INVOKABLE void changeDetails();
    // Re-reads the clock for the resend button; while the code stage is shown it runs again by
    // itself at the moment the number shown changes.
    Q_INVOKABLE void refreshResend();

signals:
    void apiChanged();
    void nameChanged();
    void usernameChanged();
    void emailChanged();
    void passwordChanged();
    void confirmChanged();
    void codeChanged();
    void acceptedChanged();
    void statusChanged();
    void workingChanged();
    void codeStageChanged();
    void detailsChanged();
    void createAvailabilityChanged();
    void resendChanged();
    // The account exists and the client is signed in with it.
    void registered();

private:
    void setStatus(const QString& value);
    void setWorking(bool value);
    void setChallenge(std::optional<KIVEmailChallenge> challenge);
    bool challengeStillValid() const;
    KIVRegisterBody registerBody() const;

    QPointer<KIVAPI> m_api;
    Clock m_clock;
    QTimer m_resendTimer;

    QString m_name;
    QString m_username;
    QString m_email;
    QString m_password;
    QString m_confirm;
    QString m_code;
    std::optional<KIVEmailChallenge> m_challenge;
    QString m_verificationToken;
    QString m_status;
    bool m_working = false;
    bool m_accepted = false;
    QDateTime m_resendAfter;
    int m_resendSeconds = 0;
};

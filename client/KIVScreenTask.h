#pragma once
// One operation a screen starts (a load, a button's work), held as a local of the screen's
// coroutine. It tells whether the screen is still there after an await, keeps the screen's busy
// flag on for as long as the operation runs, and turns a failure into a log line and the text a
// person reads:
//
//     KIVScreenTask task(this, QStringLiteral("chat: sending failed:"));
//     task.busy(&KIVChatViewModel::setSending).describeInto(&KIVChatViewModel::setStatus);
//     try {
//         auto message = co_await m_api->sendMessage(conversationID, text);
//         if (!task.alive())
//             co_return;
//         …
//     } catch (...) {
//         task.fail();
//     }
//
// A screen may be destroyed while its operation is in flight: the coroutine then resumes into a
// screen that is gone. After every await the body asks alive() before it touches the screen, and
// the task itself touches it (status, busy flag) only while alive() holds.

#include "client/KIVErrors.h"
#include "client/KIVLogging.h"

#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <utility>

template <class Owner> class KIVScreenTask {
public:
    // `failureLog` opens the line logged for a failure (the failure's kind follows it); a button's
    // failure is a warning, a load's a debug line.
    KIVScreenTask(Owner* owner, QString failureLog, QtMsgType level = QtWarningMsg)
        : m_owner(owner)
        , m_failureLog(std::move(failureLog))
        , m_level(level)
    {
    }
    KIVScreenTask(const KIVScreenTask&) = delete;
    KIVScreenTask& operator=(const KIVScreenTask&) = delete;

    // The busy flag goes off when the operation ends, if the screen is still there to show it.
    ~KIVScreenTask()
    {
        if (m_busy && alive())
            m_busy(false);
    }

    // Turns the screen's busy flag on now; it goes off when the task ends.
    KIVScreenTask& busy(std::function<void(bool)> setBusy)
    {
        m_busy = std::move(setBusy);
        m_busy(true);
        return *this;
    }
    KIVScreenTask& busy(void (Owner::*setBusy)(bool))
    {
        return busy([owner = m_owner.data(), setBusy](bool on) { (owner->*setBusy)(on); });
    }

    // Where a failure's text goes: only while the screen is alive.
    KIVScreenTask& describeInto(std::function<void(const QString&)> show)
    {
        m_describe = std::move(show);
        return *this;
    }
    KIVScreenTask& describeInto(void (Owner::*show)(const QString&))
    {
        return describeInto([owner = m_owner.data(), show](const QString& text) { (owner->*show)(text); });
    }

    // Where a failure's text goes even when the screen is gone (a callback that guards its own
    // receiver), taken by copy so it outlives the screen.
    KIVScreenTask& reportTo(std::function<void(const QString&)> report)
    {
        m_report = std::move(report);
        return *this;
    }

    // The screen counts as gone as soon as `condition` fails too: while it is being torn down
    // (its destructor cancels loads, which resume inside it) or once its load is superseded.
    // Asked only while the screen object exists.
    KIVScreenTask& onlyWhile(std::function<bool()> condition)
    {
        m_condition = std::move(condition);
        return *this;
    }

    // The screen still exists and still wants this operation's outcome.
    bool alive() const { return m_owner && (!m_condition || m_condition()); }

    // The failure being handled (call it in a catch block): logged, then described to the screen.
    void fail(std::exception_ptr failure = std::current_exception())
    {
        if (m_level == QtDebugMsg)
            qCDebug(kivScreens).noquote() << m_failureLog << kivLogFailure(failure);
        else
            qCWarning(kivScreens).noquote() << m_failureLog << kivLogFailure(failure);
        if (m_report)
            m_report(kivDescribe(failure));
        if (m_describe && alive())
            m_describe(kivDescribe(failure));
    }

private:
    QPointer<Owner> m_owner;
    QString m_failureLog;
    QtMsgType m_level;
    std::function<void(bool)> m_busy;
    std::function<void(const QString&)> m_describe;
    std::function<void(const QString&)> m_report;
    std::function<bool()> m_condition;
};

// A screen's guarded task over real requests: the busy flag and the status line in order, the
// failure's described text, and a screen that goes away while its request is in flight.
#include "KIVTestClient.h"
#include "client/KIVScreenTask.h"

#include <QTest>
#include <stop_token>

namespace {

const QString me = QStringLiteral("/v1/auth/me");
const QByteArray account = R"({"id":"u1","username":"anna","email":"a@kiv.local","kiv_id":"anna",
                               "display_name":"Anna","preferred_language":"en"})";
const QString down = QStringLiteral("This service is temporarily unavailable. Your unsent content is kept here.");

// A screen that writes every change it makes into a journal that outlives it: whatever a gone
// screen is made to do still shows up there (and under AddressSanitizer, as a use after free).
class Screen : public QObject {
    Q_OBJECT
public:
    explicit Screen(QStringList* journal)
        : m_journal(journal)
    {
    }
    // Like the screens that cancel their loads as they go: such a load resumes inside the destructor.
    ~Screen() override
    {
        m_destroying = true;
        m_presence.request_stop();
    }
    std::stop_token presence() const { return m_presence.get_token(); }

    void setBusy(bool busy) { m_journal->append(busy ? QStringLiteral("busy") : QStringLiteral("idle")); }
    void setStatus(const QString& text) { m_journal->append(QStringLiteral("status: ") + text); }

    QCoro::Task<> load(KIVAPI* api, std::stop_token stop)
    {
        KIVScreenTask task(this, QStringLiteral("test: load failed:"), QtDebugMsg);
        task.onlyWhile([this] { return !m_destroying; }).describeInto(&Screen::setStatus).busy(&Screen::setBusy);
        try {
            auto loaded = co_await api->request<KIVAccountDTO>(me, QStringLiteral("GET"), stop);
            if (!task.alive())
                co_return;
            m_journal->append(QStringLiteral("shown: ") + loaded.username);
        } catch (...) {
            task.fail();
        }
    }

    // A card whose failures go to a callback that outlives it.
    QCoro::Task<> loadReporting(KIVAPI* api, std::function<void(const QString&)> report)
    {
        KIVScreenTask task(this, QStringLiteral("test: load failed:"));
        task.reportTo(std::move(report)).busy(&Screen::setBusy);
        try {
            auto loaded = co_await api->request<KIVAccountDTO>(me, QStringLiteral("GET"));
            if (task.alive())
                m_journal->append(QStringLiteral("shown: ") + loaded.username);
        } catch (...) {
            task.fail();
        }
    }

private:
    QStringList* m_journal;
    bool m_destroying = false;
    std::stop_source m_presence;
};

} // namespace

Q_DECLARE_METATYPE(KIVScriptedReply)

class ScreenTaskTest : public QObject {
    Q_OBJECT
private slots:
    void statusAndBusyFlagFollowTheOutcome_data()
    {
        QTest::addColumn<KIVScriptedReply>("reply");
        QTest::addColumn<QStringList>("journal");
        QTest::newRow("success") << KIVScriptedReply{.body = account} << QStringList{"busy", "shown: anna", "idle"};
        QTest::newRow("server failure") << KIVScriptedReply{.status = 500, .body = R"({"error":"boom"})"}
                                        << QStringList{"busy", "status: " + down, "idle"};
        QTest::newRow("session ended")
            << KIVScriptedReply{.status = 401}
            << QStringList{"busy", "status: Sign-in failed or your session has ended. Please sign in again.", "idle"};
        QTest::newRow("unreadable reply")
            << KIVScriptedReply{.body = "not json"}
            << QStringList{"busy", "status: The server's reply could not be read: it is not valid JSON.", "idle"};
    }
    void statusAndBusyFlagFollowTheOutcome()
    {
        QFETCH(KIVScriptedReply, reply);
        QFETCH(QStringList, journal);
        KIVTestServer server;
        server.on("GET", me, reply);
        auto api = kivTestClient(server);
        QStringList written;
        Screen screen(&written);
        kivAwait(screen.load(api.get(), {}));
        QCOMPARE(written, journal);
    }

    void aScreenDestroyedMidRequestIsNotTouched_data()
    {
        QTest::addColumn<KIVScriptedReply>("reply");
        QTest::newRow("success") << KIVScriptedReply{.body = account, .delayMs = 500};
        QTest::newRow("failure") << KIVScriptedReply{.status = 500, .delayMs = 500};
    }
    void aScreenDestroyedMidRequestIsNotTouched()
    {
        QFETCH(KIVScriptedReply, reply);
        KIVTestServer server;
        server.on("GET", me, reply);
        auto api = kivTestClient(server);
        QStringList written;
        auto* screen = new Screen(&written);
        // Not cancelled: the request runs to completion and resumes into a screen that is gone.
        auto running = screen->load(api.get(), {});
        QTRY_COMPARE(server.count("GET", me), 1);
        delete screen;
        kivAwait(std::move(running));
        QCOMPARE(written, QStringList{"busy"});
    }

    void aLoadCancelledByItsScreensDestructorStaysQuiet()
    {
        KIVTestServer server;
        server.on("GET", me, {.neverAnswer = true});
        auto api = kivTestClient(server);
        QStringList written;
        auto* screen = new Screen(&written);
        auto running = screen->load(api.get(), screen->presence());
        QTRY_COMPARE(server.count("GET", me), 1);
        // The cancelled request ends inside the destructor, while the screen object still exists.
        delete screen;
        kivAwait(std::move(running));
        QCOMPARE(written, QStringList{"busy"});
    }

    void aReportOutlivesItsScreen()
    {
        KIVTestServer server;
        server.on("GET", me, {.status = 500, .delayMs = 500});
        auto api = kivTestClient(server);
        QStringList written;
        QStringList reported;
        auto* screen = new Screen(&written);
        auto running = screen->loadReporting(api.get(), [&reported](const QString& text) { reported << text; });
        QTRY_COMPARE(server.count("GET", me), 1);
        delete screen;
        kivAwait(std::move(running));
        QCOMPARE(written, QStringList{"busy"});
        QCOMPARE(reported, QStringList{down});
    }
};

QTEST_MAIN(ScreenTaskTest)
#include "tst_screen_task.moc"

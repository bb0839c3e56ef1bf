// Long lists on screen beside a bare ListView of the same texts in plain Labels, both served the
// same way (the test server holds the reply in every mode):
//   bench_scroll memory chat|feed|bare-chat|bare-feed
//       shows the chat screen on a 10,000-message conversation, the feed screen with 1,000 posts,
//       or the bare list of their texts, and prints "rss-kb N" once the filled list is on screen,
//       and "renderer software|gpu";
//   bench_scroll flick chat|feed <px per frame> <frames per turn>
//       shows the screen and the bare list in two windows and moves each from the top to the
//       bottom by a fixed distance per frame, the two taking turns; prints two lines per turn:
//       "<screen|bare>-wall <milliseconds between consecutive frames…>" and
//       "<screen|bare>-cpu <CPU milliseconds of the process (all threads) for each of them…>".
// Both are drawn by the renderer the app would choose on this machine.

#include "KIVQmlHarness.h"
#include "../BenchFixtures.h"
#include "../app/FirstFrame.h"
#include "KIVTestClient.h"
#include "KIVTestServer.h"
#include "app/KIVSceneBackend.h"
#include "chat/KIVChatRecords.h"
#include "chat/KIVChatViewModel.h"
#include "social/KIVSocialFeedViewModel.h"
#include "social/KIVSocialPostList.h"
#include "social/KIVSocialRecords.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QStringListModel>
#include <QSurfaceFormat>
#include <QTest>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int messageCount = 10000;
constexpr int postCount = 1000;

// The list as the screen shows it, scripted on the test server.
struct Served {
    KIVTestServer server;
    QStringList texts; // each item's text and time, for the bare list

    explicit Served(bool chat)
    {
        if (chat) {
            const QByteArray page = kivBenchMessagePage(messageCount);
            server.on("GET", "/v1/communication/conversations",
                      {.body = R"({"conversations":[{"id":"c1","kind":"direct","title":"Long"}]})"});
            server.on("GET", "/v1/communication/conversations/c1/messages", {.body = page});
            auto reply = kivDecode<KIVMessagesResponse>(page);
            std::reverse(reply.messages.begin(), reply.messages.end());
            for (const KIVMessageDTO& message : reply.messages)
                texts << message.body + QLatin1Char('\n') + message.createdAt;
        } else {
            const QByteArray page = kivBenchFeedPage(postCount);
            server.on("GET", "/v1/social/capabilities", {200, R"({"surfaces":{"kivlive":{"text_posts":true}}})"});
            server.on("GET", "/v1/social/live/feed?mode=latest&q=", {200, page});
            for (const KIVSocialPost& post : kivDecode<KIVSocialFeed>(page).posts)
                texts << post.body + QLatin1Char('\n') + post.createdAt;
        }
    }
};

bool waitFor(const std::function<bool()>& condition, int ms = 60000)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > ms)
            return false;
        QTest::qWait(5);
    }
    return true;
}

// Waits for a frame presented after this call (the list's latest state is on screen).
bool waitForFrame(QQuickWindow* window)
{
    bool presented = false;
    QObject context;
    QObject::connect(window, &QQuickWindow::frameSwapped, &context, [&] { presented = true; });
    window->requestUpdate();
    return waitFor([&] { return presented; }, 10000);
}

// One of the two lists being measured: its window and its ListView.
struct Shown {
    QQuickWindow* window = nullptr;
    QQuickItem* list = nullptr;
};

// The app's screen, filled: the chat screen with the conversation open, or the feed.
Shown showScreen(KIVQmlHarness& harness, KIVAPI* api, bool chat)
{
    const QVariant apiValue = QVariant::fromValue(api);
    QQuickItem* root = chat ? harness.show(QStringLiteral("KIVChatView"), {{QStringLiteral("api"), apiValue}})
                            : harness.show(QStringLiteral("KIVSocialFeedView"),
                                           {{QStringLiteral("api"), apiValue}, {QStringLiteral("surface"), "live"}});
    if (!root)
        return {};
    QObject* model = root->property("model").value<QObject*>();
    const bool filled = chat
        ? waitFor([&] { return int(qobject_cast<KIVChatViewModel*>(model)->messages().size()) == messageCount; })
        : waitFor([&] { return qobject_cast<KIVSocialFeedViewModel*>(model)->postList()->rowCount() == postCount; });
    if (!filled) {
        std::fprintf(stderr, "bench_scroll: the list was not filled\n");
        return {};
    }
    QQuickItem* list = harness.find(chat ? QStringLiteral("messageList") : QStringLiteral("postList"));
    if (!list || !waitForFrame(harness.window()))
        return {};
    return {harness.window(), list};
}

// The bare list in a window of its own.
struct BareWindow {
    QQmlEngine engine;
    QQuickWindow window;
    QStringListModel model;
    std::unique_ptr<QQuickItem> list;

    Shown show(const QStringList& texts, int x)
    {
        model.setStringList(texts);
        window.resize(390, 844);
        window.setPosition(x, 0);
        window.setColor(Qt::white);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/KivBenchScroll/BareList.qml")));
        list.reset(qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{QStringLiteral("texts"), QVariant::fromValue(&model)}})));
        if (!list) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return {};
        }
        list->setParentItem(window.contentItem());
        list->setSize(window.size());
        window.show();
        if (!QTest::qWaitForWindowExposed(&window) || !waitForFrame(&window))
            return {};
        return {&window, list.get()};
    }
};

qint64 processCpuNs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ns = [](const timeval& t) { return t.tv_sec * 1000000000LL + t.tv_usec * 1000LL; };
    return ns(usage.ru_utime) + ns(usage.ru_stime);
}

struct Turn {
    std::vector<double> wallMs; // between consecutive presented frames
    std::vector<double> cpuMs;  // the process's CPU time over the same spans
    bool atEnd = false;
};

// Moves the list down by `step` pixels per frame for `frames` frames, or to its end.
Turn move(const Shown& shown, qreal step, int frames)
{
    Turn turn;
    QQuickItem* list = shown.list;
    const auto bottom = [list] {
        return list->property("originY").toReal() + list->property("contentHeight").toReal() +
            list->property("bottomMargin").toReal() - list->height();
    };
    QElapsedTimer clock;
    clock.start();
    qint64 last = -1;
    qint64 lastCpu = 0;
    int left = frames;
    QEventLoop loop;
    const auto advance = [&] {
        const qreal y = list->property("contentY").toReal();
        const qreal target = std::min(y + step, bottom());
        if (target <= y) {
            turn.atEnd = true;
            loop.quit();
            return;
        }
        list->setProperty("contentY", target);
    };
    QObject context;
    QObject::connect(shown.window, &QQuickWindow::frameSwapped, &context, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 cpu = processCpuNs();
        if (last >= 0) {
            turn.wallMs.push_back((now - last) / 1e6);
            turn.cpuMs.push_back((cpu - lastCpu) / 1e6);
        }
        last = now;
        lastCpu = cpu;
        if (--left < 0) {
            loop.quit();
            return;
        }
        QMetaObject::invokeMethod(&context, advance, Qt::QueuedConnection);
    });
    QMetaObject::invokeMethod(&context, advance, Qt::QueuedConnection);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    return turn;
}

// Waits until the window has stopped drawing (nothing for 150 ms, at most 5 s): a list that has
// just moved goes on drawing for a while as it builds the delegates of its cache buffer, and those
// frames would otherwise fall into the next turn of the other list (the CPU time is the process's).
void waitUntilQuiet(QQuickWindow* window)
{
    QElapsedTimer sinceFrame;
    sinceFrame.start();
    QObject context;
    QObject::connect(window, &QQuickWindow::frameSwapped, &context, [&] { sinceFrame.restart(); });
    waitFor([&] { return sinceFrame.elapsed() >= 150; }, 5000);
}

void printTurn(const char* who, const Turn& turn)
{
    for (const auto& [kind, values] : {std::pair{"wall", &turn.wallMs}, std::pair{"cpu", &turn.cpuMs}}) {
        std::printf("%s-%s", who, kind);
        for (double ms : *values)
            std::printf(" %.3f", ms);
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Frames as fast as they can be made: the time between two is the work of one.
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapInterval(0);
    QSurfaceFormat::setDefaultFormat(format);
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    kivChooseSceneBackend();
    const QByteArray mode = argc > 1 ? argv[1] : "";
    const QByteArray list = argc > 2 ? argv[2] : "";
    const bool bareOnly = list.startsWith("bare-");
    const bool chat = list == "chat" || list == "bare-chat";
    if ((mode != "memory" && mode != "flick") || (!chat && list != "feed" && list != "bare-feed") ||
        (mode == "flick" && bareOnly)) {
        std::fprintf(stderr,
                     "usage: bench_scroll memory chat|feed|bare-chat|bare-feed\n"
                     "       bench_scroll flick chat|feed <px per frame> <frames per turn>\n");
        return 2;
    }

    Served served(chat);
    if (mode == "memory") {
        Shown shown;
        std::unique_ptr<KIVQmlHarness> harness;
        std::unique_ptr<KIVAPI> api;
        BareWindow bare;
        if (bareOnly) {
            shown = bare.show(served.texts, 0);
        } else {
            harness = std::make_unique<KIVQmlHarness>();
            api = kivTestClient(served.server, QStringLiteral("bench"));
            shown = showScreen(*harness, api.get(), chat);
        }
        if (!shown.list)
            return 1;
        QTest::qWait(300);
        std::printf("rss-kb %ld\nrenderer %s\n", kivResidentKilobytes(), kivBenchRenderer());
        return 0;
    }

    const qreal step = argc > 3 ? atof(argv[3]) : 160;
    const int framesPerTurn = argc > 4 ? atoi(argv[4]) : 100;
    KIVQmlHarness harness;
    auto api = kivTestClient(served.server, QStringLiteral("bench"));
    const Shown screen = showScreen(harness, api.get(), chat);
    BareWindow bare;
    const Shown bareShown = bare.show(served.texts, 420);
    if (!screen.list || !bareShown.list)
        return 1;
    // Turn by turn, so that load on the machine falls on both alike. A list that has reached its end
    // is hidden: the bare one, left past its bounds, bounces back and draws on for seconds.
    bool screenDone = false;
    bool bareDone = false;
    while (!screenDone || !bareDone) {
        if (!screenDone) {
            const Turn turn = move(screen, step, framesPerTurn);
            waitUntilQuiet(screen.window);
            printTurn("screen", turn);
            screenDone = turn.atEnd;
            if (screenDone)
                screen.window->hide();
        }
        if (!bareDone) {
            const Turn turn = move(bareShown, step, framesPerTurn);
            waitUntilQuiet(bareShown.window);
            printTurn("bare", turn);
            bareDone = turn.atEnd;
            if (bareDone)
                bareShown.window->hide();
        }
    }
    std::fflush(stdout);
    return 0;
}

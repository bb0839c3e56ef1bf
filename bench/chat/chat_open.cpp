// Opening a long conversation on the chat screen: decode time of the message page, time to
// the first rendered frame of the message list, and the resident memory the screen adds, each
// timed by Google Benchmark.
// Usage: bench_chat_open [benchmark flags] <message count>; prints one line of figures.

#include "../BenchRuns.h"
#include "KIVQmlHarness.h"
#include "../BenchFixtures.h"
#include "KIVTestClient.h"
#include "KIVTestServer.h"
#include "chat/KIVChatRecords.h"
#include "chat/KIVChatViewModel.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <map>

namespace {

// What the benchmarks work on, set up once in main().
struct Conversation {
    int count = 0;
    QByteArray page;
    KIVTestServer* server = nullptr;
    KIVAPI* api = nullptr;
};
Conversation conversation;

// Decoding alone, as the client does it: parse, check every field, reverse.
void BM_Decode(benchmark::State& state)
{
    for (auto _ : state) {
        auto reply = kivDecode<KIVMessagesResponse>(conversation.page);
        std::reverse(reply.messages.begin(), reply.messages.end());
        benchmark::DoNotOptimize(reply.messages.data());
    }
}

// The whole request over TLS: fetch and decode.
void BM_Fetch(benchmark::State& state)
{
    for (auto _ : state) {
        try {
            kivAwait(conversation.api->messages(QStringLiteral("c1")));
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            break;
        }
    }
}

// From the screen's creation to the first frame that shows the filled list. The page is held
// back a moment by the server so that the list fills after the screen is up and its filling can
// be observed; that wait is taken off the figure.
void BM_OpenToFrame(benchmark::State& state)
{
    constexpr int heldBackMs = 250;
    conversation.server->on("GET", "/v1/communication/conversations/c1/messages",
                            {.body = conversation.page, .delayMs = heldBackMs});
    for (auto _ : state) {
        KIVQmlHarness harness;
        harness.engine()->addImportPath(QStringLiteral(":/"));
        // Warm the engine and the style with a throw-away screen so the figures are about the list.
        {
            KIVTestServer empty;
            empty.on("GET", "/v1/communication/conversations", {.body = R"({"conversations":[]})"});
            auto warmApi = kivTestClient(empty, QStringLiteral("bench"));
            KIVQmlHarness warm;
            warm.engine()->addImportPath(QStringLiteral(":/"));
            warm.show(QStringLiteral("KIVChatView"), {{QStringLiteral("api"), QVariant::fromValue(warmApi.get())}});
        }
        QTest::qWait(200);
        const long rssBefore = kivResidentKilobytes();

        QElapsedTimer clock;
        qint64 listFilledAt = -1;
        qint64 framedAt = -1;
        QObject context;
        QObject::connect(harness.window(), &QQuickWindow::frameSwapped, &context, [&] {
            if (listFilledAt >= 0 && framedAt < 0)
                framedAt = clock.nsecsElapsed();
        });
        clock.start();
        QQuickItem* root = harness.show(QStringLiteral("KIVChatView"),
                                        {{QStringLiteral("api"), QVariant::fromValue(conversation.api)}});
        if (!root) {
            state.SkipWithError("the chat screen did not load");
            break;
        }
        auto* view = qobject_cast<KIVChatViewModel*>(root->property("model").value<QObject*>());
        auto filled = [&] {
            if (listFilledAt < 0 && int(view->messages().size()) == conversation.count)
                listFilledAt = clock.nsecsElapsed();
        };
        filled();
        QObject::connect(view->messageList(), &KIVChatMessageList::countChanged, &context, filled);
        QElapsedTimer guard;
        guard.start();
        while ((listFilledAt < 0 || framedAt < 0) && guard.elapsed() < 60000)
            QTest::qWait(5);
        if (framedAt < 0) {
            const std::string why = (listFilledAt < 0 ? "the list was not filled" : "no frame showed the filled list") +
                std::string(" after 60 s (") + std::to_string(view->messages().size()) + " of " +
                std::to_string(conversation.count) + " messages in the list)";
            harness.screenshot(QStringLiteral("bench-chat-failed"));
            state.SkipWithError(why.c_str());
            break;
        }
        QTest::qWait(300);
        const long rssAfter = kivResidentKilobytes();

        int cards = 0;
        const std::function<void(QQuickItem*)> countCards = [&](QQuickItem* item) {
            if (item->objectName().startsWith(QLatin1String("message_")))
                ++cards;
            for (QQuickItem* child : item->childItems())
                countCards(child);
        };
        countCards(harness.window()->contentItem());

        state.SetIterationTime((framedAt / 1e6 - heldBackMs) / 1e3);
        state.counters["filled_to_frame_ms"] = (framedAt - listFilledAt) / 1e6;
        state.counters["rss_added_kib"] = double(rssAfter - rssBefore);
        state.counters["cards_built"] = cards;
    }
}

BENCHMARK(BM_Decode)->Repetitions(7)->ReportAggregatesOnly()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fetch)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly()->UseRealTime()->Unit(
    benchmark::kMillisecond);
// One screen per process, so the memory figure belongs to it alone.
BENCHMARK(BM_OpenToFrame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Keeps every run for the line printed after them, and prints nothing itself.
} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    conversation.count = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    conversation.page = kivBenchMessagePage(conversation.count);

    KIVTestServer server;
    server.on("GET", "/v1/communication/conversations",
              {.body = R"({"conversations":[{"id":"c1","kind":"direct","title":"Long"}]})"});
    server.on("GET", "/v1/communication/conversations/c1/messages", {.body = conversation.page});
    auto api = kivTestClient(server, QStringLiteral("bench"));
    conversation.server = &server;
    conversation.api = api.get();

    KIVBenchRuns runs;
    if (!runs.runAll("bench_chat_open"))
        return 2;

    // messages decode_ms fetch_ms open_to_frame_ms filled_to_frame_ms rss_added_kb cards_built
    std::printf("%d %.2f %.2f %.1f %.1f %.0f %.0f\n", conversation.count, runs.time("BM_Decode"), runs.time("BM_Fetch"),
                runs.time("BM_OpenToFrame"), runs.counter("BM_OpenToFrame", "filled_to_frame_ms"),
                runs.counter("BM_OpenToFrame", "rss_added_kib"), runs.counter("BM_OpenToFrame", "cards_built"));
    return 0;
}

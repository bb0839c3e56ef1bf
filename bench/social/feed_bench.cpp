// A feed of 1,000 posts: decode throughput of the record codec beside nlohmann-json's
// parse-only throughput of the same bytes, the fetch over TLS, and the time until the list is
// on screen, each timed by Google Benchmark.

#include "../BenchRuns.h"
#include "KIVQmlHarness.h"
#include "../BenchFixtures.h"
#include "KIVTestClient.h"
#include "KIVTestServer.h"
#include "social/KIVSocialFeedViewModel.h"
#include "social/KIVSocialPostList.h"
#include "social/KIVSocialRecords.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

namespace {

constexpr int throughputRepetitions = 5;

// What the benchmarks work on, set up once in main().
struct Feed {
    QByteArray bytes;
    KIVAPI* api = nullptr;
};
Feed feed;

void BM_FeedDecode(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(kivDecode<KIVSocialFeed>(feed.bytes).posts.size());
    state.SetBytesProcessed(state.iterations() * feed.bytes.size());
}

template <class Json> void BM_JsonParse(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Json::parse(feed.bytes.begin(), feed.bytes.end()).size());
    state.SetBytesProcessed(state.iterations() * feed.bytes.size());
}

void BM_FeedFetch(benchmark::State& state)
{
    for (auto _ : state) {
        try {
            kivAwait(feed.api->socialFeed(KIVSurface::live, QStringLiteral("latest"), QString()));
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            break;
        }
    }
}

// The screen against the local HTTPS server: from the page's creation to the first frame that
// shows the 1,000 posts, with the way points as counters.
void BM_FeedScreen(benchmark::State& state)
{
    for (auto _ : state) {
        KIVQmlHarness harness;
        QElapsedTimer total;
        qint64 listReadyAt = -1;
        qint64 shownAt = -1;
        total.start();
        // The first frame whose scene was synchronised after the posts arrived (the basic render
        // loop keeps polish, sync, render and swap on this thread, one frame after the other).
        qint64 syncedAt = -1;
        QObject context;
        QObject::connect(harness.window(), &QQuickWindow::beforeSynchronizing, &context, [&] {
            if (listReadyAt >= 0 && syncedAt < 0)
                syncedAt = total.nsecsElapsed();
        });
        QObject::connect(harness.window(), &QQuickWindow::frameSwapped, &context, [&] {
            if (syncedAt >= 0 && shownAt < 0)
                shownAt = total.nsecsElapsed();
        });
        QQuickItem* page = harness.show(QStringLiteral("KIVSocialFeedView"),
                                        {{"api", QVariant::fromValue(feed.api)}, {"surface", "live"}});
        if (!page) {
            state.SkipWithError("the feed screen did not load");
            break;
        }
        const qint64 pageShownAt = total.nsecsElapsed();
        auto* view = qobject_cast<KIVSocialFeedViewModel*>(page->property("model").value<QObject*>());
        QObject::connect(view->postModel(), &QAbstractItemModel::modelReset, &context, [&] {
            if (view->postList()->rowCount() > 0 && listReadyAt < 0)
                listReadyAt = total.nsecsElapsed();
        });
        if (view->postList()->rowCount() > 0 && listReadyAt < 0)
            listReadyAt = total.nsecsElapsed();
        QElapsedTimer waited;
        waited.start();
        while (shownAt < 0 && waited.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (shownAt < 0) {
            state.SkipWithError("no frame showed the posts within 20 s");
            break;
        }
        const QObjectList children = view->postList()->children();
        const int cardsBuilt = int(std::count_if(children.begin(), children.end(), [](QObject* child) {
            return child->inherits("KIVSocialPostViewModel");
        }));
        state.SetIterationTime(shownAt / 1e9);
        state.counters["window_shown_ms"] = pageShownAt / 1e6;
        state.counters["list_ready_ms"] = listReadyAt / 1e6;
        state.counters["cards_built"] = cardsBuilt;
    }
}

void throughput(benchmark::internal::Benchmark* bench)
{
    bench->Repetitions(throughputRepetitions)->ReportAggregatesOnly()->MinTime(0.5);
}
BENCHMARK(BM_FeedDecode)->Apply(throughput);
BENCHMARK_TEMPLATE(BM_JsonParse, nlohmann::json)->Apply(throughput);
BENCHMARK_TEMPLATE(BM_JsonParse, nlohmann::ordered_json)->Apply(throughput);
// The first fetch opens the connection; the second runs on it.
BENCHMARK(BM_FeedFetch)->Name("BM_FeedFetchFirst")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeedFetch)->Name("BM_FeedFetchWarm")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeedScreen)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Keeps every run for the table printed after them, and prints nothing itself.
double megabytesPerSecond(KIVBenchRuns& runs, const std::string& name)
{
    return runs.counter(name, "bytes_per_second") / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    feed.bytes = kivBenchFeedPage(1000);
    KIVTestServer server;
    server.on("GET", "/v1/social/capabilities", {200, "{\"surfaces\":{\"kivlive\":{\"text_posts\":true}}}"});
    server.on("GET", "/v1/social/live/feed?mode=latest&q=", {200, feed.bytes});
    auto api = kivTestClient(server, QStringLiteral("t"));
    feed.api = api.get();

    KIVBenchRuns runs;
    if (!runs.runAll("bench_social_feed"))
        return 1;

    const double codec = megabytesPerSecond(runs, "BM_FeedDecode");
    const double parseOnly = megabytesPerSecond(runs, "BM_JsonParse<nlohmann::json>");
    const double parseOrdered = megabytesPerSecond(runs, "BM_JsonParse<nlohmann::ordered_json>");
    const double shownAt = runs.time("BM_FeedScreen");
    const double listReadyAt = runs.counter("BM_FeedScreen", "list_ready_ms");
    std::printf("%-52s %10s\n", "feed of 1,000 posts", "figure");
    std::printf("%-52s %10.2f\n", "reply size (MB)", feed.bytes.size() / 1e6);
    std::printf("%-52s %10.1f\n", "KIVSocialFeed decode (MB/s)", codec);
    std::printf("%-52s %10.1f\n", "baseline: nlohmann::json parse only (MB/s)", parseOnly);
    std::printf("%-52s %10.1f\n", "baseline: nlohmann::ordered_json parse only (MB/s)", parseOrdered);
    std::printf("%-52s %10.2f\n", "ratio decode / json parse", codec / parseOnly);
    std::printf("%-52s %10.1f\n", "socialFeed over TLS, first / warm (ms)", runs.time("BM_FeedFetchFirst"));
    std::printf("%-52s %10.1f\n", "", runs.time("BM_FeedFetchWarm"));
    std::printf("%-52s %10.1f\n", "screen created -> window shown (ms)",
                runs.counter("BM_FeedScreen", "window_shown_ms"));
    std::printf("%-52s %10.1f\n", "screen created -> 1,000 posts in the list (ms)", listReadyAt);
    std::printf("%-52s %10.1f\n", "screen created -> first frame with posts (ms)", shownAt);
    std::printf("%-52s %10.1f\n", "posts in the list -> first frame showing them (ms)", shownAt - listReadyAt);
    std::printf("%-52s %10.0f\n", "cards built for that frame", runs.counter("BM_FeedScreen", "cards_built"));
    std::printf("@summary|Feed decode, 1,000 posts, MB/s|%.1f|nlohmann::json parse only|%.1f|%.2f\n", codec, parseOnly,
                codec / parseOnly);
    return 0;
}

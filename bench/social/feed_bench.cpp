// A feed of 1,000 posts: decode throughput of the record codec beside nlohmann-json's
// parse-only throughput of the same bytes, and the time until the list is on screen.

#include "KIVQmlHarness.h"
#include "../BenchFixtures.h"
#include "KIVTestClient.h"
#include "KIVTestServer.h"
#include "social/KIVSocialFeedView.h"
#include "social/KIVSocialPostList.h"
#include "social/KIVSocialRecords.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace {

template <class F>
double megabytesPerSecond(const QByteArray& bytes, F&& work)
{
    // Enough rounds for about half a second.
    int rounds = 0;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 500) {
        work();
        ++rounds;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    return double(bytes.size()) * rounds / seconds / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QByteArray bytes = kivBenchFeedPage(1000);

    std::size_t sink = 0;
    const double codec = megabytesPerSecond(bytes, [&] { sink += kivDecode<KIVSocialFeed>(bytes).posts.size(); });
    const double parseOnly = megabytesPerSecond(bytes, [&] { sink += nlohmann::json::parse(bytes.begin(), bytes.end()).size(); });
    const double parseOrdered =
        megabytesPerSecond(bytes, [&] { sink += nlohmann::ordered_json::parse(bytes.begin(), bytes.end()).size(); });

    // The screen against a local HTTPS server: from the page's creation, and from the moment
    // the 1,000 posts are in the list, to the first frame that shows them.
    KIVTestServer server;
    server.on("GET", "/v1/social/capabilities", {200, "{\"surfaces\":{\"kivlive\":{\"text_posts\":true}}}"});
    server.on("GET", "/v1/social/live/feed?mode=latest&q=", {200, bytes});
    auto api = kivTestClient(server, QStringLiteral("t"));
    QElapsedTimer fetch;
    fetch.start();
    kivAwait(api->socialFeed(KIVSurface::live, QStringLiteral("latest"), QString()));
    const double firstFetch = fetch.nsecsElapsed() / 1e6;
    fetch.restart();
    kivAwait(api->socialFeed(KIVSurface::live, QStringLiteral("latest"), QString()));
    const double warmFetch = fetch.nsecsElapsed() / 1e6;

    KIVQmlHarness harness;
    QElapsedTimer total;
    qint64 listReadyAt = -1;
    qint64 shownAt = -1;
    total.start();
    // The first frame whose scene was synchronised after the posts arrived (the basic render
    // loop keeps polish, sync, render and swap on this thread, one frame after the other).
    qint64 syncedAt = -1;
    QObject::connect(harness.window(), &QQuickWindow::beforeSynchronizing, [&] {
        if (listReadyAt >= 0 && syncedAt < 0)
            syncedAt = total.nsecsElapsed();
    });
    QObject::connect(harness.window(), &QQuickWindow::frameSwapped, [&] {
        if (syncedAt >= 0 && shownAt < 0)
            shownAt = total.nsecsElapsed();
    });
    QQuickItem* page = harness.show(QStringLiteral("KIVSocialFeedView"),
                                    {{"api", QVariant::fromValue(api.get())}, {"surface", "live"}});
    if (!page)
        return 1;
    const qint64 pageShownAt = total.nsecsElapsed();
    auto* view = qobject_cast<KIVSocialFeedView*>(page->property("model").value<QObject*>());
    QObject::connect(view->postModel(), &QAbstractItemModel::modelReset, [&] {
        if (view->postList()->rowCount() > 0 && listReadyAt < 0)
            listReadyAt = total.nsecsElapsed();
    });
    if (view->postList()->rowCount() > 0 && listReadyAt < 0)
        listReadyAt = total.nsecsElapsed();
    QElapsedTimer waited;
    waited.start();
    while (shownAt < 0 && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (shownAt < 0)
        return 1;
    const QObjectList children = view->postList()->children();
    const int cardsBuilt = int(std::count_if(children.begin(), children.end(),
                                             [](QObject* child) { return child->inherits("KIVSocialPostView"); }));

    std::printf("%-52s %10s\n", "feed of 1,000 posts", "figure");
    std::printf("%-52s %10.2f\n", "reply size (MB)", bytes.size() / 1e6);
    std::printf("%-52s %10.1f\n", "KIVSocialFeed decode (MB/s)", codec);
    std::printf("%-52s %10.1f\n", "baseline: nlohmann::json parse only (MB/s)", parseOnly);
    std::printf("%-52s %10.1f\n", "baseline: nlohmann::ordered_json parse only (MB/s)", parseOrdered);
    std::printf("%-52s %10.2f\n", "ratio decode / json parse", codec / parseOnly);
    std::printf("%-52s %10.1f\n", "socialFeed over TLS, first / warm (ms)", firstFetch);
    std::printf("%-52s %10.1f\n", "", warmFetch);
    std::printf("%-52s %10.1f\n", "screen created -> window shown (ms)", pageShownAt / 1e6);
    std::printf("%-52s %10.1f\n", "screen created -> 1,000 posts in the list (ms)", listReadyAt / 1e6);
    std::printf("%-52s %10.1f\n", "screen created -> first frame with posts (ms)", shownAt / 1e6);
    std::printf("%-52s %10.1f\n", "posts in the list -> first frame showing them (ms)", (shownAt - listReadyAt) / 1e6);
    std::printf("%-52s %10d\n", "cards built for that frame", cardsBuilt);
    std::printf("@summary|Feed decode, 1,000 posts, MB/s|%.1f|nlohmann::json parse only|%.1f|%.2f\n", codec, parseOnly,
                codec / parseOnly);
    return sink == 0 ? 1 : 0;
}

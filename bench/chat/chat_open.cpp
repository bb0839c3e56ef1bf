// Opening a long conversation on the chat screen: decode time of the message page, time to
// the first rendered frame of the message list, and the resident memory the screen adds.
// Usage: bench_chat_open <message count>; prints one line of figures.

#include "KIVQmlHarness.h"
#include "../BenchFixtures.h"
#include "KIVTestClient.h"
#include "KIVTestServer.h"
#include "chat/KIVChatRecords.h"
#include "chat/KIVChatView.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {
double medianMs(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const QByteArray page = kivBenchMessagePage(count);

    // Decoding alone, as the client does it: parse, check every field, reverse.
    std::vector<double> decodeSamples;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer timer;
        timer.start();
        auto reply = kivDecode<KIVMessagesResponse>(page);
        std::reverse(reply.messages.begin(), reply.messages.end());
        decodeSamples.push_back(timer.nsecsElapsed() / 1e6);
    }

    KIVTestServer server;
    server.on("GET", "/v1/communication/conversations", {.body = R"({"conversations":[{"id":"c1","kind":"direct","title":"Long"}]})"});
    server.on("GET", "/v1/communication/conversations/c1/messages", {.body = page});
    auto api = kivTestClient(server, QStringLiteral("bench"));

    // The whole request over TLS: fetch and decode.
    std::vector<double> fetchSamples;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        kivAwait(api->messages(QStringLiteral("c1")));
        fetchSamples.push_back(timer.nsecsElapsed() / 1e6);
    }

    // On screen, the page is held back a moment by the server so that the list fills after the
    // screen is up and its filling can be observed; that wait is taken off the open figure.
    constexpr int heldBackMs = 250;
    server.on("GET", "/v1/communication/conversations/c1/messages", {.body = page, .delayMs = heldBackMs});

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
    QQuickItem* root = harness.show(QStringLiteral("KIVChatView"), {{QStringLiteral("api"), QVariant::fromValue(api.get())}});
    if (!root)
        return 1;
    auto* view = qobject_cast<KIVChatView*>(root->property("model").value<QObject*>());
    auto filled = [&] {
        if (listFilledAt < 0 && int(view->messages().size()) == count)
            listFilledAt = clock.nsecsElapsed();
    };
    filled();
    QObject::connect(view->messageList(), &KIVChatMessageList::countChanged, &context, filled);
    QElapsedTimer guard;
    guard.start();
    while ((listFilledAt < 0 || framedAt < 0) && guard.elapsed() < 60000)
        QTest::qWait(5);
    if (framedAt < 0) {
        std::fprintf(stderr, "bench_chat_open: %s after 60 s (%d of %d messages in the list)\n",
                     listFilledAt < 0 ? "the list was not filled" : "no frame showed the filled list",
                     int(view->messages().size()), count);
        harness.screenshot(QStringLiteral("bench-chat-failed"));
        return 2;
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

    // messages decode_ms fetch_ms open_to_frame_ms filled_to_frame_ms rss_added_kb cards_built
    std::printf("%d %.2f %.2f %.1f %.1f %ld %d\n", count, medianMs(decodeSamples), medianMs(fetchSamples),
                framedAt / 1e6 - heldBackMs, (framedAt - listFilledAt) / 1e6, rssAfter - rssBefore, cards);
    return 0;
}

// What the client's pipeline adds to one HTTPS exchange: the same GET of the same endpoint
// on a keep-alive connection, through KIVAPI::request and through a bare QNetworkAccessManager.
#include "KIVTestClient.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <algorithm>
#include <cstdio>

namespace {
const QString path = QStringLiteral("/v1/auth/me");
const QByteArray account = R"({"id":"u1","username":"anna","email":"a@kiv.local","kiv_id":"anna",
                               "display_name":"Anna","preferred_language":"en"})";
constexpr int rounds = 400;

struct Figures {
    double medianMicros;
    double p99Micros;
};

Figures summarize(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

QCoro::Task<Figures> throughClient(KIVAPI& api)
{
    std::vector<double> samples;
    for (int i = 0; i < rounds + 20; ++i) {
        QElapsedTimer clock;
        clock.start();
        co_await api.request<KIVAccountDTO>(path, QStringLiteral("GET"));
        if (i >= 20)
            samples.push_back(clock.nsecsElapsed() / 1000.0);
    }
    co_return summarize(std::move(samples));
}

QCoro::Task<Figures> throughBareManager(const QUrl& base)
{
    QNetworkAccessManager manager;
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(kivTestCA());
    std::vector<double> samples;
    for (int i = 0; i < rounds + 20; ++i) {
        QElapsedTimer clock;
        clock.start();
        QNetworkRequest request(base.resolved(QUrl(path)));
        request.setSslConfiguration(ssl);
        std::unique_ptr<QNetworkReply> reply(manager.get(request));
        co_await reply.get();
        reply->readAll();
        if (i >= 20)
            samples.push_back(clock.nsecsElapsed() / 1000.0);
    }
    co_return summarize(std::move(samples));
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    KIVTestServer server;
    server.on("GET", path, {200, account});
    auto api = kivTestClient(server, QStringLiteral("bench-token"));
    const Figures bare = kivAwait(throughBareManager(server.baseURL()), 120000);
    const Figures client = kivAwait(throughClient(*api), 120000);
    std::printf("| request (%d rounds, keep-alive, TLS) | median µs | p99 µs | baseline median µs | ratio |\n", rounds);
    std::printf("|---|---|---|---|---|\n");
    std::printf("| KIVAPI.request vs bare QNetworkAccessManager GET | %.0f | %.0f | %.0f | %.2f |\n", client.medianMicros,
                client.p99Micros, bare.medianMicros, client.medianMicros / bare.medianMicros);
    // One row for the report's summary table (scripts/bench).
    std::printf("@summary|Request through KIVAPI, median µs|%.0f|bare QNetworkAccessManager GET|%.0f|%.2f\n",
                client.medianMicros, bare.medianMicros, client.medianMicros / bare.medianMicros);
    return 0;
}

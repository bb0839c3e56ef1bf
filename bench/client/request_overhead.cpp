// What the client's pipeline adds to one HTTPS exchange: the same GET of the same endpoint
// on a keep-alive connection, through KIVAPI::request and through a bare QNetworkAccessManager.
// Each repetition is one request, so Google Benchmark's median and p99 are those of single requests.
#include "../BenchRuns.h"
#include "KIVTestClient.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <algorithm>
#include <cstdio>
#include <map>

namespace {
const QString path = QStringLiteral("/v1/auth/me");
const QByteArray account = R"({"id":"u1","username":"anna","email":"a@kiv.local","kiv_id":"anna",
                               "display_name":"Anna","preferred_language":"en"})";
constexpr int rounds = 400;
constexpr int warmUpRounds = 20;

// The two paths under test, shared by the benchmarks so the connection stays alive between them.
struct Paths {
    KIVAPI* api = nullptr;
    QNetworkAccessManager* manager = nullptr;
    QNetworkRequest bareRequest;
};
Paths paths;

QCoro::Task<void> bareGet()
{
    std::unique_ptr<QNetworkReply> reply(paths.manager->get(paths.bareRequest));
    co_await reply.get();
    reply->readAll();
}

QCoro::Task<void> clientGet()
{
    co_await paths.api->request<KIVAccountDTO>(path, QStringLiteral("GET"));
}

template <class Get> void timeRequest(benchmark::State& state, Get get)
{
    for (auto _ : state) {
        try {
            kivAwait(get(), 30000);
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            break;
        }
    }
}

void BM_ClientRequest(benchmark::State& state)
{
    timeRequest(state, clientGet);
}
void BM_BareRequest(benchmark::State& state)
{
    timeRequest(state, bareGet);
}

double p99(const std::vector<double>& samples)
{
    std::vector<double> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() * 99 / 100];
}

void perRequest(benchmark::internal::Benchmark* bench)
{
    bench->Iterations(1)
        ->Repetitions(rounds)
        ->ComputeStatistics("p99", p99)
        ->ReportAggregatesOnly()
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_BareRequest)->Apply(perRequest);
BENCHMARK(BM_ClientRequest)->Apply(perRequest);

// Keeps every run for the table printed after them, and prints nothing itself.
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    KIVTestServer server;
    server.on("GET", path, {200, account});
    auto api = kivTestClient(server, QStringLiteral("bench-token"));
    QNetworkAccessManager manager;
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(kivTestCA());
    paths = {api.get(), &manager, QNetworkRequest(server.baseURL().resolved(QUrl(path)))};
    paths.bareRequest.setSslConfiguration(ssl);
    // Open both connections and warm both paths before anything is timed.
    for (int i = 0; i < warmUpRounds; ++i) {
        kivAwait(bareGet());
        kivAwait(clientGet());
    }

    KIVBenchRuns collector;
    if (!collector.runAll("bench_request_overhead"))
        return 1;
    const double client = collector.time("BM_ClientRequest");
    const double clientP99 = collector.time("BM_ClientRequest", "p99");
    const double bare = collector.time("BM_BareRequest");
    std::printf("| request (%d rounds, keep-alive, TLS) | median µs | p99 µs | baseline median µs | ratio |\n", rounds);
    std::printf("|---|---|---|---|---|\n");
    std::printf("| KIVAPI.request vs bare QNetworkAccessManager GET | %.0f | %.0f | %.0f | %.2f |\n", client, clientP99,
                bare, client / bare);
    // One row for the report's summary table (scripts/bench).
    std::printf("@summary|Request through KIVAPI, median µs|%.0f|bare QNetworkAccessManager GET|%.0f|%.2f\n", client,
                bare, client / bare);
    return 0;
}

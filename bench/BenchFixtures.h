#pragma once
// What several benchmarks share: the wire pages of a long conversation and a long feed, as kivd
// sends them, and the resident memory of the process.

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>

// A conversation of `count` messages, newest first.
inline QByteArray kivBenchMessagePage(int count)
{
    QByteArray body = "{\"messages\":[";
    for (int i = count; i >= 1; --i) {
        body += QStringLiteral(R"({"id":"m%1","conversation_id":"c1","sender_user_id":"u%2","kind":"text",)"
                               R"("body":"Message number %1 of a long conversation, with a little text in it.",)"
                               R"("created_at":"2026-03-14T09:%3:00Z"})")
                    .arg(i)
                    .arg(i % 2)
                    .arg(i % 60, 2, 10, QLatin1Char('0'))
                    .toUtf8();
        if (i > 1)
            body += ',';
    }
    return body + "],\"next_before_id\":\"m0\"}";
}

// A KivLive feed of `count` posts with bodies of varying length.
inline QByteArray kivBenchFeedPage(int count)
{
    nlohmann::ordered_json posts = nlohmann::ordered_json::array();
    for (int i = 0; i < count; ++i) {
        std::string body = "Post " + std::to_string(i) + ": a walk by the river, coffee with friends — Grüße aus Kiv! ";
        body += std::string(std::size_t(60 + (i * 37) % 200), 'x');
        posts.push_back({{"id", "p" + std::to_string(i)},
                         {"surface", "kivlive"},
                         {"author_user_id", "u" + std::to_string(i % 50)},
                         {"body", body},
                         {"audience", i % 3 ? "public" : "close_friends"},
                         {"created_at", "2026-03-01T09:30:00Z"},
                         {"like_count", i * 3},
                         {"comment_count", i % 7},
                         {"liked", i % 2 == 0},
                         {"saved", i % 5 == 0}});
    }
    const nlohmann::ordered_json feed = {{"surface", "kivlive"}, {"posts", posts}};
    return QByteArray::fromStdString(feed.dump());
}

inline long kivResidentKilobytes()
{
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        long size = 0;
        if (std::fscanf(statm, "%ld %ld", &size, &pages) != 2)
            pages = 0;
        std::fclose(statm);
    }
    return pages * (sysconf(_SC_PAGESIZE) / 1024);
}

// The social journey against the reference server kivd: sign in, publish on each surface,
// like, save, reply, search (reserved and non-ASCII characters included) and switch modes.

#include "KIVTestClient.h"
#include "KIVEndToEndServer.h"
#include "social/KIVSocialFeedViewModel.h"
#include "social/KIVSocialPostList.h"
#include "social/KIVSocialPostViewModel.h"

#include <QtTest>

namespace {

QStringList bodies(const KIVSocialFeedViewModel& view)
{
    QStringList list;
    for (const auto& post : view.posts())
        list << post.body;
    return list;
}

int indexOf(const KIVSocialFeedViewModel& view, const QString& body)
{
    for (std::size_t i = 0; i < view.posts().size(); ++i) {
        if (view.posts()[i].body == body)
            return int(i);
    }
    return -1;
}

} // namespace

class TestSocialEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void publishLikeSaveReplySearch()
    {
        KIVEndToEndServer kivd;
        KIV_START_KIVD(kivd);
        auto api = kivTestClient(kivd.url(), std::make_unique<KIVMemoryTokenStore>());
        QVERIFY2(kivAwait(api->signIn(kivDemoLogin, kivDemoPassword)), qPrintable(api->errorMessage()));

        const QStringList searches{QStringLiteral("c++"), QStringLiteral("a&b=c"), QStringLiteral("#tag"),
                                   QStringLiteral("Grüße")};
        for (KIVSurface surface : kivAllSurfaces()) {
            KIVSocialFeedViewModel view(api.get(), surface);
            view.appear();
            QTRY_VERIFY_WITH_TIMEOUT(!view.loading(), 10000);
            QVERIFY2(view.available(), qPrintable(view.status()));

            // Publish: the post shows after the reload. The reserved characters are part of the posts.
            const QStringList texts{QStringLiteral("Learning c++ on ") + kivSurfaceTitle(surface),
                                    QStringLiteral("Rule a&b=c holds"), QStringLiteral("Now trending #tag"),
                                    QStringLiteral("Viele Grüße aus Kiv")};
            for (const QString& text : texts) {
                view.setDraft(QStringLiteral("  ") + text + QStringLiteral("\n"));
                view.setAudience(QStringLiteral("friends"));
                QVERIFY(view.canPublish());
                kivAwait(view.publish());
                QVERIFY2(view.status().isEmpty(), qPrintable(view.status()));
                QCOMPARE(view.draft(), QString());
                QTRY_VERIFY_WITH_TIMEOUT(!view.loading(), 10000);
                QVERIFY2(bodies(view).contains(text), qPrintable(bodies(view).join(" | ")));
            }

            // Like, then save: each reloads the feed with the server's new counts and flags.
            int row = indexOf(view, texts[0]);
            const qint64 likes = view.posts()[row].likeCount;
            kivAwait(view.postList()->card(row)->action(QStringLiteral("like")));
            QTRY_VERIFY_WITH_TIMEOUT(!view.loading(), 10000);
            row = indexOf(view, texts[0]);
            QVERIFY(view.posts()[row].liked);
            QCOMPARE(view.posts()[row].likeCount, likes + 1);
            QCOMPARE(view.postList()->card(row)->likeSymbol(), QStringLiteral("heart.fill"));
            view.postList()->card(row)->tapSave();
            QTRY_COMPARE_WITH_TIMEOUT(view.refresh(), 6, 10000);
            QTRY_VERIFY_WITH_TIMEOUT(!view.loading(), 10000);
            row = indexOf(view, texts[0]);
            QVERIFY(view.posts()[row].saved);

            // Reply: appended as the last row, sent as typed; the count waits for the next reload.
            KIVSocialPostViewModel* card = view.postList()->card(row);
            kivAwait(card->loadReplies());
            QVERIFY(card->repliesOpen());
            const int before = card->replies().size();
            card->setDraft(QStringLiteral("Great point"));
            kivAwait(card->reply());
            QCOMPARE(card->replies().size(), before + 1);
            QCOMPARE(card->replies().last().toMap().value("body").toString(), QStringLiteral("Great point"));
            QVERIFY2(view.status().isEmpty(), qPrintable(view.status()));

            // Search: each text with reserved or non-ASCII characters finds its own post only.
            for (int i = 0; i < searches.size(); ++i) {
                view.setQuery(searches[i]);
                view.commitSearch();
                QTRY_VERIFY_WITH_TIMEOUT(!view.loading(), 10000);
                QVERIFY2(view.status().isEmpty(), qPrintable(view.status()));
                QVERIFY2(bodies(view).contains(texts[i]), qPrintable(searches[i] + ": " + bodies(view).join(" | ")));
                for (int j = 0; j < texts.size(); ++j) {
                    if (j != i)
                        QVERIFY2(!bodies(view).contains(texts[j]), qPrintable(searches[i] + " also found " + texts[j]));
                }
            }

            // Modes: saved holds the saved post; following loads without error.
            view.setQuery(QString());
            view.commitSearch();
            view.setMode(QStringLiteral("saved"));
            QTRY_VERIFY_WITH_TIMEOUT(!view.loading(), 10000);
            QVERIFY2(view.available(), qPrintable(view.status()));
            QVERIFY(bodies(view).contains(texts[0]));
            QVERIFY(!bodies(view).contains(texts[1]));
            view.setMode(QStringLiteral("following"));
            QTRY_VERIFY_WITH_TIMEOUT(!view.loading(), 10000);
            QVERIFY2(view.available(), qPrintable(view.status()));
        }

        // Surfaces are separate: the KivPlus post never shows on KivLive.
        KIVSocialFeedViewModel live(api.get(), KIVSurface::live);
        live.appear();
        QTRY_VERIFY_WITH_TIMEOUT(!live.loading(), 10000);
        QVERIFY(!bodies(live).contains(QStringLiteral("Learning c++ on KivPlus")));
        QVERIFY(bodies(live).contains(QStringLiteral("Learning c++ on KivLive")));
    }
};

QTEST_GUILESS_MAIN(TestSocialEndToEnd)
#include "tst_social_e2e.moc"

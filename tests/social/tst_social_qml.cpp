// Both feed screens loaded from the QML module in a real window, with screenshots.

#include "KIVQmlHarness.h"
#include "KIVTestClient.h"
#include "KIVTestServer.h"
#include "SocialFixtures.h"
#include "social/KIVSocialFeedViewModel.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QTest>

using namespace socialfixture;

// Drives the feed screen the way a user does and checks what is shown together with what the
// server received. A test registers its replies before it shows the view, because showing it
// starts the load, and then finds items by objectName or visible text. Loading and sending finish
// later, so their effects are awaited with the QTRY macros, while plain checks follow once a load
// is known to be over. Server, client and harness are declared in that order so that the window is
// destroyed before the client whose raw pointer it was given, and the client before its server.
class TestSocialQml : public QObject {
    Q_OBJECT

    static KIVSocialFeedViewModel* model(KIVQmlHarness& harness)
    {
        // Gives null if the root has no model property or it holds another type.
        return qobject_cast<KIVSocialFeedViewModel*>(harness.root()->property("model").value<QObject*>());
    }

    // Without an accessible node it returns NoRole and an empty name, so a comparison fails with
    // readable values instead of following a null pointer.
    static std::pair<QAccessible::Role, QString> accessible(QQuickItem* item)
    {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(item);
        return node ? std::pair(node->role(), node->text(QAccessible::Name))
                    : std::pair(QAccessible::NoRole, QString());
    }

    // The post cards the list shows now (a card the list keeps aside for later bears no name).
    static QList<QQuickItem*> shownCards(QQuickItem* list)
    {
        QList<QQuickItem*> cards;
        // The list view places its cards under contentItem, which can hold other items as well, so
        // the name prefix picks out the cards.
        for (QQuickItem* each : list->property("contentItem").value<QQuickItem*>()->childItems()) {
            if (each->objectName().startsWith(QStringLiteral("post_")) && kivShown(each))
                cards << each;
        }
        return cards;
    }

private slots:
    // Follows one page from its empty state through a typed draft to being hidden and shown again.
    void emptyPlusFeedAndComposer()
    {
        KIVTestServer server;
        server.on("GET", capabilitiesPath, {200, bothReady});
        server.on("GET", feedPath("plus"), {200, feed("kivplus")});
        auto api = kivTestClient(server, QStringLiteral("t"));
        KIVQmlHarness harness;
        QVERIFY(harness.show("KIVSocialFeedView", {{"api", QVariant::fromValue(api.get())}, {"surface", "plus"}}));
        // This text marks the end of the load, so the snapshot of texts below is taken from a
        // finished page.
        QTRY_VERIFY(harness.findText("No posts in this feed yet."));
        const QStringList texts = harness.visibleTexts();
        for (const char* text :
             {"KivPlus", "Ideas and conversations", "One Kiv ID. Separate KivLive and KivPlus feeds.", "Search", "Feed",
              "Latest", "Following", "Saved", "Share a post", "0/280", "Audience", "Public", "Publish",
              "Reposts, quotes, polls and multi-post threads are not available yet."})
            QVERIFY2(texts.contains(QString::fromUtf8(text)), text);
        // With an empty draft there is nothing to publish, but the feed can still be refreshed.
        QVERIFY(!harness.find("publishButton")->isEnabled());
        QVERIFY(harness.find("refreshFeedButton")->isEnabled());
        harness.screenshot("social_plus_empty");

        harness.type(harness.find("composer"), "Hello");
        // "Hello" is 5 of the 280 allowed on plus.
        QTRY_COMPARE(harness.find("counter")->property("text").toString(), QStringLiteral("5/280"));
        QVERIFY(harness.find("publishButton")->isEnabled());

        // Hidden: the page stops its load; shown again: it loads again.
        const int loads = server.count("GET", feedPath("plus"));
        harness.root()->setVisible(false);
        // Lets the hiding take effect before the page is shown again; otherwise the two changes
        // could pass as none.
        harness.settle(50);
        harness.root()->setVisible(true);
        // Counted from the loads so far, so only the one new load matters and not how many came
        // before.
        QTRY_COMPARE(server.count("GET", feedPath("plus")), loads + 1);
        // The new load replaces the posts but must leave the unsent draft alone.
        QCOMPARE(model(harness)->draft(), QStringLiteral("Hello"));
    }

    // Opens the replies of one post, answers it, and checks that the new comment appears and the
    // field is emptied.
    void liveFeedWithPostsAndReplies()
    {
        KIVTestServer server;
        server.on("GET", capabilitiesPath, {200, bothReady});
        server.on(
            "GET", feedPath("live"),
            {200,
             feed("kivlive",
                  {post("p1", "kivlive", "Morning run along the river. Who else is out today?", "public", 4, 1, false,
                        false),
                   post("p2", "kivlive", "Saved this recipe for the weekend.", "close_friends", 12, 0, true, true)})});
        server.on("GET", "/v1/social/posts/p1/comments",
                  {200, "{\"comments\":[{\"id\":\"c1\",\"user_id\":\"u2\",\"body\":\"Me! Lovely weather.\"}]}"});
        server.on("POST", "/v1/social/posts/p1/comments",
                  {201, "{\"id\":\"c2\",\"user_id\":\"me\",\"body\":\"See you there\"}"});
        auto api = kivTestClient(server, QStringLiteral("t"));
        KIVQmlHarness harness;
        QVERIFY(harness.show("KIVSocialFeedView", {{"api", QVariant::fromValue(api.get())}, {"surface", "live"}}));
        QTRY_VERIFY(harness.find("post_p2"));
        // The audience value close_friends is shown with a space in place of the underscore.
        QVERIFY(harness.findText("KivOne member · close friends"));
        QVERIFY(harness.findText("2026-03-01T09:30:00Z"));
        QVERIFY(harness.findText("Replies 1"));
        QVERIFY(harness.findText("Your world in motion"));
        QVERIFY(harness.findText("0/10000"));
        harness.screenshot("social_live_posts");

        // Scroll the first card into view and open its replies.
        auto* list = harness.find("postList");
        // Called by name through the meta-object, since the list is held here as a plain item
        // without the list view's own methods.
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 0), Q_ARG(int, 1 /* ListView.Beginning */));
        harness.settle();
        QQuickItem* card = harness.find("post_p1");
        QVERIFY(card);
        QQuickItem* repliesButton = nullptr;
        // Cards use the same object names for their inner items, so the search stays inside the
        // card of p1; a search of the whole window could find another card's button.
        for (QQuickItem* item : card->findChildren<QQuickItem*>()) {
            if (item->objectName() == "repliesButton")
                repliesButton = item;
        }
        QVERIFY(repliesButton);
        harness.click(repliesButton);
        QTRY_VERIFY(harness.findText("Me! Lovely weather."));
        // Looked up only after the comment has appeared, when the replies section is known to be
        // open.
        QQuickItem* replyField = nullptr;
        QQuickItem* replyButton = nullptr;
        for (QQuickItem* item : card->findChildren<QQuickItem*>()) {
            if (item->objectName() == "replyField")
                replyField = item;
            if (item->objectName() == "replyButton")
                replyButton = item;
        }
        QVERIFY(replyField && replyButton);
        QVERIFY(replyField->isVisible());
        // The button stays off until the field holds some text.
        QVERIFY(!replyButton->isEnabled());
        harness.type(replyField, "See you there");
        QTRY_VERIFY(replyButton->isEnabled());
        harness.settle();
        harness.screenshot("social_live_replies_open");
        harness.click(replyButton);
        QTRY_VERIFY(harness.findText("See you there"));
        // A reply that was sent clears its field, so it cannot be sent twice by accident.
        QTRY_COMPARE(replyField->property("text").toString(), QString());
        // The button shows the count that came with the post in the feed, still 1, although two
        // comments are now listed.
        QVERIFY(harness.findText("Replies 1"));
        harness.settle();
        harness.screenshot("social_live_replied");
    }

    // A card scrolled out of view is built anew when it comes back: its reply field still shows
    // the draft that "Reply" would send.
    void replyDraftSurvivesScrollingAway()
    {
        // No reply to a comment POST is registered, as the draft is only typed here and never
        // sent.
        KIVTestServer server;
        server.on("GET", capabilitiesPath, {200, bothReady});
        QList<QByteArray> posts;
        // Thirty posts put p1 far out of view at the end of the list. Each body repeats the number
        // in its id, which lets the loop below spot a card showing the wrong post.
        for (int i = 1; i <= 30; ++i)
            posts << post(QStringLiteral("p%1").arg(i), "kivlive", QStringLiteral("Post number %1").arg(i));
        server.on("GET", feedPath("live"), {200, feed("kivlive", posts)});
        server.on("GET", "/v1/social/posts/p1/comments", {200, "{\"comments\":[]}"});
        auto api = kivTestClient(server, QStringLiteral("t"));
        KIVQmlHarness harness;
        QVERIFY(harness.show("KIVSocialFeedView", {{"api", QVariant::fromValue(api.get())}, {"surface", "live"}}));
        auto* list = harness.find("postList");
        QTRY_VERIFY(harness.find("post_p1"));
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 0), Q_ARG(int, 1 /* ListView.Beginning */));
        harness.settle();
        // Emits the button's signal directly, so the test does not depend on where the button lies
        // on screen.
        QMetaObject::invokeMethod(kivFindItem(harness.find("post_p1"), "repliesButton"), "clicked");
        QTRY_VERIFY(kivShown(kivFindItem(harness.find("post_p1"), "replyField")));
        harness.type(kivFindItem(harness.find("post_p1"), "replyField"), "Half a thought");

        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        harness.settle();
        QTRY_VERIFY(!harness.find("post_p1")); // the card is gone
        // The cards on screen now, some of them handed on from the first posts, each show their own
        // post, and none the draft, a reply field or the focus.
        const QList<QQuickItem*> cards = shownCards(list);
        // Guards the loop below, which would pass without checking anything if the list were
        // empty.
        QVERIFY(cards.size() >= 3);
        for (QQuickItem* each : cards) {
            // For the card post_p27 this leaves "27", and its body must then read "Post number
            // 27".
            const QString number = each->objectName().mid(QStringLiteral("post_p").size());
            QCOMPARE(kivFindItem(each, "postBody")->property("text").toString(),
                     QStringLiteral("Post number ") + number);
            QVERIFY(!kivShown(kivFindItem(each, "replyField")));
            // A reused card that kept the focus would send the user's typing to a different post.
            QVERIFY(!each->isAncestorOf(harness.window()->activeFocusItem()));
        }
        QVERIFY(!harness.findText("Half a thought"));
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 0), Q_ARG(int, 1 /* ListView.Beginning */));
        QTRY_VERIFY(harness.find("post_p1"));
        // Looked up afresh, because the card seen earlier is gone and a pointer to it would no
        // longer be valid.
        QQuickItem* card = harness.find("post_p1");
        QTRY_VERIFY(kivShown(kivFindItem(card, "replyField")));
        QCOMPARE(kivFindItem(card, "replyField")->property("text").toString(), QStringLiteral("Half a thought"));
        // The button must follow the restored draft too, so the reply can be sent without typing
        // again.
        QVERIFY(kivFindItem(card, "replyButton")->isEnabled());
    }

    // A card by keyboard alone: Tab goes from the post's link to like, save and replies, Space
    // presses each, and Tab goes on into the reply field once the replies are open.
    void cardByKeyboard()
    {
        // Turned on by hand before the view is built, as no assistive tool is there to do it
        // during a test.
        QAccessible::setActive(true);
        KIVTestServer server;
        server.on("GET", capabilitiesPath, {200, bothReady});
        // The post starts out not liked but saved, so its buttons offer to like it and to remove
        // the bookmark. That is why the replies below are for like and unsave.
        server.on(
            "GET", feedPath("live"),
            {200,
             feed("kivlive", {post("p1", "kivlive", "Route: https://kiv.example/r", "public", 4, 0, false, true)})});
        server.on("POST", "/v1/social/posts/p1/like", {200, "{}"});
        server.on("POST", "/v1/social/posts/p1/unsave", {200, "{}"});
        server.on("GET", "/v1/social/posts/p1/comments", {200, "{\"comments\":[]}"});
        auto api = kivTestClient(server, QStringLiteral("t"));
        KIVQmlHarness harness;
        QVERIFY(harness.show("KIVSocialFeedView", {{"api", QVariant::fromValue(api.get())}, {"surface", "live"}}));
        QTRY_VERIFY(harness.find("post_p1"));
        QMetaObject::invokeMethod(harness.find("postList"), "positionViewAtEnd");
        harness.settle();
        // Both look up their item on each call, since a like or a save may rebuild the card and
        // leave a stored pointer stale.
        const auto card = [&] { return harness.find("post_p1"); };
        const auto focused = [&] { return harness.window()->activeFocusItem(); };
        // Keys go to the window and so reach whichever item has the focus, as with a real
        // keyboard.
        const auto press = [&](Qt::Key key) {
            QTest::keyClick(harness.window(), key);
            harness.settle(30);
        };

        // The address in the post's text becomes the link item link_0, the first stop inside the
        // card.
        QTRY_VERIFY(kivFindItem(card(), "link_0"));
        kivFindItem(card(), "link_0")->forceActiveFocus(Qt::TabFocusReason);
        press(Qt::Key_Tab);
        QCOMPARE(focused(), kivFindItem(card(), "likeButton"));
        QCOMPARE(accessible(focused()), std::pair(QAccessible::Button, QStringLiteral("Like post")));
        press(Qt::Key_Space);
        QTRY_COMPARE(server.count("POST", "/v1/social/posts/p1/like"), 1);
        // The request reaching the server is not the end of the action: the client still has to
        // handle the answer. The button being enabled again shows that it has.
        QTRY_VERIFY(card() && kivFindItem(card(), "likeButton")->isEnabled());
        harness.screenshot("social_card_keyboard_like");

        // A disabled item cannot hold the active focus, so after the request the focus is put back
        // on the button before Tab moves on.
        kivFindItem(card(), "likeButton")->forceActiveFocus(Qt::TabFocusReason);
        press(Qt::Key_Tab);
        QCOMPARE(focused(), kivFindItem(card(), "saveButton"));
        // The name says what a press will do: on a saved post it removes the bookmark.
        QCOMPARE(accessible(focused()), std::pair(QAccessible::Button, QStringLiteral("Remove bookmark")));
        press(Qt::Key_Space);
        QTRY_COMPARE(server.count("POST", "/v1/social/posts/p1/unsave"), 1);
        QTRY_VERIFY(card() && kivFindItem(card(), "saveButton")->isEnabled());

        kivFindItem(card(), "saveButton")->forceActiveFocus(Qt::TabFocusReason);
        press(Qt::Key_Tab);
        QCOMPARE(focused(), kivFindItem(card(), "repliesButton"));
        // The accessible name carries the comment count, which is 0 for this post.
        QCOMPARE(accessible(focused()), std::pair(QAccessible::Button, QStringLiteral("Replies 0")));
        harness.screenshot("social_card_keyboard_replies");
        press(Qt::Key_Space);
        // Must come before the next Tab, as the tab order skips items that are not visible.
        QTRY_VERIFY(kivShown(kivFindItem(card(), "replyField")));
        press(Qt::Key_Tab);
        QCOMPARE(focused(), kivFindItem(card(), "replyField"));
    }

    // The capabilities list live only, so the plus page has to show both the general notice and
    // the exact reason, with no posts in their place.
    void errorShowsInTheStatusSection()
    {
        KIVTestServer server;
        server.on("GET", capabilitiesPath, {200, "{\"surfaces\":{\"kivlive\":{\"text_posts\":true}}}"});
        auto api = kivTestClient(server, QStringLiteral("t"));
        KIVQmlHarness harness;
        QVERIFY(harness.show("KIVSocialFeedView", {{"api", QVariant::fromValue(api.get())}, {"surface", "plus"}}));
        QTRY_VERIFY(harness.findText("Feed unavailable. No sample posts are shown."));
        QVERIFY(harness.findText("This feed needs a server update. Publishing is unavailable."));
        // A draft within the limit rules out the empty composer as the reason for the disabled
        // button, leaving the unready surface.
        harness.type(harness.find("composer"), "Hello");
        harness.settle();
        QVERIFY(!harness.find("publishButton")->isEnabled());
        harness.screenshot("social_plus_error");
    }
};

// Unlike a test without windows, this one needs a GUI application for its window, focus and key
// events.
QTEST_MAIN(TestSocialQml)
#include "tst_social_qml.moc"

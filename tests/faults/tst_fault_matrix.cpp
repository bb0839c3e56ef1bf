// Every operation a screen calls, under every fault: the screen shows one line with the right
// text, keeps what the user typed, drops no busy flag, and works again once the server does.

#include "FaultWorld.h"
#include "Faults.h"

#include <QSignalSpy>
#include <QTest>
#include <functional>

using namespace faultworld;
using faults::Fault;
using faults::Kind;

namespace {

// Every restore failure except a 401 is expected to show this one line, whatever the fault was;
// the specific cause is not shown.
const QString blockedText = QStringLiteral("Could not check your saved session. Please retry.");
// The leading space matters: pair() appends this straight after the failure text, with no
// separator of its own.
const QString createSuffix = QStringLiteral(" You can request a new code.");
const QString registrationNotReady = QStringLiteral(
    "Email verification is not available on the server yet. Your account was not created.");
const QString feedNotReady = QStringLiteral("This feed needs a server update. Publishing is unavailable.");
// A limit in milliseconds, not a delay: the waits end as soon as their condition holds. It lies
// far above the 400 ms time-out that pair() sets for the silent fault, so the client gives up
// first.
const int waitMs = 20000;

QStringList messageIDs(const KIVChatViewModel& chat)
{
    // The order of the list is kept, so comparing with m1, m2 also catches messages shown in the
    // wrong order.
    QStringList ids;
    for (const auto& message : chat.messages())
        ids << message.id;
    return ids;
}

// How an operation reports a failure.
enum class Report {
    statusLine, // the screen's status line (or the client's errorMessage for sign-in)
    restore,    // blocked restore, except a 401 which forgets the token and says nothing
    signOut,    // nothing at all: it always ends signed out
};

// What a 2xx reply that decodes to nothing useful does to the operation.
enum class Decoding {
    // Only the 20 MB valid object makes this choice matter. It parses, but its single key is
    // "padding", so a record fails on its first key, an EmptyResponse succeeds and a readiness
    // check finds nothing switched on.
    record,    // a record: the codec names its first missing key
    empty,     // EmptyResponse: any JSON is fine
    readiness, // a readiness check: every field is optional, so the server counts as not ready
};

// One operation with everything pair() needs to drive it. The calls run in the order prepare, run,
// status, then expectKept or expectSuccess; after a failure beforeRetry, run and expectSuccess
// follow. The rows use designated initializers, which C++ accepts only in declaration order, so
// moving a field here breaks them.
struct Scenario {
    QString name;
    // Method and target together pick the single route that the fault replaces. The same path can
    // serve two rows, as with GET and POST on commentsPath.
    QByteArray method;
    QString target;
    KIVScriptedReply good;
    Decoding decoding = Decoding::record;
    QString firstKey;     // record replies: the key the codec reports missing
    QString notReadyText; // readiness replies
    // Connection faults end the operation's first request; a later step of the same button
    // has its own row only for faults aimed at its target.
    bool connectionFaults = true;
    // Decides which rules pair() lays over the text from expectedFor(): statusLine may add the
    // suffix, while the other two replace the expectation altogether.
    Report report = Report::statusLine;
    QString suffix; // added to every failure text on this path
    // What the World starts with in its token store; nullopt means nobody has signed in before.
    std::optional<QString> storedToken = QStringLiteral("saved");

    // A failing QTest macro in one of these functions returns only from that function, so pair()
    // asks currentTestFailed() after prepare, after each run and after expectKept.
    std::function<void(World&)> prepare;          // good replies bring the screen here
    std::function<void(World&)> run;              // start the operation and wait for its end
    std::function<QString(World&)> status;        // the one line the user reads
    std::function<void(World&)> expectKept;       // after a failure: nothing typed is lost
    // The one callback that may stay empty, because pair() tests it before the call. Calling any
    // of the others while empty would throw std::bad_function_call.
    std::function<void(World&)> beforeRetry = {}; // after a failure, before the good retry
    std::function<void(World&)> expectSuccess;    // what a good reply leads to
};

// ---- screens brought to the point before each operation --------------------------------

void chatSettled(World& w)
{
    // The screen first loads completely with good replies, so that a later failure can only come
    // from the operation under test.
    w.chat = std::make_unique<KIVChatViewModel>(w.api.get());
    w.chat->appear();
    QTRY_COMPARE_WITH_TIMEOUT(messageIDs(*w.chat), (QStringList{"m1", "m2"}), waitMs);
    QCOMPARE(w.chat->status(), QString());
    // The trailing space here and the spaces, @ and capitals below are deliberate input: if a
    // failed operation wrote a trimmed or normalised value back into the field, chatKeptOnC1()
    // would see the difference.
    w.chat->setDraft(QStringLiteral("draft in c1 "));
    w.chat->setUsername(QStringLiteral(" @Anna_B "));
}

void chatKeptOnC1(World& w)
{
    // Also used for the new-chat rows, where it means that a failure at any step leaves the user
    // in c1 rather than in a half-made conversation.
    QCOMPARE(w.chat->active()->id, QStringLiteral("c1"));
    QCOMPARE(w.chat->draft(), QStringLiteral("draft in c1 "));
    QCOMPARE(w.chat->username(), QStringLiteral(" @Anna_B "));
    QCOMPARE(int(w.chat->conversations().size()), 2);
    QCOMPARE(messageIDs(*w.chat), (QStringList{"m1", "m2"}));
    // A flag left raised would keep the button disabled, so the flags and the canSend() and
    // canStartChat() results are checked together.
    QVERIFY(!w.chat->sending());
    QVERIFY(!w.chat->startingChat());
    QVERIFY(w.chat->canSend());
    QVERIFY(w.chat->canStartChat());
}

void feedSettled(World& w)
{
    w.feed = std::make_unique<KIVSocialFeedViewModel>(w.api.get(), KIVSurface::live);
    w.feed->appear();
    // Both conditions are needed: a load that failed is no longer loading either, but it leaves no
    // posts.
    QTRY_VERIFY_WITH_TIMEOUT(!w.feed->loading() && w.feed->posts().size() == 1, waitMs);
    QCOMPARE(w.feed->status(), QString());
    w.feed->setDraft(QStringLiteral(" my post "));
    w.feed->setAudience(QStringLiteral("friends"));
    // Typed but never submitted, so query() holds the text while search() has to stay empty
    // throughout.
    w.feed->setQuery(QStringLiteral("not yet searched"));
}

void feedInputsKept(World& w)
{
    QCOMPARE(w.feed->draft(), QStringLiteral(" my post "));
    QCOMPARE(w.feed->audience(), QStringLiteral("friends"));
    QCOMPARE(w.feed->query(), QStringLiteral("not yet searched"));
    QCOMPARE(w.feed->search(), QString());
    QVERIFY(!w.feed->publishing());
    QVERIFY(!w.feed->loading());
}

// The feed as it was before a card's failed operation: nothing reloaded.
void feedUntouched(World& w)
{
    // Stricter than feedInputsKept(): a failed publish, like or reply must also leave the loaded
    // posts in place, whereas a failed feed load empties them.
    feedInputsKept(w);
    // The counter is still 0 because only a successful publish or like is expected to raise it.
    QCOMPARE(w.feed->refresh(), 0);
    QVERIFY(w.feed->available());
    QCOMPARE(int(w.feed->posts().size()), 1);
    QVERIFY(w.feed->canPublish());
}

void reloadFeed(World& w)
{
    // This call is not awaited, so the poll below depends on loading() being true by the time it
    // returns. Otherwise the wait would end at once and the status would be read too early.
    w.feed->refreshFeed();
    QTRY_VERIFY_WITH_TIMEOUT(!w.feed->loading(), waitMs);
}

void feedLoaded(World& w)
{
    QVERIFY(w.feed->available());
    QCOMPARE(int(w.feed->posts().size()), 1);
    QCOMPARE(w.feed->status(), QString());
}

// A card whose replies are open and whose reply field holds text.
void cardWithReplies(World& w)
{
    // The replies are loaded here with good replies, so later faults meet a card that already
    // shows one reply. The draft is set last and keeps its outer spaces and line break, which
    // cardKept() compares exactly.
    feedSettled(w);
    w.card = w.feed->postList()->card(0);
    QVERIFY(w.card);
    kivAwait(w.card->loadReplies());
    QVERIFY(w.card->repliesOpen());
    w.card->setDraft(QStringLiteral("  my reply\n"));
}

void cardKept(World& w)
{
    // Checked first because the lines below go through the pointer.
    QVERIFY(w.card);
    QVERIFY(!w.card->working());
    QCOMPARE(w.card->draft(), QStringLiteral("  my reply\n"));
    // The one reply loaded in cardWithReplies(): a failed reload must not clear it, and a failed
    // reply must not add to it.
    QCOMPARE(w.card->replies().size(), 1);
    QVERIFY(w.card->canReply());
    feedUntouched(w);
}

void registrationTyped(World& w)
{
    w.registration = std::make_unique<KIVRegistrationViewModel>();
    w.registration->setApi(w.api.get());
    // Connected before any request is made. A counter, unlike a flag, lets accountCreated() tell
    // one signal from two.
    QObject::connect(w.registration.get(), &KIVRegistrationViewModel::registered, [&w] { ++w.registeredCount; });
    w.registration->setName(QStringLiteral(" Anna "));
    w.registration->setUsername(QStringLiteral("anna_b"));
    w.registration->setEmail(QStringLiteral("Anna@Kiv.Local"));
    w.registration->setPassword(QStringLiteral("Abcdefghij1!"));
    w.registration->setConfirm(QStringLiteral("Abcdefghij1!"));
}

void registrationAtCode(World& w)
{
    registrationTyped(w);
    // Uses the good replies to reach the second stage. The code and the acceptance are filled in
    // only afterwards, since they belong to that stage.
    kivAwait(w.registration->sendCode());
    QVERIFY(w.registration->codeStage());
    w.registration->setCode(QStringLiteral("123456"));
    w.registration->setAccepted(true);
}

void detailsKept(World& w)
{
    // Shared by failures and by a successful code request: sending a code must neither alter the
    // form nor sign anyone in, hence the check that there is still no account.
    const KIVRegistrationViewModel& r = *w.registration;
    QCOMPARE(r.name(), QStringLiteral(" Anna "));
    QCOMPARE(r.username(), QStringLiteral("anna_b"));
    QCOMPARE(r.email(), QStringLiteral("Anna@Kiv.Local"));
    QCOMPARE(r.password(), QStringLiteral("Abcdefghij1!"));
    QCOMPARE(r.confirm(), QStringLiteral("Abcdefghij1!"));
    QVERIFY(!r.working());
    QVERIFY(!w.api->hasAccount());
}

void codeStageKept(World& w)
{
    // Going back to the first stage would cost the user the code already typed, so the stage, the
    // code and the acceptance must all survive.
    detailsKept(w);
    QVERIFY(w.registration->codeStage());
    QCOMPARE(w.registration->code(), QStringLiteral("123456"));
    QVERIFY(w.registration->accepted());
    QVERIFY(w.registration->canCreateAccount());
    QCOMPARE(w.registeredCount, 0);
}

void accountCreated(World& w)
{
    QCOMPARE(w.registeredCount, 1);
    QVERIFY(w.api->hasAccount());
    // The registration rows start without a stored token, so this value can only have been stored
    // by the account creation.
    QCOMPARE(w.storedToken(), std::optional<QString>(QStringLiteral("fresh-token")));
    QVERIFY(!w.registration->working());
}

// ---- the operations ------------------------------------------------------------------------

QList<Scenario> scenarios()
{
    QList<Scenario> list;

    // firstKey has no effect on this row's final check: Report::restore replaces the whole
    // expectation with blockedText or, for a 401, with an empty line.
    list << Scenario{
        .name = "restore",
        .method = "GET",
        .target = mePath,
        .good = {200, account},
        .firstKey = "id",
        .report = Report::restore,
        .prepare = [](World&) {},
        .run = [](World& w) { w.lastResult = kivAwait(w.api->restoreSession(), waitMs); },
        .status = [](World& w) { return w.api->errorMessage(); },
        .expectKept =
            [](World& w) {
                QVERIFY(!w.lastResult);
                QVERIFY(!w.api->hasAccount());
            },
        // A rejected token was forgotten: the user signs in again, which stores a new one.
        .beforeRetry =
            [](World& w) {
                // After faults other than a 401 the token is still stored and nothing needs to be
                // done.
                if (!w.storedToken())
                    kivAwait(w.api->setToken(QStringLiteral("saved")));
            },
        .expectSuccess =
            [](World& w) {
                QVERIFY(w.lastResult);
                QVERIFY(w.api->hasAccount());
                QVERIFY(!w.api->restoreBlocked());
            },
    };

    list << Scenario{
        .name = "sign-in",
        .method = "POST",
        .target = signInPath,
        .good = {200, signInSession},
        .firstKey = "token",
        .storedToken = std::nullopt,
        .prepare = [](World&) {},
        .run =
            [](World& w) {
                // The name goes in with spaces and capitals, as a person might type it.
                w.lastResult = kivAwait(w.api->signIn(QStringLiteral(" Anna_B "), QStringLiteral("Abcdefghij1!")),
                                        waitMs);
            },
        .status = [](World& w) { return w.api->errorMessage(); },
        .expectKept =
            [](World& w) {
                QVERIFY(!w.lastResult);
                QVERIFY(!w.api->busy());
                QVERIFY(!w.api->hasAccount());
                // Covers replies that were 2xx but unreadable, such as a session cut in half:
                // nothing from them may reach the token store.
                QCOMPARE(w.storedToken(), std::nullopt);
            },
        .expectSuccess =
            [](World& w) {
                QVERIFY(w.lastResult);
                QVERIFY(!w.api->busy());
                QVERIFY(w.api->hasAccount());
                // On a retry this also proves that the line from the failed attempt has been
                // cleared.
                QCOMPARE(w.api->errorMessage(), QString());
                QCOMPARE(w.storedToken(), std::optional<QString>(QStringLiteral("new-token")));
            },
    };

    // Under Report::signOut every fault counts as success, so pair() calls expectSuccess both
    // after the fault and after the retry, and expectKept is never reached. prepare restores a
    // session first so that there is one to end.
    list << Scenario{
        .name = "sign-out",
        .method = "POST",
        .target = logoutPath,
        .good = {200, "{}"},
        .decoding = Decoding::empty,
        .report = Report::signOut,
        .prepare = [](World& w) { QVERIFY(kivAwait(w.api->restoreSession())); },
        .run = [](World& w) { kivAwait(w.api->signOut(), waitMs); },
        .status = [](World& w) { return w.api->errorMessage(); },
        .expectKept = [](World&) {},
        .beforeRetry =
            [](World& w) {
                // The first sign-out has already removed the token and the account, so both must
                // be put back before the button can be tried again.
                kivAwait(w.api->setToken(QStringLiteral("saved")));
                QVERIFY(kivAwait(w.api->restoreSession()));
            },
        .expectSuccess =
            [](World& w) {
                QVERIFY(!w.api->hasAccount());
                QCOMPARE(w.storedToken(), std::nullopt);
                QCOMPARE(w.api->errorMessage(), QString());
                // The old token went along (unless nothing could reach the server).
                if (w.serving) {
                    const auto sent = w.server->requests("POST", logoutPath);
                    // Guards the back() below, which is undefined on an empty list; back() picks
                    // the newest request, the one this run sent.
                    QVERIFY(!sent.empty());
                    QCOMPARE(sent.back().header("Authorization"), QByteArray("Bearer saved"));
                }
            },
    };

    list << Scenario{
        .name = "conversations",
        .method = "GET",
        .target = conversationsPath,
        .good = {200, conversationList},
        .firstKey = "conversations",
        .prepare = chatSettled,
        .run = [](World& w) { kivAwait(w.chat->loadConversations(), waitMs); },
        .status = [](World& w) { return w.chat->status(); },
        .expectKept = chatKeptOnC1,
        .expectSuccess =
            [](World& w) {
                QCOMPARE(w.chat->status(), QString());
                QCOMPARE(int(w.chat->conversations().size()), 2);
            },
    };

    // Opening c2: its message load fails while it is the active conversation.
    list << Scenario{
        .name = "messages",
        .method = "GET",
        .target = messagesPath("c2"),
        .good = {200, messagePage({"m3"})},
        .firstKey = "messages",
        .prepare = chatSettled,
        .run =
            [](World& w) {
                // choose() is not awaited, so the wait looks for a visible result. On the retry
                // the line from the failed run is still shown, so waiting for just any non-empty
                // status would end at once; it has to differ from the earlier one.
                const QString before = w.chat->status();
                w.chat->choose(1);
                // Set after choose(), so it belongs to c2. The draft of c1 is a separate one, and
                // the success check goes back to c1 to find it.
                w.chat->setDraft(QStringLiteral("typed while c2 loads"));
                QTRY_VERIFY_WITH_TIMEOUT(w.chat->status() != before || !w.chat->messages().empty(), waitMs);
            },
        .status = [](World& w) { return w.chat->status(); },
        .expectKept =
            [](World& w) {
                QCOMPARE(w.chat->active()->id, QStringLiteral("c2"));
                QCOMPARE(w.chat->draft(), QStringLiteral("typed while c2 loads"));
                QCOMPARE(w.chat->username(), QStringLiteral(" @Anna_B "));
                // The messages m1 and m2 of c1 must not stay on screen under c2 when its own load
                // fails.
                QVERIFY(w.chat->messages().empty());
                QVERIFY(w.chat->canSend());
            },
        .expectSuccess =
            [](World& w) {
                QCOMPARE(messageIDs(*w.chat), QStringList{"m3"});
                QCOMPARE(w.chat->status(), QString());
                w.chat->choose(0);
                QCOMPARE(w.chat->draft(), QStringLiteral("draft in c1 "));
            },
    };

    list << Scenario{
        .name = "send",
        .method = "POST",
        .target = messagesPath("c1"),
        .good = {201, sentMessage},
        .firstKey = "id",
        .prepare = chatSettled,
        .run = [](World& w) { kivAwait(w.chat->sendTask(), waitMs); },
        .status = [](World& w) { return w.chat->status(); },
        .expectKept = chatKeptOnC1,
        .expectSuccess =
            [](World& w) {
                // The sent message m9 joins the end of the loaded ones, without a reload replacing
                // the list. Only now may the draft be cleared.
                QCOMPARE(messageIDs(*w.chat), (QStringList{"m1", "m2", "m9"}));
                QCOMPARE(w.chat->draft(), QString());
                QCOMPARE(w.chat->status(), QString());
                QVERIFY(!w.chat->sending());
                QCOMPARE(w.chat->username(), QStringLiteral(" @Anna_B "));
            },
    };

    // The new-chat button: look the user up, add the contact, create the conversation, reload the list.
    const auto newChat = [](QString name, QByteArray method, QString target, KIVScriptedReply good, Decoding decoding,
                            QString firstKey, bool connectionFaults) {
        // All four rows press the same button and differ only in which of its requests fails.
        // Every retry therefore runs the whole sequence again, including steps that had already
        // succeeded.
        return Scenario{
            .name = std::move(name),
            .method = std::move(method),
            .target = std::move(target),
            .good = std::move(good),
            .decoding = decoding,
            .firstKey = std::move(firstKey),
            .connectionFaults = connectionFaults,
            .prepare = chatSettled,
            .run = [](World& w) { kivAwait(w.chat->startChatTask(), waitMs); },
            .status = [](World& w) { return w.chat->status(); },
            .expectKept = chatKeptOnC1,
            .expectSuccess =
                [](World& w) {
                    QCOMPARE(w.chat->active()->id, QStringLiteral("c9"));
                    QCOMPARE(w.chat->title(), QStringLiteral("Anna"));
                    QCOMPARE(w.chat->username(), QString());
                    QVERIFY(!w.chat->startingChat());
                    // The new conversation's messages are loaded apart from the awaited task, so
                    // they need their own wait.
                    QTRY_COMPARE_WITH_TIMEOUT(messageIDs(*w.chat), QStringList{"m90"}, waitMs);
                    QCOMPARE(w.chat->status(), QString());
                },
        };
    };
    list << newChat("start chat", "GET", lookupPath, {200, publicUser}, Decoding::record, "id", true);
    // This reply only has to be JSON, so under the 20 MB object the step succeeds and the sequence
    // must carry on until c9 is open.
    list << newChat("start chat: contact", "POST", contactsPath, {201, "{}"}, Decoding::empty, {}, false);
    list << newChat("start chat: create", "POST", conversationsPath, {201, newConversation}, Decoding::record, "id",
                    false);
    // Shares its path with the create step and differs only in the method. Here the lookup,
    // contact and creation have all gone through, yet a failed reload must still leave the screen
    // on c1 with the typed name.
    list << newChat("start chat: reload", "GET", conversationsPath, {200, conversationList}, Decoding::record,
                    "conversations", false);

    // The feed's two steps, started by the refresh button.
    const auto feedLoad = [](QString name, QString target, KIVScriptedReply good, Decoding decoding, QString firstKey) {
        return Scenario{
            .name = std::move(name),
            .method = "GET",
            .target = std::move(target),
            .good = std::move(good),
            .decoding = decoding,
            .firstKey = std::move(firstKey),
            .notReadyText = feedNotReady,
            .prepare = feedSettled,
            .run = reloadFeed,
            .status = [](World& w) { return w.feed->status(); },
            .expectKept =
                [](World& w) {
                    feedInputsKept(w);
                    // Unlike a failed like or reply, a failed load takes the old posts away and
                    // blocks publishing, but the draft, audience and query stay.
                    QVERIFY(!w.feed->available());
                    QVERIFY(w.feed->posts().empty());
                    QCOMPARE(w.feed->stateText(), QStringLiteral("Feed unavailable. No sample posts are shown."));
                    QVERIFY(!w.feed->canPublish());
                },
            .expectSuccess =
                [](World& w) {
                    feedLoaded(w);
                    feedInputsKept(w);
                    QVERIFY(w.feed->canPublish());
                },
        };
    };
    // With the 20 MB object no readiness field is present, so the expected line is feedNotReady
    // and not a decoding error.
    list << feedLoad("capabilities", socialCapabilitiesPath, {200, socialReady}, Decoding::readiness, {});
    list << feedLoad("feed", feedPath, {200, liveFeed}, Decoding::record, "surface");

    list << Scenario{
        .name = "publish",
        .method = "POST",
        .target = publishPath,
        .good = {201, R"({"id":"n1"})"},
        .decoding = Decoding::empty,
        .prepare = feedSettled,
        .run = [](World& w) { kivAwait(w.feed->publish(), waitMs); },
        .status = [](World& w) { return w.feed->status(); },
        .expectKept = feedUntouched,
        .expectSuccess =
            [](World& w) {
                // Only the draft is used up by publishing; the chosen audience stays for the next
                // post.
                QCOMPARE(w.feed->draft(), QString());
                QCOMPARE(w.feed->audience(), QStringLiteral("friends"));
                // A successful publish reloads the feed by itself, so the test first sees the
                // counter rise and then waits for that load to end.
                QVERIFY(w.feed->refresh() >= 1);
                QTRY_VERIFY_WITH_TIMEOUT(!w.feed->loading(), waitMs);
                feedLoaded(w);
            },
    };

    list << Scenario{
        .name = "like",
        .method = "POST",
        .target = likePath,
        .good = {200, "{}"},
        .decoding = Decoding::empty,
        .prepare = cardWithReplies,
        .run =
            [](World& w) {
                QVERIFY(w.card);
                kivAwait(w.card->action(QStringLiteral("like")), waitMs);
            },
        .status = [](World& w) { return w.feed->status(); },
        .expectKept = cardKept,
        .expectSuccess =
            [](World& w) {
                // A like also ends in a feed reload, and the checks are made on the feed
                // afterwards rather than on the card.
                QVERIFY(w.feed->refresh() >= 1);
                QTRY_VERIFY_WITH_TIMEOUT(!w.feed->loading(), waitMs);
                feedLoaded(w);
            },
    };

    list << Scenario{
        .name = "replies",
        .method = "GET",
        .target = commentsPath,
        .good = {200, commentList},
        .firstKey = "comments",
        .prepare = cardWithReplies,
        .run =
            [](World& w) {
                QVERIFY(w.card);
                kivAwait(w.card->loadReplies(), waitMs);
            },
        .status = [](World& w) { return w.feed->status(); },
        .expectKept = cardKept,
        .expectSuccess =
            [](World& w) {
                QVERIFY(!w.card->working());
                // The list already held this reply from prepare. A reload that appended instead of
                // replacing would give 2.
                QCOMPARE(w.card->replies().size(), 1);
                QCOMPARE(w.card->draft(), QStringLiteral("  my reply\n"));
            },
    };

    list << Scenario{
        .name = "reply",
        .method = "POST",
        .target = commentsPath,
        .good = {201, newComment},
        .firstKey = "id",
        .prepare = cardWithReplies,
        .run =
            [](World& w) {
                QVERIFY(w.card);
                kivAwait(w.card->reply(), waitMs);
            },
        .status = [](World& w) { return w.feed->status(); },
        .expectKept = cardKept,
        .expectSuccess =
            [](World& w) {
                QVERIFY(!w.card->working());
                // One reply loaded in prepare plus the new one gives 2.
                QCOMPARE(w.card->replies().size(), 2);
                QCOMPARE(w.card->draft(), QString());
            },
    };

    // "Send email code": the readiness check, then the code request.
    const auto sendCode = [](QString name, QString target, KIVScriptedReply good, Decoding decoding, QString firstKey,
                             bool connectionFaults) {
        // The method is worked out from target before target is moved into its field. Braced
        // initializers are evaluated in order, so method must stay ahead of target.
        return Scenario{
            .name = std::move(name),
            .method = target == authCapabilitiesPath ? "GET" : "POST",
            .target = std::move(target),
            .good = std::move(good),
            .decoding = decoding,
            .firstKey = std::move(firstKey),
            .notReadyText = registrationNotReady,
            .connectionFaults = connectionFaults,
            .storedToken = std::nullopt,
            .prepare = registrationTyped,
            .run = [](World& w) { kivAwait(w.registration->sendCode(), waitMs); },
            .status = [](World& w) { return w.registration->status(); },
            .expectKept =
                [](World& w) {
                    detailsKept(w);
                    QVERIFY(!w.registration->codeStage());
                    QVERIFY(w.registration->canSendCode());
                },
            .expectSuccess =
                [](World& w) {
                    QVERIFY(w.registration->codeStage());
                    // The address appears as it was typed, capitals included.
                    QCOMPARE(w.registration->status(),
                             QStringLiteral("A verification code was sent to Anna@Kiv.Local."));
                    detailsKept(w);
                },
        };
    };
    // Only this row takes the connection faults. With no server the button stops at its first
    // request whichever row is running, so repeating them for the readiness row would test the
    // same thing twice.
    list << sendCode("code request", codeRequestPath, {200, challenge}, Decoding::record, "challenge_id", true);
    list << sendCode("code request: readiness", authCapabilitiesPath, {200, registrationReady}, Decoding::readiness, {},
                     false);

    // "Verify and create account": verify the code (once), then create the account.
    const auto create = [](QString name, QString target, KIVScriptedReply good, QString firstKey,
                           QString tokenAfterFailure) {
        // The parameter tokenAfterFailure is captured by value below, because the row's callbacks
        // run long after this lambda has returned.
        return Scenario{
            .name = std::move(name),
            .method = "POST",
            .target = std::move(target),
            .good = std::move(good),
            .firstKey = std::move(firstKey),
            .notReadyText = registrationNotReady,
            .suffix = createSuffix,
            .storedToken = std::nullopt,
            .prepare = registrationAtCode,
            .run = [](World& w) { kivAwait(w.registration->createAccount(), waitMs); },
            .status = [](World& w) { return w.registration->status(); },
            .expectKept =
                [tokenAfterFailure](World& w) {
                    codeStageKept(w);
                    // Without a server the button stops at its first request, the verification.
                    QCOMPARE(w.registration->verificationToken(), w.serving ? tokenAfterFailure : QString());
                    // Verifying the code is not signing in: the session token may be stored only
                    // once the account exists.
                    QCOMPARE(w.storedToken(), std::nullopt);
                },
            .expectSuccess = accountCreated,
        };
    };
    // If verification itself fails there is no verification token to keep, hence the empty string.
    list << create("verify", verifyPath, {200, verified}, "verified", QString());
    // Verification has succeeded before this request fails, so its token vt-1 must be kept for the
    // next press of the button.
    list << create("register", registerPath, {200, registeredSession}, "token", QStringLiteral("vt-1"));

    return list;
}

struct Expected {
    bool succeeds = false;
    QString text;
    // Set where the text goes on with details that the table does not fix; pair() then compares
    // only the start and the suffix.
    bool prefixOnly = false;
};

// The line a person reads for `fault` during `scenario`, before the operation's own rules.
Expected expectedFor(const Fault& fault, const Scenario& scenario)
{
    switch (fault.kind) {
    case Kind::refused:
        // Has no full stop, so on a path with a suffix pair() adds one: "Connection refused. You
        // can request a new code."
        return {false, QStringLiteral("Connection refused")};
    case Kind::untrusted:
        return {false, QStringLiteral("SSL handshake failed"), true};
    case Kind::dropped:
        return {false, QStringLiteral("Connection closed")};
    case Kind::silent:
        return {false, QStringLiteral("The request timed out.")};
    case Kind::emptyBody:
        return {false, faults::unreadable(QStringLiteral("it is empty."))};
    case Kind::truncated:
    case Kind::notJSON:
        // Half of a JSON object is no longer JSON: the good body "{}" is 2 bytes long, so 2 / 2 =
        // 1 byte is sent, a lone "{". An HTML page ends in the same line.
        return {false, faults::unreadable(QStringLiteral("it is not valid JSON."))};
    case Kind::bomb:
        return {false, QStringLiteral("Decompression failed"), true};
    case Kind::huge:
        switch (scenario.decoding) {
        case Decoding::empty:
            return {true, {}};
        case Decoding::readiness:
            return {false, scenario.notReadyText};
        case Decoding::record:
            // For the conversations row this gives: The server's reply could not be read:
            // "conversations" is missing.
            return {false, faults::unreadable(QStringLiteral("\"%1\" is missing.").arg(scenario.firstKey))};
        }
        break;
    case Kind::status:
        return {false, fault.text};
    }
    return {};
}

// Raised at the start of pair(), so it counts the rows that were run, including those that fail,
// and not the rows that pair_data() built.
int pairsCovered = 0;

} // namespace

// QTest carries the column values by meta-type, so addColumn and QFETCH need both declarations,
// and they have to stand outside any namespace.
Q_DECLARE_METATYPE(Scenario)
Q_DECLARE_METATYPE(Fault)

class FaultMatrix : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds the data function by its name, the test's name plus _data, so the two must be
    // renamed together.
    void pair_data();
    void pair();
    void cleanupTestCase() { qInfo("fault matrix: %d (operation, fault) pairs covered", pairsCovered); }
};

void FaultMatrix::pair_data()
{
    // The column names must match the variable names in QFETCH, or the lookup fails at run time.
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<Fault>("fault");
    for (const Scenario& scenario : scenarios()) {
        for (const Fault& fault : faults::all()) {
            if (faults::isConnectionFault(fault.kind) && !scenario.connectionFaults)
                continue;
            // The row name, such as "restore / 401", is what a failure is reported under.
            QTest::newRow(qPrintable(scenario.name + QStringLiteral(" / ") + fault.name)) << scenario << fault;
        }
    }
}

void FaultMatrix::pair()
{
    QFETCH(Scenario, scenario);
    QFETCH(Fault, fault);

    ++pairsCovered;
    // A new World for each row, so no token, request count or replaced reply carries over from the
    // previous pair.
    World w(scenario.storedToken);
    scenario.prepare(w);
    if (QTest::currentTestFailed())
        return;
    // Taken after prepare, since the setup itself may restore a session. These values are what
    // "unchanged" means further down.
    const std::optional<QString> tokenBefore = w.storedToken();
    const QString sessionMessageBefore = w.api->errorMessage();
    // prepare may already have used this route: in the replies row cardWithReplies() has loaded
    // the list once. The later check therefore expects this count plus one, not simply one.
    const int attemptsBefore = w.server->count(scenario.method, scenario.target);

    // The fault.
    switch (fault.kind) {
    case Kind::refused:
        w.refuse();
        break;
    case Kind::untrusted:
        w.impersonate();
        break;
    case Kind::silent:
        // Shortened only after prepare, so the setup keeps the normal limit. The fall-through then
        // installs the reply that never comes.
        w.api->setRequestTimeoutForTests(400);
        [[fallthrough]];
    default:
        // Only this one route goes bad; the other requests of the same operation still get their
        // good replies.
        w.server->on(scenario.method, scenario.target, faults::replyFor(fault, scenario.good));
    }

    scenario.run(w);
    if (QTest::currentTestFailed())
        return;

    Expected expected = expectedFor(fault, scenario);
    // Read before the expectations run, because some of them go on using the screen, such as the
    // messages row switching back to c1.
    const QString shown = scenario.status(w);
    bool forgotten = false; // a restore whose token was refused
    switch (scenario.report) {
    case Report::statusLine:
        // Prefix-only texts are left alone, as their suffix is checked with endsWith() below. "The
        // request timed out." already ends a sentence and gets no second full stop. back() needs a
        // non-empty text, so a row with a suffix must have a text for every failure.
        if (!expected.succeeds && !expected.prefixOnly && !scenario.suffix.isEmpty()) {
            // Qt's transport texts have no full stop; before the suffix they end as a sentence.
            if (!QStringLiteral(".!?\u2026").contains(expected.text.back()))
                expected.text += QLatin1Char('.');
            expected.text += scenario.suffix;
        }
        break;
    case Report::restore:
        forgotten = fault.kind == Kind::status && fault.status == 401;
        // Replaces whatever expectedFor() returned, so even the 20 MB object must end as a blocked
        // restore.
        expected = {false, forgotten ? QString() : blockedText};
        break;
    case Report::signOut:
        expected = {true, {}};
        break;
    }

    if (expected.succeeds) {
        scenario.expectSuccess(w);
        // The sign-out row compares the message inside its own expectSuccess.
        if (scenario.report != Report::signOut)
            QCOMPARE(shown, QString());
    } else {
        // One line: the right text, nothing else.
        if (expected.prefixOnly)
            QVERIFY2(shown.startsWith(expected.text) && shown.endsWith(scenario.suffix), qPrintable(shown));
        else
            QCOMPARE(shown, expected.text);
        // Matters most for the prefix-only texts, whose remainder has not been compared with
        // anything.
        QVERIFY2(!shown.contains(QLatin1Char('\n')) && !shown.contains(QLatin1Char('\r')), qPrintable(shown));
        QVERIFY(forgotten || !shown.trimmed().isEmpty());
        scenario.expectKept(w);
        if (QTest::currentTestFailed())
            return;

        // The session is as it was: only a refused restore forgets the token, and screens
        // never write into the client's session message.
        if (forgotten) {
            QCOMPARE(w.storedToken(), std::nullopt);
            QVERIFY(!w.api->restoreBlocked());
        } else {
            // This includes a 401 on a screen's own request: the user is told to sign in again,
            // but the stored token stays.
            QCOMPARE(w.storedToken(), tokenBefore);
        }
        // Sign-in is left out because its status line is this very message.
        if (scenario.report == Report::statusLine && scenario.name != "sign-in")
            QCOMPARE(w.api->errorMessage(), sessionMessageBefore);
        if (scenario.report == Report::restore && !forgotten)
            QVERIFY(w.api->restoreBlocked());
    }
    // One attempt per call: nothing is sent again behind the user's back.
    if (fault.kind != Kind::refused && fault.kind != Kind::untrusted)
        QCOMPARE(w.server->count(scenario.method, scenario.target), attemptsBefore + 1);
    if (QTest::currentTestFailed())
        return;

    // Good replies again: the same operation works on the same screen.
    if (!expected.succeeds || scenario.report == Report::signOut) {
        // An operation that succeeded despite the fault is not repeated, since it has used up its
        // input: a published draft, for instance, is now empty. Sign-out is the exception, as its
        // beforeRetry builds a new session.
        if (faults::isConnectionFault(fault.kind))
            w.bringBack();
        else
            w.server->on(scenario.method, scenario.target, scenario.good);
        // Undoes the 400 ms of the silent fault, so the good retry is not cut short; for the other
        // faults it changes nothing.
        w.api->setRequestTimeoutForTests(KIVAPI::timeoutMilliseconds);
        if (scenario.beforeRetry)
            scenario.beforeRetry(w);
        if (QTest::currentTestFailed())
            return;
        // Run on the same World and the same view models, so a busy flag or an error line left
        // over from the failure would show up here.
        scenario.run(w);
        if (QTest::currentTestFailed())
            return;
        scenario.expectSuccess(w);
    }
}

// Starts a QCoreApplication, which gives the network calls and waits an event loop without needing
// a display.
QTEST_GUILESS_MAIN(FaultMatrix)
#include "tst_fault_matrix.moc"

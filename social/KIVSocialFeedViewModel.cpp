/*
 * Holds the state of one surface's feed screen: mode, search, post draft, audience, loaded posts
 * and status. State that decides the request or the publish button changes inside update(), which
 * compares derived values before and after, emits what differs and, when the request key changed
 * on a shown screen, starts a load. Each load carries a version and a stop token, so a later one
 * supersedes it. Live events merely raise a counter until the user asks for the new posts.
 * Coroutines and callbacks check that the screen still exists before they touch it.
 */
#include "social/KIVSocialFeedViewModel.h"

#include "client/KIVAPI.h"
#include "client/KIVDraftStore.h"
#include "client/KIVEventStream.h"
#include "client/KIVLogging.h"
#include "client/KIVScreenTask.h"
#include "social/KIVSocialEvents.h"
#include "social/KIVSocialPostList.h"
#include "social/KIVSocialPostViewModel.h"

#include <QCoreApplication>
#include <QTextBoundaryFinder>

const QStringList KIVSocialFeedViewModel::modes{QStringLiteral("latest"), QStringLiteral("following"),
                                                QStringLiteral("saved")};
// Paired with modes by position: an entry added, removed or moved in one list must be matched in
// the other.
const QStringList KIVSocialFeedViewModel::modeTitles{QT_TRANSLATE_NOOP("KIVSocialFeedViewModel", "Latest"),
                                                     QT_TRANSLATE_NOOP("KIVSocialFeedViewModel", "Following"),
                                                     QT_TRANSLATE_NOOP("KIVSocialFeedViewModel", "Saved")};
const QStringList KIVSocialFeedViewModel::audiences{QStringLiteral("public"), QStringLiteral("followers"),
                                                    QStringLiteral("friends"), QStringLiteral("close_friends"),
                                                    QStringLiteral("private")};
// Paired with audiences by position in the same way.
const QStringList KIVSocialFeedViewModel::audienceTitles{QT_TRANSLATE_NOOP("KIVSocialFeedViewModel", "Public"),
                                                         QT_TRANSLATE_NOOP("KIVSocialFeedViewModel", "Followers"),
                                                         QT_TRANSLATE_NOOP("KIVSocialFeedViewModel", "Friends"),
                                                         QT_TRANSLATE_NOOP("KIVSocialFeedViewModel", "Close friends"),
                                                         QT_TRANSLATE_NOOP("KIVSocialFeedViewModel", "Only me")};

namespace {

// The titles above are written in English; the screen shows them in the app's language.
QStringList translated(const QStringList& titles)
{
    // Translated on each call, so a label read after a language change comes out in the new
    // language.
    QStringList shown;
    for (const QString& title : titles)
        shown << QCoreApplication::translate("KIVSocialFeedViewModel", title.toUtf8().constData());
    return shown;
}

} // namespace

KIVSocialFeedViewModel::KIVSocialFeedViewModel(QObject* parent)
    : QObject(parent)
{
    // A QPointer becomes null only in the QObject destructor, after this class's own destructor
    // body has run. The callbacks therefore ask alive() as well.
    QPointer<KIVSocialFeedViewModel> self(this);
    // Cards report to the feed for as long as it exists, even after they themselves are gone.
    m_posts = new KIVSocialPostList(
        [self](const KIVSocialPost& post, QObject* parent) {
            auto card = new KIVSocialPostViewModel(
                self ? self->m_api.data() : nullptr, post,
                [self] {
                    if (self && self->alive())
                        self->refreshFeed();
                },
                [self](const QString& message) {
                    if (self && self->alive())
                        self->showCardError(message);
                },
                parent);
            // Each card's reply draft is keyed by the common prefix plus the post id; the
            // destructor passes that prefix to removeAll().
            if (self)
                card->keepDraftUnder(self->replyDraftPrefix() + post.id);
            return card;
        },
        this);
}

KIVSocialFeedViewModel::KIVSocialFeedViewModel(KIVAPI* api, KIVSurface surface, QObject* parent)
    : KIVSocialFeedViewModel(parent)
{
    // Set directly, without update(): nobody can be connected to the signals during construction,
    // and no load starts before appear().
    m_api = api;
    m_surface = surface;
    followEvents();
}

KIVSocialFeedViewModel::~KIVSocialFeedViewModel()
{
    // Cancelling resumes the load right here; it must find the screen already gone.
    m_destroying = true;
    m_loadStop.request_stop();
    // The drafts live as long as the screen, as they always did; when the app quits, the store
    // is closed first and the file keeps them for the next start.
    if (m_api) {
        m_api->drafts()->removeAll(draftKey());
        m_api->drafts()->removeAll(replyDraftPrefix());
    }
}

void KIVSocialFeedViewModel::setApi(KIVAPI* api)
{
    if (api == m_api)
        return;
    // The old service's events and draft store must be let go first, or they would go on changing
    // this screen.
    if (m_api) {
        disconnect(m_api->events(), nullptr, this, nullptr);
        disconnect(m_api->drafts(), nullptr, this, nullptr);
    }
    m_api = api;
    followEvents();
    emit inputsChanged();
}

void KIVSocialFeedViewModel::setSurfaceName(const QString& name)
{
    // Accepts either the raw value or the API path name of a surface. An unknown name, or the
    // surface already set, changes nothing.
    std::optional<KIVSurface> surface = kivSurfaceFromRawValue(name);
    if (name == kivSurfaceAPIPath(KIVSurface::live))
        surface = KIVSurface::live;
    else if (name == kivSurfaceAPIPath(KIVSurface::plus))
        surface = KIVSurface::plus;
    if (!surface || *surface == m_surface)
        return;
    update([&] { m_surface = *surface; });
    emit inputsChanged();
}

QString KIVSocialFeedViewModel::heading() const
{
    return m_surface == KIVSurface::plus ? tr("Ideas and conversations") : tr("Your world in motion");
}

QString KIVSocialFeedViewModel::note() const
{
    return m_surface == KIVSurface::plus
        ? tr("Reposts, quotes, polls and multi-post threads are not available yet.")
        : tr("Photos, video, stories and live streaming are not available in this mobile version yet.");
}

QStringList KIVSocialFeedViewModel::modeLabels() const
{
    return translated(modeTitles);
}

QStringList KIVSocialFeedViewModel::audienceLabels() const
{
    return translated(audienceTitles);
}

// Identifies what a load is for. The refresh counter lets the same feed be requested again:
// refreshFeed() turns "kivlive|latest|cats|2" into "kivlive|latest|cats|3", which update() sees as
// a new key.
QString KIVSocialFeedViewModel::requestKey() const
{
    return kivSurfaceRawValue(m_surface) + QLatin1Char('|') + m_mode + QLatin1Char('|') + m_search + QLatin1Char('|') +
        QString::number(m_refresh);
}

QString KIVSocialFeedViewModel::counterText() const
{
    //: The post counter: characters typed / the feed's limit, e.g. 12/280.
    return tr("%1/%2").arg(draftLength()).arg(maxLength());
}

// Depends on loading, availability, publishing and the draft, so each of these must change inside
// update() for canPublishChanged to be emitted.
bool KIVSocialFeedViewModel::canPublish() const
{
    return m_available && !m_loading && !m_publishing && !m_draft.trimmed().isEmpty() && !overLimit();
}

QString KIVSocialFeedViewModel::publishTitle() const
{
    return m_publishing ? tr("Publishing…") : tr("Publish");
}

QString KIVSocialFeedViewModel::stateText() const
{
    // The order matters: loading wins over everything, loaded posts need no text, and only an
    // empty list tells an available feed from an unavailable one.
    if (m_loading)
        return tr("Loading feed…");
    if (!m_posts->posts().empty())
        return QString();
    return m_available ? tr("No posts in this feed yet.") : tr("Feed unavailable. No sample posts are shown.");
}

QAbstractItemModel* KIVSocialFeedViewModel::postModel() const
{
    return m_posts;
}

const std::vector<KIVSocialPost>& KIVSocialFeedViewModel::posts() const
{
    return m_posts->posts();
}

// Cuts after whole graphemes, so an emoji sequence or accented letter is not split. With a cut of
// 3, "abcd" passes boundaries 1, 2 and 3 and becomes "abc"; "ab" passes 1 and 2, then gets -1 and
// is returned whole.
QString KIVSocialFeedViewModel::searchForRequest(const QString& search)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, search);
    for (int count = 0; count < searchCut; ++count) {
        if (graphemes.toNextBoundary() < 0)
            return search;
    }
    return search.left(graphemes.position());
}

// Runs a change and emits the signals for derived values that differ afterwards. The request key
// comes last because keyChanged() may start a load at once, and that load calls update() again
// from inside this one.
template <class Change> void KIVSocialFeedViewModel::update(Change&& change)
{
    const QString key = requestKey();
    const bool couldPublish = canPublish();
    const QString state = stateText();
    change();
    if (canPublish() != couldPublish)
        emit canPublishChanged();
    if (stateText() != state)
        emit stateTextChanged();
    if (requestKey() != key) {
        emit requestKeyChanged();
        keyChanged();
    }
}

void KIVSocialFeedViewModel::setMode(const QString& mode)
{
    if (mode == m_mode)
        return;
    update([&] {
        m_mode = mode;
        emit modeChanged();
    });
}

// Typing alone is not part of the request key, so no load starts until commitSearch() copies the
// text.
void KIVSocialFeedViewModel::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    emit queryChanged();
}

void KIVSocialFeedViewModel::setDraft(const QString& draft)
{
    if (draft == m_draft)
        return;
    update([&] {
        m_draft = draft;
        emit draftChanged();
    });
    if (m_api)
        m_api->drafts()->setText(draftKey(), m_draft);
}

// The audience applies to publishing alone, so it needs neither update() nor a reload.
void KIVSocialFeedViewModel::setAudience(const QString& audience)
{
    if (audience == m_audience)
        return;
    m_audience = audience;
    emit audienceChanged();
}

void KIVSocialFeedViewModel::commitSearch()
{
    // Kept as typed; only the request is cut. The same text again changes nothing.
    if (m_search == m_query)
        return;
    update([&] {
        m_search = m_query;
        emit searchChanged();
    });
}

// On a hidden screen the higher counter starts nothing; the next appear() loads anyway.
void KIVSocialFeedViewModel::refreshFeed()
{
    update([&] {
        ++m_refresh;
        emit refreshChanged();
    });
}

void KIVSocialFeedViewModel::showNewPosts()
{
    // Cleared here as well as in load(), since a refresh on a hidden screen starts no load.
    setNewPosts(0);
    refreshFeed();
}

void KIVSocialFeedViewModel::followEvents()
{
    if (!m_api)
        return;
    connect(m_api->events(), &KIVEventStream::eventArrived, this, &KIVSocialFeedViewModel::eventArrived);
    // A restore that finishes before the first appearance is left to appear(), which takes the
    // draft itself.
    connect(m_api->drafts(), &KIVDraftStore::restored, this, [this] {
        if (m_appeared)
            takeRestoredDraft();
    });
}

void KIVSocialFeedViewModel::takeRestoredDraft()
{
    // A draft typed meanwhile is newer than the one the file kept.
    if (m_api && m_draft.isEmpty())
        setDraft(m_api->drafts()->text(draftKey()));
}

void KIVSocialFeedViewModel::eventArrived(const QString& type, const QByteArray& data)
{
    if (type != QLatin1String("post"))
        return;
    // An event that cannot be decoded is logged and dropped, leaving the counter as it was.
    try {
        if (kivDecode<KIVPostEvent>(data).surface == kivSurfaceRawValue(m_surface))
            setNewPosts(m_newPosts + 1);
    } catch (const std::exception& error) {
        qCDebug(kivScreens) << "feed: an event could not be read:" << kivLogFailure(error);
    }
}

void KIVSocialFeedViewModel::setNewPosts(int count)
{
    if (m_newPosts == count)
        return;
    m_newPosts = count;
    emit newPostsChanged();
}

// Card errors share the status line with the feed's own, so the next load clears them.
void KIVSocialFeedViewModel::showCardError(const QString& message)
{
    setStatus(message);
}

void KIVSocialFeedViewModel::setStatus(const QString& message)
{
    if (message == m_status)
        return;
    m_status = message;
    emit statusChanged();
}

void KIVSocialFeedViewModel::appear()
{
    if (m_shown)
        return;
    m_shown = true;
    qCDebug(kivScreens).noquote() << "feed" << title() << "appeared";
    // The draft is taken on the first appearance only, whereas every appearance after a
    // disappearance loads the feed again.
    if (!m_appeared) {
        m_appeared = true;
        takeRestoredDraft();
    }
    startLoad();
}

void KIVSocialFeedViewModel::disappear()
{
    if (!m_shown)
        return;
    m_shown = false;
    qCDebug(kivScreens).noquote() << "feed" << title() << "disappeared";
    // The version stays the same, so the stopped load still counts as current: it clears the
    // loading state itself and shows no error.
    m_loadStop.request_stop();
}

void KIVSocialFeedViewModel::keyChanged()
{
    if (m_shown)
        startLoad();
}

void KIVSocialFeedViewModel::startLoad()
{
    // The new version is in place before the old load is cancelled, so the old one, resuming
    // inside request_stop, already finds itself superseded and leaves the busy state alone.
    const QUuid version = QUuid::createUuid();
    m_loadVersion = version;
    m_loadStop.request_stop();
    // A stop source cannot be reset once stopped, so each load needs a fresh one.
    m_loadStop = std::stop_source();
    // The returned task is dropped: a QCoro task starts at once and runs on without an owner.
    load(version, m_loadStop.get_token());
}

// Empties the list, checks that the surface is ready, then fetches the posts. The screen may
// vanish, be hidden or start another load during either await, so each one is followed by the same
// checks.
QCoro::Task<> KIVSocialFeedViewModel::load(QUuid version, std::stop_token stop)
{
    QPointer<KIVSocialFeedViewModel> self(this);
    update([&] {
        m_loading = true;
        m_available = false;
        m_posts->setPosts({});
    });
    // What the stream announced so far is in what this load reads.
    setNewPosts(0);
    emit loadingChanged();
    emit availableChanged();
    setStatus(QString());
    // Whether a search applies, never what it is.
    qCDebug(kivScreens).noquote() << "feed" << title() << "loading, mode" << m_mode
                                  << (m_search.isEmpty() ? "without a search" : "with a search");

    std::exception_ptr failure;
    try {
        if (!m_api)
            throw KIVTransportError::cancellation();
        co_await m_api->requireSocialReady(m_surface, stop);
        // Must come before any member is used, as the object may have been deleted during the
        // await. The token and version live in the coroutine and outlast it.
        if (!self || !self->alive())
            co_return;
        if (stop.stop_requested())
            throw KIVTransportError::cancellation();
        const QString query = searchForRequest(m_search);
        auto posts = co_await m_api->socialFeed(m_surface, m_mode, query, stop);
        if (!self || !self->alive())
            co_return;
        if (stop.stop_requested())
            throw KIVTransportError::cancellation();
        if (m_loadVersion == version) {
            qCDebug(kivScreens).noquote() << "feed" << title() << "posts loaded:" << posts.size();
            update([&] {
                m_posts->setPosts(std::move(posts));
                // Publishing stays disabled even now, until m_loading is cleared at the end.
                m_available = true;
            });
            emit availableChanged();
        }
    } catch (...) {
        // Kept rather than handled here, so success and failure share the ending that clears the
        // loading state.
        failure = std::current_exception();
    }
    if (!self || !self->alive())
        co_return;
    if (failure)
        qCDebug(kivScreens).noquote() << "feed" << title() << "load ended:" << kivLogFailure(failure);
    if (m_loadVersion != version)
        qCDebug(kivScreens).noquote() << "feed" << title() << "load superseded by a newer one";
    // Only a genuine failure of the current load reaches the user; cancelled and superseded loads
    // end silently.
    if (failure && !stop.stop_requested() && !kivIsCancellation(failure) && m_loadVersion == version)
        setStatus(kivDescribe(failure));
    // A superseded load must not clear the flag, which by now belongs to the newer load.
    if (m_loadVersion == version) {
        update([&] { m_loading = false; });
        emit loadingChanged();
    }
}

void KIVSocialFeedViewModel::tapPublish()
{
    publish();
}

QCoro::Task<> KIVSocialFeedViewModel::publish()
{
    // Stops a second tap while a post is on its way. Blank and over-long drafts are not checked
    // here: KIVAPI::publish() throws for them.
    if (m_publishing || !m_available || !m_api)
        co_return;
    KIVScreenTask task(this, QStringLiteral("feed %1 publishing failed:").arg(title()));
    task.onlyWhile([this] { return alive(); })
        .describeInto(&KIVSocialFeedViewModel::setStatus)
        .busy([this](bool publishing) {
            // Goes through update() because m_publishing decides canPublish().
            update([&] { m_publishing = publishing; });
            emit publishingChanged();
        });
    qCDebug(kivScreens).noquote() << "feed" << title() << "publishing a post";
    try {
        co_await m_api->publish(m_surface, m_draft, m_audience);
        if (!task.alive())
            co_return;
        qCDebug(kivScreens).noquote() << "feed" << title() << "post published";
        // Reached only on success, so a failed attempt keeps the text for another try. The refresh
        // then loads the feed anew.
        setDraft(QString());
        refreshFeed();
    } catch (...) {
        task.fail();
    }
}

#include "social/KIVSocialPostViewModel.h"

#include "client/KIVAPI.h"
#include "client/KIVDraftStore.h"
#include "client/KIVLogging.h"
#include "client/KIVScreenTask.h"
#include "social/KIVSocialFeedViewModel.h"

#include <QVariantMap>
#include <algorithm>
#include <iterator>
#include <limits>

KIVSocialPostViewModel::KIVSocialPostViewModel(KIVAPI* api, KIVSocialPost post, std::function<void()> onChanged,
                                               std::function<void(QString)> onError, QObject* parent)
    : QObject(parent)
    , m_api(api)
    , m_post(std::move(post))
    , m_onChanged(std::move(onChanged))
    , m_onError(std::move(onError))
{
}

namespace {

// The byline's words for the audiences the composer offers, in the order of
// KIVSocialFeedViewModel::audiences: each value with its underscores as spaces.
const struct {
    const char* source;
    const char* comment;
} bylineAudiences[] = {
    QT_TRANSLATE_NOOP3("KIVSocialPostViewModel", "public", "audience in a byline"),
    QT_TRANSLATE_NOOP3("KIVSocialPostViewModel", "followers", "audience in a byline"),
    QT_TRANSLATE_NOOP3("KIVSocialPostViewModel", "friends", "audience in a byline"),
    QT_TRANSLATE_NOOP3("KIVSocialPostViewModel", "close friends", "audience in a byline"),
    QT_TRANSLATE_NOOP3("KIVSocialPostViewModel", "private", "audience in a byline"),
};

} // namespace

QString KIVSocialPostViewModel::byline() const
{
    // One of the app's own audiences reads in the app's language; any other value is the server's
    // word and is shown as it came.
    const qsizetype known = KIVSocialFeedViewModel::audiences.indexOf(m_post.audience);
    QString audience = known >= 0 && known < qsizetype(std::size(bylineAudiences))
        ? tr(bylineAudiences[known].source, bylineAudiences[known].comment)
        : m_post.audience;
    audience.replace(QLatin1Char('_'), QLatin1Char(' '));
    //: The byline of a post; %1 is the post's audience ("close friends").
    return tr("KivOne member · %1").arg(audience);
}

QString KIVSocialPostViewModel::likeSymbol() const
{
    return m_post.liked ? QStringLiteral("heart.fill") : QStringLiteral("heart");
}

QString KIVSocialPostViewModel::likeAccessibleName() const
{
    return m_post.liked ? tr("Unlike post") : tr("Like post");
}

QString KIVSocialPostViewModel::saveSymbol() const
{
    return m_post.saved ? QStringLiteral("bookmark.fill") : QStringLiteral("bookmark");
}

QString KIVSocialPostViewModel::saveAccessibleName() const
{
    return m_post.saved ? tr("Remove bookmark") : tr("Save post");
}

QString KIVSocialPostViewModel::repliesTitle() const
{
    // %1 rather than %n, which holds only an int: the count chooses the plural form, %1 shows it whole.
    const int form = int(std::clamp<qint64>(m_post.commentCount, 0, std::numeric_limits<int>::max()));
    //: The button that opens a post's replies; %1 is how many there are.
    return tr("Replies %1", nullptr, form).arg(m_post.commentCount);
}

QVariantList KIVSocialPostViewModel::replies() const
{
    QVariantList rows;
    if (m_comments) {
        for (const KIVSocialComment& comment : *m_comments)
            rows.append(QVariantMap{{QStringLiteral("id"), comment.id}, {QStringLiteral("body"), comment.body}});
    }
    return rows;
}

void KIVSocialPostViewModel::setDraft(const QString& draft)
{
    if (draft == m_draft)
        return;
    const bool couldReply = canReply();
    m_draft = draft;
    if (m_api && !m_draftKey.isEmpty())
        m_api->drafts()->setText(m_draftKey, m_draft);
    emit draftChanged();
    if (canReply() != couldReply)
        emit canReplyChanged();
}

void KIVSocialPostViewModel::keepDraftUnder(QString key)
{
    m_draftKey = std::move(key);
    if (!m_api)
        return;
    connect(m_api->drafts(), &KIVDraftStore::restored, this, &KIVSocialPostViewModel::takeRestoredDraft);
    takeRestoredDraft();
}

void KIVSocialPostViewModel::takeRestoredDraft()
{
    if (!m_api || !m_draft.isEmpty())
        return;
    setDraft(m_api->drafts()->text(m_draftKey));
    // The reply field shows only with the replies: a draft brought back opens them.
    if (!m_draft.isEmpty() && !m_comments)
        loadReplies();
}

void KIVSocialPostViewModel::discardDraft()
{
    if (m_api && !m_draftKey.isEmpty())
        m_api->drafts()->setText(m_draftKey, QString());
}

bool KIVSocialPostViewModel::canReply() const
{
    return !m_working && !m_draft.trimmed().isEmpty() && m_draft.toUcs4().size() <= replyMaxLength;
}

void KIVSocialPostViewModel::setWorking(bool working)
{
    if (working == m_working)
        return;
    const bool couldReply = canReply();
    m_working = working;
    emit workingChanged();
    if (canReply() != couldReply)
        emit canReplyChanged();
}

void KIVSocialPostViewModel::setComments(std::vector<KIVSocialComment> comments)
{
    m_comments = std::move(comments);
    emit commentsChanged();
}

void KIVSocialPostViewModel::tapLike()
{
    action(m_post.liked ? QStringLiteral("unlike") : QStringLiteral("like"));
}

void KIVSocialPostViewModel::tapSave()
{
    action(m_post.saved ? QStringLiteral("unsave") : QStringLiteral("save"));
}

void KIVSocialPostViewModel::tapReplies()
{
    loadReplies();
}

void KIVSocialPostViewModel::tapReply()
{
    if (canReply())
        reply();
}

// The callbacks are copied into each operation so they reach the feed even when the card is gone.
QCoro::Task<> KIVSocialPostViewModel::action(QString name)
{
    if (m_working || !m_api)
        co_return;
    const auto onChanged = m_onChanged;
    KIVScreenTask task(this, QStringLiteral("post: %1 failed:").arg(name));
    task.reportTo(m_onError).busy(&KIVSocialPostViewModel::setWorking);
    try {
        co_await m_api->postAction(m_post.id, name);
    } catch (...) {
        task.fail();
        co_return;
    }
    qCDebug(kivScreens).noquote() << "post:" << name << "done";
    if (onChanged)
        onChanged();
}

QCoro::Task<> KIVSocialPostViewModel::loadReplies()
{
    if (m_working || !m_api)
        co_return;
    KIVScreenTask task(this, QStringLiteral("post: loading replies failed:"));
    task.reportTo(m_onError).busy(&KIVSocialPostViewModel::setWorking);
    try {
        auto list = co_await m_api->comments(m_post.id);
        qCDebug(kivScreens) << "post: replies loaded:" << list.size();
        if (task.alive())
            setComments(std::move(list));
    } catch (...) {
        task.fail();
    }
}

QCoro::Task<> KIVSocialPostViewModel::reply()
{
    if (m_working || !m_api)
        co_return;
    KIVScreenTask task(this, QStringLiteral("post: sending the reply failed:"));
    task.reportTo(m_onError).busy(&KIVSocialPostViewModel::setWorking);
    try {
        // Sent exactly as typed: the server receives the surrounding spaces and line breaks.
        KIVSocialComment created = co_await m_api->reply(m_post.id, m_draft);
        qCDebug(kivScreens) << "post: reply sent";
        if (!task.alive())
            co_return;
        auto list = m_comments.value_or(std::vector<KIVSocialComment>{});
        list.push_back(std::move(created));
        setComments(std::move(list));
        setDraft(QString());
    } catch (...) {
        task.fail();
    }
}

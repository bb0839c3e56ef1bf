#pragma once
// One post of a feed and the actions on it. The card never changes its post: after a like or
// save it asks the feed to reload. Replies are the one thing it keeps itself.

#include "social/KIVSocialRecords.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <vector>

class KIVAPI;

class KIVSocialPostViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Cards are made by the feed for its posts.")
    Q_PROPERTY(QString postID READ postID CONSTANT)
    Q_PROPERTY(QString byline READ byline CONSTANT)
    Q_PROPERTY(QString body READ body CONSTANT)
    Q_PROPERTY(QString createdAt READ createdAt CONSTANT)
    Q_PROPERTY(QString likeCountText READ likeCountText CONSTANT)
    Q_PROPERTY(bool liked READ liked CONSTANT)
    Q_PROPERTY(QString likeSymbol READ likeSymbol CONSTANT)
    Q_PROPERTY(QString likeAccessibleName READ likeAccessibleName CONSTANT)
    Q_PROPERTY(bool saved READ saved CONSTANT)
    Q_PROPERTY(QString saveSymbol READ saveSymbol CONSTANT)
    Q_PROPERTY(QString saveAccessibleName READ saveAccessibleName CONSTANT)
    Q_PROPERTY(QString repliesTitle READ repliesTitle CONSTANT)
    Q_PROPERTY(bool working READ working NOTIFY workingChanged)
    Q_PROPERTY(bool repliesOpen READ repliesOpen NOTIFY commentsChanged)
    Q_PROPERTY(QVariantList replies READ replies NOTIFY commentsChanged)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(bool canReply READ canReply NOTIFY canReplyChanged)

public:
    static constexpr qint64 replyMaxLength = 4000;

    KIVSocialPostViewModel(KIVAPI* api, KIVSocialPost post, std::function<void()> onChanged,
                           std::function<void(QString)> onError, QObject* parent = nullptr);

    const KIVSocialPost& post() const { return m_post; }
    QString postID() const { return m_post.id; }
    QString byline() const;
    QString body() const { return m_post.body; }
    QString createdAt() const { return m_post.createdAt; }
    QString likeCountText() const { return QString::number(m_post.likeCount); }
    bool liked() const { return m_post.liked; }
    QString likeSymbol() const;
    QString likeAccessibleName() const;
    bool saved() const { return m_post.saved; }
    QString saveSymbol() const;
    QString saveAccessibleName() const;
    QString repliesTitle() const;

    bool working() const { return m_working; }
    const std::optional<std::vector<KIVSocialComment>>& comments() const { return m_comments; }
    bool repliesOpen() const { return m_comments.has_value(); }
    QVariantList replies() const;
    const QString& draft() const { return m_draft; }
    void setDraft(const QString& draft);
    bool canReply() const;

    // The reply draft outlives the process under this key of the client's draft store: a draft
    // kept there from an earlier run comes back, with the replies opened to show it.
    void keepDraftUnder(QString key);
    // The card goes with a reload of its feed, and its draft with it.
    void discardDraft();

    // Taps: each starts its operation in the background; it runs to completion even if the card goes.
    Q_INVOKABLE void tapLike();
    Q_INVOKABLE void tapSave();
    Q_INVOKABLE void tapReplies();
    Q_INVOKABLE void tapReply();

    // The operations behind the taps; each returns at once while another one runs.
    QCoro::Task<> action(QString name);
    QCoro::Task<> loadReplies();
    QCoro::Task<> reply();

signals:
    void workingChanged();
    void commentsChanged();
    void draftChanged();
    void canReplyChanged();

private:
    void setWorking(bool working);
    void setComments(std::vector<KIVSocialComment> comments);
    void takeRestoredDraft();

    QPointer<KIVAPI> m_api;
    const KIVSocialPost m_post;
    const std::function<void()> m_onChanged;
    const std::function<void(QString)> m_onError;

    bool m_working = false;
    std::optional<std::vector<KIVSocialComment>> m_comments;
    QString m_draft;
    QString m_draftKey;
};

#pragma once
// The screen of one surface: search, feed mode, composer and the posts. One text key decides
// when the feed loads; every load carries its own version so a late reply never overwrites a
// newer one.

#include "client/KIVAPI.h"
#include "social/KIVSocialRecords.h"
#include "social/KIVSurface.h"

#include <QAbstractItemModel>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>
#include <stop_token>

class KIVSocialPostList;

class KIVSocialFeedViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Given by the page once, before it appears.
    Q_PROPERTY(KIVAPI* api READ api WRITE setApi NOTIFY inputsChanged)
    Q_PROPERTY(QString surfaceName READ surfaceName WRITE setSurfaceName NOTIFY inputsChanged)

    Q_PROPERTY(QString title READ title NOTIFY inputsChanged)
    Q_PROPERTY(QString heading READ heading NOTIFY inputsChanged)
    Q_PROPERTY(QString note READ note NOTIFY inputsChanged)
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QString search READ search NOTIFY searchChanged)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(QString audience READ audience WRITE setAudience NOTIFY audienceChanged)
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool publishing READ publishing NOTIFY publishingChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(int refresh READ refresh NOTIFY refreshChanged)
    Q_PROPERTY(QString requestKey READ requestKey NOTIFY requestKeyChanged)
    Q_PROPERTY(QString counterText READ counterText NOTIFY draftChanged)
    Q_PROPERTY(bool overLimit READ overLimit NOTIFY draftChanged)
    Q_PROPERTY(bool canPublish READ canPublish NOTIFY canPublishChanged)
    Q_PROPERTY(QString publishTitle READ publishTitle NOTIFY publishingChanged)
    Q_PROPERTY(QString stateText READ stateText NOTIFY stateTextChanged)
    Q_PROPERTY(QAbstractItemModel* posts READ postModel CONSTANT)
    // Posts published on this surface since the feed was loaded, as the live stream tells.
    Q_PROPERTY(int newPosts READ newPosts NOTIFY newPostsChanged)

public:
    static constexpr int searchCut = 100;
    static const QStringList modes;      // "latest", "following", "saved"
    static const QStringList modeTitles; // "Latest", "Following", "Saved", untranslated
    static const QStringList audiences;  // "public" … "private"
    static const QStringList audienceTitles;
    Q_PROPERTY(QStringList modeValues READ modeValues CONSTANT)
    Q_PROPERTY(QStringList modeLabels READ modeLabels CONSTANT)
    Q_PROPERTY(QStringList audienceValues READ audienceValues CONSTANT)
    Q_PROPERTY(QStringList audienceLabels READ audienceLabels CONSTANT)

    explicit KIVSocialFeedViewModel(QObject* parent = nullptr);
    KIVSocialFeedViewModel(KIVAPI* api, KIVSurface surface, QObject* parent = nullptr);
    ~KIVSocialFeedViewModel() override;

    KIVAPI* api() const { return m_api; }
    void setApi(KIVAPI* api);
    KIVSurface surface() const { return m_surface; }
    QString surfaceName() const { return kivSurfaceAPIPath(m_surface); }
    // "live" or "plus" (the raw values "kivlive" and "kivplus" are understood too).
    void setSurfaceName(const QString& name);

    QString title() const { return kivSurfaceTitle(m_surface); }
    QString heading() const;
    QString note() const;
    const QString& mode() const { return m_mode; }
    void setMode(const QString& mode);
    const QString& query() const { return m_query; }
    void setQuery(const QString& query);
    const QString& search() const { return m_search; }
    const QString& draft() const { return m_draft; }
    void setDraft(const QString& draft);
    const QString& audience() const { return m_audience; }
    void setAudience(const QString& audience);
    bool available() const { return m_available; }
    bool loading() const { return m_loading; }
    bool publishing() const { return m_publishing; }
    const QString& status() const { return m_status; }
    int refresh() const { return m_refresh; }
    int newPosts() const { return m_newPosts; }
    QUuid loadVersion() const { return m_loadVersion; }
    QString requestKey() const;
    qint64 draftLength() const { return m_draft.toUcs4().size(); }
    qint64 maxLength() const { return kivSurfaceMaxLength(m_surface); }
    QString counterText() const;
    bool overLimit() const { return draftLength() > maxLength(); }
    bool canPublish() const;
    QString publishTitle() const;
    QString stateText() const;
    KIVSocialPostList* postList() const { return m_posts; }
    QAbstractItemModel* postModel() const;
    const std::vector<KIVSocialPost>& posts() const;
    QStringList modeValues() const { return modes; }
    QStringList modeLabels() const;
    QStringList audienceValues() const { return audiences; }
    QStringList audienceLabels() const;

    // The committed search sent with a load: its first 100 user-perceived characters.
    static QString searchForRequest(const QString& search);

    // Shown and hidden by the page; a shown screen loads, a hidden one cancels its load.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();
    // Search field submit and the Search button.
    Q_INVOKABLE void commitSearch();
    // The toolbar's "Refresh feed" and every successful card action.
    Q_INVOKABLE void refreshFeed();
    // The "New posts" pill: new posts are loaded only when the reader asks.
    Q_INVOKABLE void showNewPosts();
    // The Publish button: starts the publish in the background.
    Q_INVOKABLE void tapPublish();
    QCoro::Task<> publish();
    // What a card reports: its failure's description.
    void showCardError(const QString& message);

signals:
    void inputsChanged();
    void modeChanged();
    void queryChanged();
    void searchChanged();
    void draftChanged();
    void audienceChanged();
    void availableChanged();
    void loadingChanged();
    void publishingChanged();
    void statusChanged();
    void refreshChanged();
    void requestKeyChanged();
    void canPublishChanged();
    void stateTextChanged();
    void newPostsChanged();

private:
    QCoro::Task<> load(QUuid version, std::stop_token stop);
    void keyChanged();
    void setStatus(const QString& message);
    void startLoad();
    void followEvents();
    void eventArrived(const QString& type, const QByteArray& data);
    void setNewPosts(int count);
    // Applies a change and emits the derived signals that it moved.
    template <class Change> void update(Change&& change);
    bool alive() const { return !m_destroying; }
    // The composer's draft and the open replies' drafts outlive the process through the client's
    // draft store; a restart brings them back.
    QString draftKey() const { return QStringLiteral("feed/") + surfaceName(); }
    QString replyDraftPrefix() const { return QStringLiteral("reply/") + surfaceName() + QLatin1Char('/'); }
    void takeRestoredDraft();

    QPointer<KIVAPI> m_api;
    KIVSurface m_surface = KIVSurface::live;
    KIVSocialPostList* m_posts = nullptr;

    QString m_mode = QStringLiteral("latest");
    QString m_query;
    QString m_search;
    QString m_draft;
    QString m_audience = QStringLiteral("public");
    bool m_available = false;
    bool m_loading = true;
    bool m_publishing = false;
    QString m_status;
    int m_refresh = 0;
    int m_newPosts = 0;
    QUuid m_loadVersion = QUuid::createUuid();

    bool m_shown = false;
    bool m_appeared = false; // once shown, the inputs are final and the drafts are taken
    bool m_destroying = false;
    std::stop_source m_loadStop;
};

#pragma once
// The posts of a feed for a list view. Each row's card is made the first time the view asks
// for it and lives until the posts are replaced, so a card scrolled out of sight keeps its
// opened replies and its reply draft.

#include "social/KIVSocialRecords.h"

#include <QAbstractListModel>
#include <functional>
#include <vector>

class KIVSocialPostViewModel;

class KIVSocialPostList : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { PostIDRole = Qt::UserRole + 1, CardRole };
    using CardFactory = std::function<KIVSocialPostViewModel*(const KIVSocialPost&, QObject* parent)>;

    explicit KIVSocialPostList(CardFactory makeCard, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<KIVSocialPost>& posts() const { return m_posts; }
    // Replaces every post; the cards of the previous posts are discarded.
    void setPosts(std::vector<KIVSocialPost> posts);
    KIVSocialPostViewModel* card(int row) const;

private:
    CardFactory m_makeCard;
    std::vector<KIVSocialPost> m_posts;
    mutable std::vector<KIVSocialPostViewModel*> m_cards;
};

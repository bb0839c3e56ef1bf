/*
 * Presents the feed's posts as rows and makes a card for a row when data() first asks for one.
 * m_posts and m_cards run in parallel, so one row number finds both a post and its card.
 * setPosts() swaps both within a single model reset, which makes the view drop its old rows.
 */
#include "social/KIVSocialPostList.h"

#include "social/KIVSocialPostViewModel.h"

KIVSocialPostList::KIVSocialPostList(CardFactory makeCard, QObject* parent)
    : QAbstractListModel(parent)
    , m_makeCard(std::move(makeCard))
{
}

int KIVSocialPostList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_posts.size());
}

QVariant KIVSocialPostList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_posts.size()))
        return {};
    switch (role) {
    case PostIDRole:
        return m_posts[index.row()].id;
    case CardRole:
        return QVariant::fromValue<QObject*>(card(index.row()));
    default:
        return {};
    }
}

QHash<int, QByteArray> KIVSocialPostList::roleNames() const
{
    return {{PostIDRole, "postID"}, {CardRole, "card"}};
}

KIVSocialPostViewModel* KIVSocialPostList::card(int row) const
{
    if (row < 0 || row >= int(m_posts.size()))
        return nullptr;
    // An empty slot is filled on first use and reused after that. The const_cast lets this const
    // method, reached from data(), offer the list as the card's parent.
    if (!m_cards[row])
        m_cards[row] = m_makeCard(m_posts[row], const_cast<KIVSocialPostList*>(this));
    return m_cards[row];
}

void KIVSocialPostList::setPosts(std::vector<KIVSocialPost> posts)
{
    if (posts.empty() && m_posts.empty())
        return;
    beginResetModel();
    // Later, not now: a card may be the one whose callback led here, and the view may still hold it.
    for (KIVSocialPostViewModel* card : m_cards) {
        if (card) {
            // Clears the stored text at once, or a later card given the same key would bring the
            // old reply back.
            card->discardDraft();
            card->deleteLater();
        }
    }
    m_posts = std::move(posts);
    // Old pointers are dropped here because their cards await deletion; three new posts give three
    // null slots.
    m_cards.assign(m_posts.size(), nullptr);
    endResetModel();
}

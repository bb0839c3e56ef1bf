#include "chat/KIVChatMessageList.h"

#include <algorithm>

int KIVChatMessageList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant KIVChatMessageList::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const KIVMessageDTO& message = m_messages[std::size_t(index.row())];
    switch (role) {
    case IdRole:
        return message.id;
    case BodyRole:
        return message.body;
    case CreatedAtRole:
        return message.createdAt;
    default:
        return {};
    }
}

QHash<int, QByteArray> KIVChatMessageList::roleNames() const
{
    return {{IdRole, "messageID"}, {BodyRole, "body"}, {CreatedAtRole, "createdAt"}};
}

void KIVChatMessageList::replace(std::vector<KIVMessageDTO> messages)
{
    if (messages.empty() && m_messages.empty())
        return;
    beginResetModel();
    m_messages = std::move(messages);
    endResetModel();
    emit countChanged();
}

void KIVChatMessageList::appendReplacing(KIVMessageDTO message)
{
    for (int row = count() - 1; row >= 0; --row) {
        if (m_messages[std::size_t(row)].id != message.id)
            continue;
        beginRemoveRows({}, row, row);
        m_messages.erase(m_messages.begin() + row);
        endRemoveRows();
    }
    beginInsertRows({}, count(), count());
    m_messages.push_back(std::move(message));
    endInsertRows();
    emit countChanged();
}

void KIVChatMessageList::appendIfNew(KIVMessageDTO message)
{
    if (std::any_of(m_messages.begin(), m_messages.end(), [&](const KIVMessageDTO& m) { return m.id == message.id; }))
        return;
    beginInsertRows({}, count(), count());
    m_messages.push_back(std::move(message));
    endInsertRows();
    emit countChanged();
}

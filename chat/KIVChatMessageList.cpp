#include "chat/KIVChatMessageList.h"

#include <QDateTime>
#include <algorithm>

namespace {
// The server's time of a message: an ISO 8601 instant, with or without milliseconds.
QDateTime storedAt(const KIVMessageDTO& message)
{
    return QDateTime::fromString(message.createdAt, Qt::ISODateWithMs);
}
} // namespace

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

void KIVChatMessageList::placeReplacing(KIVMessageDTO message)
{
    for (int row = count() - 1; row >= 0; --row) {
        if (m_messages[std::size_t(row)].id != message.id)
            continue;
        beginRemoveRows({}, row, row);
        m_messages.erase(m_messages.begin() + row);
        endRemoveRows();
    }
    place(std::move(message));
}

void KIVChatMessageList::placeIfNew(KIVMessageDTO message)
{
    if (std::any_of(m_messages.begin(), m_messages.end(), [&](const KIVMessageDTO& m) { return m.id == message.id; }))
        return;
    place(std::move(message));
}

void KIVChatMessageList::place(KIVMessageDTO message)
{
    // New messages belong at or near the bottom: the search starts there.
    const QDateTime stored = storedAt(message);
    int row = count();
    if (stored.isValid()) {
        while (row > 0) {
            const QDateTime above = storedAt(m_messages[std::size_t(row - 1)]);
            if (!above.isValid() || above <= stored)
                break;
            --row;
        }
    }
    beginInsertRows({}, row, row);
    m_messages.insert(m_messages.begin() + row, std::move(message));
    endInsertRows();
    emit countChanged();
}

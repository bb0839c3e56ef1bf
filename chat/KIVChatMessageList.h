#pragma once
// The messages of the open conversation as a list model, so the message column builds its
// cards lazily. A load replaces the whole list; a send removes by id and appends; a message
// arriving live is appended once.

#include "chat/KIVChatRecords.h"

#include <QAbstractListModel>
#include <vector>

class KIVChatMessageList : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { IdRole = Qt::UserRole + 1, BodyRole, CreatedAtRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_messages.size()); }
    const std::vector<KIVMessageDTO>& messages() const { return m_messages; }

    void replace(std::vector<KIVMessageDTO> messages);
    void clear() { replace({}); }
    // Every entry with the message's id goes, then the message is appended at the bottom.
    void appendReplacing(KIVMessageDTO message);
    // Appended at the bottom unless a message with its id is already listed.
    void appendIfNew(KIVMessageDTO message);

signals:
    void countChanged();

private:
    std::vector<KIVMessageDTO> m_messages;
};

#pragma once
// The messages of the open conversation as a list model, so the message column builds its
// cards lazily. A load replaces the whole list (in the server's order); a sent message and one
// arriving live take their place in that order by the time the server stored them, so one's own
// message stays where the server put it whichever of its reply and the others' events comes first.

#include "chat/KIVChatRecords.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>
#include <vector>

class KIVChatMessageList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The chat screen owns its message list.")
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
    // Every entry with the message's id goes, then the message is placed in order.
    void placeReplacing(KIVMessageDTO message);
    // Placed in order unless a message with its id is already listed.
    void placeIfNew(KIVMessageDTO message);

signals:
    void countChanged();

private:
    // Below every message stored at the same time or earlier, above the later ones; at the
    // bottom when a time cannot be read.
    void place(KIVMessageDTO message);

    std::vector<KIVMessageDTO> m_messages;
};

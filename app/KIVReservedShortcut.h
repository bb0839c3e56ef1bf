#pragma once
// A shortcut that also works while a text field has the focus. A QML Shortcut never fires
// there for sequences the field claims for editing (Ctrl+K deletes to the end of the line);
// this one takes its key press before any item sees it. Active while the object exists and
// `enabled` holds.

#include <QKeySequence>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class KIVReservedShortcut : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString sequence READ sequence WRITE setSequence NOTIFY sequenceChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)

public:
    explicit KIVReservedShortcut(QObject* parent = nullptr);
    ~KIVReservedShortcut() override;

    QString sequence() const { return m_sequence.toString(QKeySequence::PortableText); }
    void setSequence(const QString& sequence);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);

signals:
    void sequenceChanged();
    void enabledChanged();
    void activated();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QKeySequence m_sequence;
    bool m_enabled = true;
};

#include "app/KIVReservedShortcut.h"

#include <QCoreApplication>
#include <QKeyEvent>

KIVReservedShortcut::KIVReservedShortcut(QObject* parent)
    : QObject(parent)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

KIVReservedShortcut::~KIVReservedShortcut()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void KIVReservedShortcut::setSequence(const QString& sequence)
{
    const QKeySequence parsed(sequence, QKeySequence::PortableText);
    if (parsed == m_sequence)
        return;
    m_sequence = parsed;
    emit sequenceChanged();
}

void KIVReservedShortcut::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged();
}

bool KIVReservedShortcut::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_enabled || m_sequence.isEmpty() ||
        (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress))
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (QKeySequence(key->keyCombination()) != m_sequence)
        return QObject::eventFilter(watched, event);
    // The override answered "taken" keeps the sequence from every other shortcut; the key press
    // that follows is ours before the focused item's.
    key->accept();
    if (event->type() == QEvent::KeyPress && !key->isAutoRepeat())
        emit activated();
    return true;
}

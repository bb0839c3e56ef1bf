/*
 * Holds one module spec and exposes it to QML as translated texts plus a fixed notice. Replacing
 * the spec emits moduleChanged, the one signal shared by the properties that derive from it, while
 * the two status texts are CONSTANT and have no signal.
 */
#pragma once
// The read-only screen of one module: its subtitle, its actions and the pending-connection notice.

#include "modules/KIVModuleSpec.h"

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class KIVModuleScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant module READ moduleValue WRITE setModuleValue NOTIFY moduleChanged)
    Q_PROPERTY(QString title READ title NOTIFY moduleChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY moduleChanged)
    Q_PROPERTY(QStringList actions READ actions NOTIFY moduleChanged)
    Q_PROPERTY(bool hasActions READ hasActions NOTIFY moduleChanged)
    Q_PROPERTY(QString statusTitle READ statusTitle CONSTANT)
    Q_PROPERTY(QString statusText READ statusText CONSTANT)

public:
    explicit KIVModuleScreenModel(QObject* parent = nullptr);
    explicit KIVModuleScreenModel(KIVModuleSpec module, QObject* parent = nullptr);

    const KIVModuleSpec& module() const { return m_module; }
    // Wraps a copy, so changing the variant does not touch m_module.
    QVariant moduleValue() const { return QVariant::fromValue(m_module); }
    void setModuleValue(const QVariant& module);

    // The module's texts in the app's language.
    QString title() const;
    QString subtitle() const;
    QStringList actions() const;
    // Tests the untranslated list; actions() keeps one entry per label, so the two agree.
    bool hasActions() const { return !m_module.actions.isEmpty(); }
    static QString statusTitle();
    static QString statusText();

signals:
    void moduleChanged();

private:
    KIVModuleSpec m_module;
};

#pragma once
// One catalog module: an immutable value with its id, display texts and action labels.

#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

struct KIVModuleSpec {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT)
    Q_PROPERTY(QStringList actions MEMBER actions CONSTANT)
public:
    QString id;
    QString title;
    QString subtitle;
    QStringList actions;

    // Equal when all four fields are, actions compared in order.
    bool operator==(const KIVModuleSpec&) const = default;
};
Q_DECLARE_METATYPE(KIVModuleSpec)

// Feeds id, title, subtitle and then the whole actions list, so equal entries hash equally.
inline size_t qHash(const KIVModuleSpec& module, size_t seed = 0) noexcept
{
    return qHashMulti(seed, module.id, module.title, module.subtitle, module.actions);
}

template <> struct std::hash<KIVModuleSpec> {
    size_t operator()(const KIVModuleSpec& module) const noexcept { return qHash(module); }
};

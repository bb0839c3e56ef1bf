#pragma once
// The app's design tokens: six colours and the module-id lookups for icon and accent colour.

#include <QColor>
#include <QObject>
#include <QString>

class KivDesign : public QObject {
    Q_OBJECT
    Q_PROPERTY(QColor blue READ blue CONSTANT)
    Q_PROPERTY(QColor cyan READ cyan CONSTANT)
    Q_PROPERTY(QColor violet READ violet CONSTANT)
    Q_PROPERTY(QColor pink READ pink CONSTANT)
    Q_PROPERTY(QColor navy READ navy CONSTANT)
    Q_PROPERTY(QColor background READ background CONSTANT)

public:
    explicit KivDesign(QObject* parent = nullptr);

    static QColor blue();
    static QColor cyan();
    static QColor violet();
    static QColor pink();
    static QColor navy();
    static QColor background();

    // SF Symbol name of a module's icon; ids compare lower-cased, otherwise exactly.
    Q_INVOKABLE static QString icon(const QString& id);
    // Accent colour of a module; ids compare lower-cased, otherwise exactly.
    Q_INVOKABLE static QColor color(const QString& id);
};

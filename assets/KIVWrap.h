#pragma once
// Which texts must wrap anywhere rather than at word boundaries.

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

// Wrapping at word boundaries costs the text engine time quadratic in the length of a run
// without a break opportunity (a megabyte-long "word" takes minutes); such text wraps anywhere
// instead, which costs linear time. Ordinary text keeps its word wrapping.
class KIVWrap : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    static int longestWord() { return 2000; }
    // True when the text has a run of at least longestWord UTF-16 units without a place where
    // a line may break (as the Unicode line breaking rules find them).
    Q_INVOKABLE static bool hasLongRun(const QString& text);
};

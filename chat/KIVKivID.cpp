/*
 * Turns typed text into a lower-case ID and checks such IDs: " @Abc1" becomes "abc1", whose four
 * characters just reach the minimum.
 */
#include "chat/KIVKivID.h"

#include <QRegularExpression>

QString kivNormalisedKivID(const QString& typed)
{
    QString id = typed.trimmed();
    if (id.startsWith(QLatin1Char('@')))
        id.remove(0, 1);
    return id.toLower();
}

bool kivIsValidKivID(const QString& kivID)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-z_][a-z0-9_]{3,31}")));
    return pattern.match(kivID).hasMatch();
}

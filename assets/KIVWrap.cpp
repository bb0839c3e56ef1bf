/*
 * Measures the distance between neighbouring line-break opportunities and stops at the first that
 * reaches longestWord().
 */
#include "assets/KIVWrap.h"

#include <QTextBoundaryFinder>

bool KIVWrap::hasLongRun(const QString& text)
{
    if (text.size() < longestWord())
        return false;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qsizetype previous = 0;
    // The end of the text is a boundary too, so the last run is measured as well.
    for (qsizetype next = breaks.toNextBoundary(); next != -1; next = breaks.toNextBoundary()) {
        if (next - previous >= longestWord())
            return true;
        previous = next;
    }
    return false;
}

#include "assets/KIVLinkFinder.h"

namespace {

// Characters that end an address: never part of a URL, and what text puts around one.
bool endsAddress(QChar c)
{
    if (c.isSpace())
        return true;
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format: // invisible: direction overrides, joiners
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        break;
    }
    switch (c.unicode()) {
    case '<':
    case '>':
    case '"':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
        return true;
    default:
        return false;
    }
}

// Sentence punctuation and closing quotes after an address belong to the sentence.
bool trailsSentence(QChar c)
{
    switch (c.unicode()) {
    case '.':
    case ',':
    case ';':
    case ':':
    case '!':
    case '?':
    case '\'':
        return true;
    default:
        return c.category() == QChar::Punctuation_FinalQuote || c.category() == QChar::Punctuation_InitialQuote;
    }
}

// Length of "http://" or "https://" (any case) at `at`, or 0.
qsizetype schemeLength(QStringView text, qsizetype at)
{
    qsizetype end = at + 4;
    if (end < text.size() && text[end].toLower() == QLatin1Char('s'))
        ++end;
    return text.mid(end).startsWith(u"://") ? end + 3 - at : 0;
}

// Where the address that starts at `start` ends: before trailing punctuation, and before a
// closing bracket that has no opening one inside the address.
qsizetype trimmedEnd(QStringView text, qsizetype start, qsizetype end)
{
    qsizetype opened = 0, closed = 0;
    for (qsizetype i = start; i < end; ++i) {
        if (text[i] == QLatin1Char('('))
            ++opened;
        else if (text[i] == QLatin1Char(')'))
            ++closed;
    }
    while (end > start) {
        const QChar last = text[end - 1];
        if (trailsSentence(last)) {
            --end;
        } else if (last == QLatin1Char(')') && closed > opened) {
            --end;
            --closed;
        } else {
            break;
        }
    }
    return end;
}

} // namespace

namespace KIVLinkFinder {

bool mayHoldLinks(QStringView text)
{
    return text.contains(u"http", Qt::CaseInsensitive);
}

QList<Link> find(QStringView text)
{
    QList<Link> links;
    if (!mayHoldLinks(text))
        return links;
    qsizetype from = 0;
    while (true) {
        const qsizetype start = text.indexOf(u"http", from, Qt::CaseInsensitive);
        if (start < 0)
            break;
        from = start + 4;
        // An address begins a word: "xhttp://" is not one.
        if (start > 0 && text[start - 1].isLetterOrNumber())
            continue;
        const qsizetype scheme = schemeLength(text, start);
        if (scheme == 0)
            continue;
        qsizetype end = start + scheme;
        while (end < text.size() && !endsAddress(text[end]))
            ++end;
        end = trimmedEnd(text, start, end);
        if (end <= start + scheme)
            continue;
        const QUrl url(text.mid(start, end - start).toString(), QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty() ||
            (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
            continue;
        links.append({start, end - start, url});
        from = end;
    }
    return links;
}

QList<Run> runs(const QString& text)
{
    QList<Run> pieces;
    qsizetype at = 0;
    for (const Link& link : find(text)) {
        if (link.start > at)
            pieces.append({text.mid(at, link.start - at), {}});
        pieces.append({text.mid(link.start, link.length), link.url});
        at = link.start + link.length;
    }
    if (at < text.size())
        pieces.append({text.mid(at), {}});
    return pieces;
}

} // namespace KIVLinkFinder

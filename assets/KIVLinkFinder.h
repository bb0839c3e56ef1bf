#pragma once
// Finds the web addresses (http and https) in a text written by someone else, so screens can
// show them as links while the text itself stays plain: nothing in it is read as markup.

#include <QList>
#include <QString>
#include <QStringView>
#include <QUrl>

namespace KIVLinkFinder {

// One address: where it stands in the text, and what opening it opens.
struct Link {
    qsizetype start = 0;
    qsizetype length = 0;
    QUrl url;
};

// A piece of the text: plain words, or an address as typed with the URL it opens.
struct Run {
    QString text;
    QUrl url; // empty for plain words
    bool operator==(const Run&) const = default;
};

// Cheap test before any real work: no "http" (in any case), no address.
bool mayHoldLinks(QStringView text);
// The addresses of `text`, in order.
QList<Link> find(QStringView text);
// `text` cut into plain runs and address runs, in order; joined they give `text` back.
QList<Run> runs(const QString& text);

} // namespace KIVLinkFinder

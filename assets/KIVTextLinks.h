#pragma once
// The links of a read-only text field: finds the web addresses in the field's document, colours
// and underlines them there (the text stays plain), and opens one in the browser on request.

#include "assets/KIVLinkFinder.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QVariantList>
#include <QtQml/qqml.h>

class QSyntaxHighlighter;
class QTextDocument;

class KIVTextLinks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The field's document (TextEdit.textDocument).
    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // One entry per address, in order: start and end (document positions), text (as typed) and
    // address (the full address as the browser receives it).
    Q_PROPERTY(QVariantList links READ links NOTIFY linksChanged)
    Q_PROPERTY(int count READ count NOTIFY linksChanged)

public:
    explicit KIVTextLinks(QObject* parent = nullptr);
    ~KIVTextLinks() override;

    QQuickTextDocument* document() const { return m_document; }
    void setDocument(QQuickTextDocument* document);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    QVariantList links() const;
    int count() const { return int(m_links.size()); }

    // The link covering the character at this document position, or -1.
    Q_INVOKABLE int linkAt(int position) const;
    // Opens the link in the system's browser.
    Q_INVOKABLE void open(int index) const;

signals:
    void documentChanged();
    void colorChanged();
    void linksChanged();

private:
    void update();

    QPointer<QQuickTextDocument> m_document;
    QPointer<QTextDocument> m_text;
    QPointer<QSyntaxHighlighter> m_highlighter;
    QColor m_color;
    QList<KIVLinkFinder::Link> m_links; // start is a document position
    QStringList m_texts;                // each link as typed
};

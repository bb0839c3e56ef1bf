/*
 * Keeps a list of the web addresses in a text document in step with its contents. update() runs
 * when a document is set and after each change to it: it searches paragraph by paragraph, stores
 * the results, and creates or deletes the highlighter that paints them. The highlighter searches
 * again for itself, one paragraph at a time. links(), linkAt() and open() only read what the last
 * update() stored in m_links and m_texts, two lists that share their indexes.
 */
#include "assets/KIVTextLinks.h"

#include <QDesktopServices>
#include <QQuickTextDocument>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextDocument>

namespace {

// Paints the addresses of each paragraph; the document's text is never touched.
class LinkHighlighter : public QSyntaxHighlighter {
public:
    LinkHighlighter(QTextDocument* document, QColor color)
        : QSyntaxHighlighter(document)
        , m_color(color)
    {
    }
    void setColor(QColor color)
    {
        m_color = color;
        // Paragraphs already painted keep the old colour until they are highlighted again.
        rehighlight();
    }

protected:
    void highlightBlock(const QString& text) override
    {
        QTextCharFormat format;
        format.setForeground(m_color);
        format.setFontUnderline(true);
        // Positions here count from the start of the paragraph, as setFormat() expects, so they
        // are not shifted as in update().
        for (const KIVLinkFinder::Link& link : KIVLinkFinder::find(text))
            setFormat(int(link.start), int(link.length), format);
    }

private:
    QColor m_color;
};

} // namespace

KIVTextLinks::KIVTextLinks(QObject* parent)
    : QObject(parent)
{
}

KIVTextLinks::~KIVTextLinks()
{
    // The highlighter's parent is the document, which may outlive this object. If the document
    // went first, the QPointer is null and the delete does nothing.
    delete m_highlighter.data();
}

void KIVTextLinks::setDocument(QQuickTextDocument* document)
{
    if (m_document == document)
        return;
    if (m_text)
        disconnect(m_text, nullptr, this, nullptr);
    // Deleting it empties the QPointer, so update() creates a new highlighter on the new document
    // instead of keeping one tied to the old.
    delete m_highlighter.data();
    m_document = document;
    m_text = document ? document->textDocument() : nullptr;
    if (m_text)
        connect(m_text, &QTextDocument::contentsChanged, this, &KIVTextLinks::update);
    // Runs for a null document too, which empties the lists, and before documentChanged() so that
    // its listeners read the new links.
    update();
    emit documentChanged();
}

void KIVTextLinks::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    if (m_highlighter)
        static_cast<LinkHighlighter*>(m_highlighter.data())->setColor(color);
    emit colorChanged();
}

void KIVTextLinks::update()
{
    QList<KIVLinkFinder::Link> found;
    QStringList texts;
    // Most texts hold no address: they cost one search for "http" and keep no highlighter.
    if (m_text && KIVLinkFinder::mayHoldLinks(m_text->toRawText())) {
        for (QTextBlock block = m_text->begin(); block.isValid(); block = block.next()) {
            const QString text = block.text();
            for (KIVLinkFinder::Link link : KIVLinkFinder::find(text)) {
                // Cut out before the shift below, while start still counts within the paragraph.
                texts.append(text.mid(link.start, link.length));
                // An address at 5 in a paragraph that begins at 20 gets document position 25.
                link.start += block.position();
                found.append(link);
            }
        }
    }
    if (!found.isEmpty() && !m_highlighter)
        m_highlighter = new LinkHighlighter(m_text, m_color);
    else if (found.isEmpty() && m_highlighter)
        delete m_highlighter.data();
    // Compared before the lists are replaced. The size test comes first because std::equal reads
    // as many entries from m_links as found has. Typing after the last address usually changes
    // nothing here; typing before one moves its start and is announced.
    const bool changed = found.size() != m_links.size() ||
        !std::equal(found.cbegin(), found.cend(), m_links.cbegin(), [](const auto& a, const auto& b) {
                             return a.start == b.start && a.length == b.length && a.url == b.url;
                         });
    m_links = std::move(found);
    m_texts = std::move(texts);
    if (changed)
        emit linksChanged();
}

QVariantList KIVTextLinks::links() const
{
    QVariantList list;
    list.reserve(m_links.size());
    for (const KIVLinkFinder::Link& link : m_links) {
        // The map is built before it is appended, so list.size() is still this link's index. The
        // end is exclusive: start 25 and length 10 give 35.
        list.append(QVariantMap{
            {QStringLiteral("start"), int(link.start)},
            {QStringLiteral("end"), int(link.start + link.length)},
            {QStringLiteral("text"), m_texts.at(list.size())},
            {QStringLiteral("address"), link.url.toString()},
        });
    }
    return list;
}

int KIVTextLinks::linkAt(int position) const
{
    for (int i = 0; i < m_links.size(); ++i) {
        const KIVLinkFinder::Link& link = m_links.at(i);
        // With start 25 and length 10, positions 25 to 34 match and 35 does not.
        if (position >= link.start && position < link.start + link.length)
            return i;
    }
    return -1;
}

void KIVTextLinks::open(int index) const
{
    // The -1 of linkAt() is ignored here, so its result can be passed on unchecked.
    if (index < 0 || index >= m_links.size())
        return;
    // The browser receives the encoded form: an international host in its ASCII (punycode)
    // spelling, a path with its percent escapes.
    QDesktopServices::openUrl(m_links.at(index).url);
}

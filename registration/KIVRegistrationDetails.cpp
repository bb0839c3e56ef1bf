/*
 * Decides whether the details typed for a new account are acceptable. valid() tests the fields one
 * after another and stops at the first that fails, so the caller learns yes or no but not which
 * rule was broken. Password classes are judged by Unicode category, so letters outside ASCII count
 * too.
 */
#include "registration/KIVRegistrationDetails.h"

#include <QRegularExpression>
#include <QStringView>
#include <algorithm>

namespace {

// The patterns must cover the whole text: a trailing line break does not slip past "$".
bool matchesWhole(const QString& text, const QString& pattern)
{
    const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern),
                                        QRegularExpression::UseUnicodePropertiesOption);
    return expression.match(text).hasMatch();
}

bool hasNameText(const QString& name)
{
    // Only spaces and tabs are trimmed here; a line break counts as content.
    return std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c != u' ' && c != u'\t'; });
}

template <class Predicate> bool anyCodePoint(const QString& text, Predicate predicate)
{
    // Whole code points are needed: an emoji is two surrogates in UTF-16, and neither of them has
    // the symbol category.
    const QList<uint> codePoints = text.toUcs4();
    return std::any_of(codePoints.cbegin(), codePoints.cend(),
                       [&](uint c) { return predicate(QChar::category(char32_t(c))); });
}

bool isUpper(QChar::Category c)
{
    return c == QChar::Letter_Uppercase || c == QChar::Letter_Titlecase;
}
bool isLower(QChar::Category c)
{
    return c == QChar::Letter_Lowercase;
}
bool isDigit(QChar::Category c)
{
    return c == QChar::Number_DecimalDigit;
}
bool isPunctuationOrSymbol(QChar::Category c)
{
    // Relies on the order of QChar::Category, where each of the two groups is one unbroken run.
    return (c >= QChar::Punctuation_Connector && c <= QChar::Punctuation_Other) ||
        (c >= QChar::Symbol_Math && c <= QChar::Symbol_Other);
}

} // namespace

bool KIVRegistrationDetails::valid() const
{
    // One first character plus 3 to 31 more makes 4 to 32 in all: "abc" fails and "_abc" passes.
    if (!matchesWhole(username, QStringLiteral("[a-z_][a-z0-9_]{3,31}")))
        return false;
    if (!matchesWhole(email, QStringLiteral("[^\\s@]+@[^\\s@]+\\.[^\\s@]+")))
        return false;
    if (!hasNameText(name))
        return false;
    // Bytes, not characters: a precomposed "é" counts as two.
    const qsizetype bytes = password.toUtf8().size();
    if (bytes < 12 || bytes > 128)
        return false;
    // Canonically equivalent spellings (precomposed or decomposed accents) are the same password.
    if (password.normalized(QString::NormalizationForm_D) != confirm.normalized(QString::NormalizationForm_D))
        return false;
    return anyCodePoint(password, isUpper) && anyCodePoint(password, isLower) && anyCodePoint(password, isDigit) &&
        anyCodePoint(password, isPunctuationOrSymbol);
}

/*
 * Holds the non-template half of the JSON codec: text to tree and back, and the errors raised on
 * the way. The decoding templates carry a path down through records and lists, built by joinPath
 * and indexPath; when a value does not fit, failMissing or failType puts that path into a
 * translated sentence and throws. Reading a server's error body stands apart: it gives an empty
 * string instead of throwing.
 */
#include "client/KIVWire.h"

#include <QCoreApplication>

namespace kivwire {

QString joinPath(const QString& parent, const char* key)
{
    const QString name = QString::fromUtf8(key);
    return parent.isEmpty() ? name : parent + QLatin1Char('.') + name;
}

QString indexPath(const QString& parent, std::size_t index)
{
    // A list at the top has no name, so its third element is item[2], and a key inside that is
    // item[2].saved.
    return (parent.isEmpty() ? QStringLiteral("item") : parent) + QStringLiteral("[%1]").arg(index);
}

static QString typeName(const Json& json)
{
    switch (json.type()) {
    case Json::value_t::null:
        return QStringLiteral("null");
    case Json::value_t::boolean:
        return QCoreApplication::translate("KIVWire", "true or false");
    case Json::value_t::string:
        return QCoreApplication::translate("KIVWire", "text");
    case Json::value_t::array:
        return QCoreApplication::translate("KIVWire", "a list");
    case Json::value_t::object:
        return QCoreApplication::translate("KIVWire", "an object");
    case Json::value_t::number_float:
        return QCoreApplication::translate("KIVWire", "a decimal number");
    // The parser stores 5 as unsigned and -5 as signed; both read the same to a person.
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return QCoreApplication::translate("KIVWire", "a whole number");
    default:
        return QCoreApplication::translate("KIVWire", "something else");
    }
}

static QString sentence(const QString& detail)
{
    //: %1 says what was wrong, e.g. "kiv_id" is missing. / it is not valid JSON.
    return QCoreApplication::translate("KIVWire", "The server's reply could not be read: %1").arg(detail);
}

void failMissing(const QString& path)
{
    throw KIVDecodingError(sentence(QCoreApplication::translate("KIVWire", "\"%1\" is missing.").arg(path)));
}

void failType(const QString& path, const char* expected, const Json& actual)
{
    // The text is looked up at run time, so callers mark it with QT_TRANSLATE_NOOP in this same
    // context.
    const QString wanted = QCoreApplication::translate("KIVWire", expected);
    if (path.isEmpty())
        throw KIVDecodingError(sentence(
            //: %1 and %2 are kinds of value: text, a list, a whole number, ...
            QCoreApplication::translate("KIVWire", "it should be %1 but is %2.").arg(wanted, typeName(actual))));
    // The three-argument arg() fills in one pass, so a "%2" inside a key from the reply is not
    // taken for a placeholder.
    throw KIVDecodingError(sentence(
        //: %1 is where in the reply (account.kiv_id); %2 and %3 are kinds of value: text, a list, ...
        QCoreApplication::translate("KIVWire", "\"%1\" should be %2 but is %3.").arg(path, wanted, typeName(actual))));
}

Json parse(const QByteArray& bytes)
{
    if (bytes.trimmed().isEmpty())
        throw KIVDecodingError(sentence(QCoreApplication::translate("KIVWire", "it is empty.")));
    try {
        return Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const nlohmann::json::exception&) {
        throw KIVDecodingError(sentence(QCoreApplication::translate("KIVWire", "it is not valid JSON.")));
    }
}

QByteArray dump(const Json& json)
{
    // dump() throws on a string that is not valid UTF-8.
    try {
        const std::string text = json.dump();
        return QByteArray(text.data(), qsizetype(text.size()));
    } catch (const nlohmann::json::exception& e) {
        throw KIVEncodingError(QCoreApplication::translate("KIVWire", "The request could not be prepared: %1")
                                   .arg(QString::fromUtf8(e.what())));
    }
}

} // namespace kivwire

QString kivDecodeFailureCode(const QByteArray& bytes)
{
    // With exceptions off, a bad body gives a discarded value, so an HTML error page yields ""
    // rather than a second failure.
    const auto json = kivwire::Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return {};
    const auto it = json.find("error");
    if (it == json.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

#include "client/KIVWire.h"

namespace kivwire {

QString joinPath(const QString& parent, const char* key)
{
    const QString name = QString::fromUtf8(key);
    return parent.isEmpty() ? name : parent + QLatin1Char('.') + name;
}

QString indexPath(const QString& parent, std::size_t index)
{
    return (parent.isEmpty() ? QStringLiteral("item") : parent) + QStringLiteral("[%1]").arg(index);
}

static const char* typeName(const Json& json)
{
    switch (json.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "true or false";
    case Json::value_t::string: return "text";
    case Json::value_t::array: return "a list";
    case Json::value_t::object: return "an object";
    case Json::value_t::number_float: return "a decimal number";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "a whole number";
    default: return "something else";
    }
}

static QString sentence(const QString& detail)
{
    return QStringLiteral("The server's reply could not be read: %1").arg(detail);
}

void failMissing(const QString& path)
{
    throw KIVDecodingError(sentence(QStringLiteral("\"%1\" is missing.").arg(path)));
}

void failType(const QString& path, const char* expected, const Json& actual)
{
    if (path.isEmpty())
        throw KIVDecodingError(sentence(QStringLiteral("it should be %1 but is %2.")
                                            .arg(QLatin1String(expected), QLatin1String(typeName(actual)))));
    throw KIVDecodingError(sentence(QStringLiteral("\"%1\" should be %2 but is %3.")
                                        .arg(path, QLatin1String(expected), QLatin1String(typeName(actual)))));
}

Json parse(const QByteArray& bytes)
{
    if (bytes.trimmed().isEmpty())
        throw KIVDecodingError(sentence(QStringLiteral("it is empty.")));
    try {
        return Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const nlohmann::json::exception&) {
        throw KIVDecodingError(sentence(QStringLiteral("it is not valid JSON.")));
    }
}

QByteArray dump(const Json& json)
{
    try {
        const std::string text = json.dump();
        return QByteArray(text.data(), qsizetype(text.size()));
    } catch (const nlohmann::json::exception& e) {
        throw KIVEncodingError(QStringLiteral("The request could not be prepared: %1").arg(QString::fromUtf8(e.what())));
    }
}

} // namespace kivwire

QString kivDecodeFailureCode(const QByteArray& bytes)
{
    const auto json = kivwire::Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return {};
    const auto it = json.find("error");
    if (it == json.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

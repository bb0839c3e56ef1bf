#pragma once
// The wire codec. A record declares its fields once, in its encoding order, with
// `wireFields()`; decoding and encoding walk that table. JSON types are strict: no
// number/bool/text conversions. Keys a record does not know are ignored.
//
//   struct KIVPublicUser {
//       QString id, username;
//       static auto wireFields() {
//           using namespace kivwire;
//           return std::tuple{required("id", &KIVPublicUser::id), required("username", &KIVPublicUser::username)};
//       }
//   };
//
// Field kinds: required(key, &R::m)  — missing or null fails the whole document;
//              optional(key, &R::m)  — m is std::optional<T>; missing or null gives absent,
//                                      absent is left out when encoding;
//              defaulted(key, &R::m, value) — missing or null gives value.
// Value types: QString, qint64, bool, std::vector<T>, std::map<QString, T>, std::optional<T>,
// nested records and EmptyResponse. Decoding std::optional<R> at the top level is the
// or-null marking: the literal null gives absent.

#include "client/KIVErrors.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

// A reply whose content is not needed; also the empty-object request body.
struct EmptyResponse {
    bool operator==(const EmptyResponse&) const = default;
};

namespace kivwire {

using Json = nlohmann::ordered_json;

template <class R, class T> struct RequiredField {
    const char* key;
    T R::*member;
};
template <class R, class T> struct OptionalField {
    const char* key;
    std::optional<T> R::*member;
};
template <class R, class T> struct DefaultedField {
    const char* key;
    T R::*member;
    T fallback;
};

template <class R, class T> RequiredField<R, T> required(const char* key, T R::*member)
{
    return {key, member};
}
template <class R, class T> OptionalField<R, T> optional(const char* key, std::optional<T> R::*member)
{
    return {key, member};
}
template <class R, class T, class V> DefaultedField<R, T> defaulted(const char* key, T R::*member, V&& fallback)
{
    return {key, member, T(std::forward<V>(fallback))};
}

template <class T>
concept Record = requires
{
    T::wireFields();
};

template <class T> struct IsVector : std::false_type {
};
template <class T> struct IsVector<std::vector<T>> : std::true_type {
};
template <class T> struct IsMap : std::false_type {
};
template <class T> struct IsMap<std::map<QString, T>> : std::true_type {
};
template <class T> struct IsOptional : std::false_type {
};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {
};

// Where in the document a value sits, for readable errors: account.kiv_id, posts[2].saved.
QString joinPath(const QString& parent, const char* key);
QString indexPath(const QString& parent, std::size_t index);
[[noreturn]] void failMissing(const QString& path);
[[noreturn]] void failType(const QString& path, const char* expected, const Json& actual);
Json parse(const QByteArray& bytes);
QByteArray dump(const Json& json);

template <class T> T decodeValue(const Json& json, const QString& path);

template <class R> R decodeRecord(const Json& json, const QString& path)
{
    if (!json.is_object())
        failType(path, QT_TRANSLATE_NOOP("KIVWire", "an object"), json);
    R record{};
    auto fields = R::wireFields();
    std::apply([&](const auto&... field) { (decodeField(record, json, path, field), ...); }, fields);
    return record;
}

template <class R, class T>
void decodeField(R& record, const Json& object, const QString& path, const RequiredField<R, T>& field)
{
    auto it = object.find(field.key);
    if (it == object.end() || it->is_null())
        failMissing(joinPath(path, field.key));
    record.*field.member = decodeValue<T>(*it, joinPath(path, field.key));
}

template <class R, class T>
void decodeField(R& record, const Json& object, const QString& path, const OptionalField<R, T>& field)
{
    auto it = object.find(field.key);
    if (it == object.end() || it->is_null())
        record.*field.member = std::nullopt;
    else
        record.*field.member = decodeValue<T>(*it, joinPath(path, field.key));
}

template <class R, class T>
void decodeField(R& record, const Json& object, const QString& path, const DefaultedField<R, T>& field)
{
    auto it = object.find(field.key);
    if (it == object.end() || it->is_null())
        record.*field.member = field.fallback;
    else
        record.*field.member = decodeValue<T>(*it, joinPath(path, field.key));
}

template <class T> T decodeValue(const Json& json, const QString& path)
{
    if constexpr (std::is_same_v<T, QString>) {
        if (!json.is_string())
            failType(path, QT_TRANSLATE_NOOP("KIVWire", "text"), json);
        return QString::fromStdString(json.get_ref<const std::string&>());
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!json.is_boolean())
            failType(path, QT_TRANSLATE_NOOP("KIVWire", "true or false"), json);
        return json.get<bool>();
    } else if constexpr (std::is_same_v<T, qint64>) {
        if (json.is_number_unsigned() && json.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
            failType(path, QT_TRANSLATE_NOOP("KIVWire", "a whole number that fits in 64 bits"), json);
        if (!json.is_number_integer())
            failType(path, QT_TRANSLATE_NOOP("KIVWire", "a whole number"), json);
        return json.get<qint64>();
    } else if constexpr (std::is_same_v<T, EmptyResponse>) {
        return EmptyResponse{};
    } else if constexpr (IsOptional<T>::value) {
        if (json.is_null())
            return std::nullopt;
        return decodeValue<typename T::value_type>(json, path);
    } else if constexpr (IsVector<T>::value) {
        if (!json.is_array())
            failType(path, QT_TRANSLATE_NOOP("KIVWire", "a list"), json);
        T list;
        list.reserve(json.size());
        for (std::size_t i = 0; i < json.size(); ++i)
            list.push_back(decodeValue<typename T::value_type>(json[i], indexPath(path, i)));
        return list;
    } else if constexpr (IsMap<T>::value) {
        if (!json.is_object())
            failType(path, QT_TRANSLATE_NOOP("KIVWire", "an object"), json);
        T map;
        for (const auto& [key, value] : json.items())
            map.emplace(QString::fromStdString(key),
                        decodeValue<typename T::mapped_type>(value, joinPath(path, key.c_str())));
        return map;
    } else {
        static_assert(Record<T>, "not a wire value type");
        return decodeRecord<T>(json, path);
    }
}

template <class T> Json encodeValue(const T& value);

template <class R, class T> void encodeField(Json& object, const R& record, const RequiredField<R, T>& field)
{
    object[field.key] = encodeValue(record.*field.member);
}
template <class R, class T> void encodeField(Json& object, const R& record, const OptionalField<R, T>& field)
{
    if (const auto& value = record.*field.member)
        object[field.key] = encodeValue(*value);
}
template <class R, class T> void encodeField(Json& object, const R& record, const DefaultedField<R, T>& field)
{
    object[field.key] = encodeValue(record.*field.member);
}

template <class T> Json encodeValue(const T& value)
{
    if constexpr (std::is_same_v<T, QString>) {
        return value.toStdString();
    } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, qint64>) {
        return value;
    } else if constexpr (std::is_same_v<T, EmptyResponse>) {
        return Json::object();
    } else if constexpr (IsOptional<T>::value) {
        return value ? encodeValue(*value) : Json(nullptr);
    } else if constexpr (IsVector<T>::value) {
        Json list = Json::array();
        for (const auto& item : value)
            list.push_back(encodeValue(item));
        return list;
    } else if constexpr (IsMap<T>::value) {
        Json map = Json::object();
        for (const auto& [key, item] : value)
            map[key.toStdString()] = encodeValue(item);
        return map;
    } else {
        static_assert(Record<T>, "not a wire value type");
        Json object = Json::object();
        auto fields = T::wireFields();
        std::apply([&](const auto&... field) { (encodeField(object, value, field), ...); }, fields);
        return object;
    }
}

} // namespace kivwire

// Decodes a whole reply body as T; throws KIVDecodingError with a sentence naming the key.
template <class T> T kivDecode(const QByteArray& bytes)
{
    return kivwire::decodeValue<T>(kivwire::parse(bytes), QString());
}

// Encodes a record as a compact UTF-8 JSON document with its keys in declared order.
template <class T> QByteArray kivEncode(const T& value)
{
    return kivwire::dump(kivwire::encodeValue(value));
}

// The server's error body, read leniently: its "error" text, or "" for anything else.
QString kivDecodeFailureCode(const QByteArray& bytes);

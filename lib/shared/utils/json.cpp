#include "shared/utils/json.h"

#include <cmath>
#include <limits>

namespace json {

Json parse(const QByteArray &utf8)
{
    Json out = Json::parse(utf8.begin(), utf8.end(), nullptr, false);
    if (out.is_discarded())
        throw FormatError(QStringLiteral("Invalid JSON"));
    return out;
}

Json parse(const QString &text) { return parse(text.toUtf8()); }

QByteArray dump(const Json &value)
{
    // Replace invalid UTF-8 rather than throw: stored strings come from QString and are valid.
    const std::string s = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), qsizetype(s.size()));
}

QString dumpString(const Json &value) { return QString::fromUtf8(dump(value)); }

const Json *find(const Json &object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<qint64> asInt(const Json &v)
{
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(u);
    }
    if (v.is_number_integer())
        return v.get<qint64>();
    return std::nullopt;
}

std::optional<double> asFiniteDouble(const Json &v)
{
    if (!v.is_number())
        return std::nullopt;
    const double d = v.get<double>();
    if (!std::isfinite(d))
        return std::nullopt;
    return d;
}

qint64 truncatedInt(const Json &object, std::string_view key)
{
    const Json *v = find(object, key);
    if (!v)
        return 0;
    if (auto i = asInt(*v))
        return *i;
    // 2^63 itself does not fit: the bound is exclusive on both sides.
    if (auto d = asFiniteDouble(*v); d && *d > -9223372036854775808.0 && *d < 9223372036854775808.0)
        return qint64(*d);
    return 0;
}

std::optional<QString> optString(const Json &object, std::string_view key)
{
    const Json *v = find(object, key);
    if (!v || !v->is_string())
        return std::nullopt;
    return fromStd(v->get_ref<const std::string &>());
}

std::optional<bool> optBool(const Json &object, std::string_view key)
{
    const Json *v = find(object, key);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

std::optional<qint64> optInt(const Json &object, std::string_view key)
{
    const Json *v = find(object, key);
    return v ? asInt(*v) : std::nullopt;
}

std::optional<double> optDouble(const Json &object, std::string_view key)
{
    const Json *v = find(object, key);
    return v ? asFiniteDouble(*v) : std::nullopt;
}

std::optional<QStringList> optStringList(const Json &object, std::string_view key)
{
    const Json *v = find(object, key);
    if (!v || !v->is_array())
        return std::nullopt;
    QStringList out;
    out.reserve(qsizetype(v->size()));
    for (const Json &e : *v) {
        if (!e.is_string())
            return std::nullopt;
        out.append(fromStd(e.get_ref<const std::string &>()));
    }
    return out;
}

const Json &requireObject(const Json &value, const QString &message)
{
    if (!value.is_object())
        throw TypeError(message);
    return value;
}

const Json &requireArray(const Json &value, const QString &message)
{
    if (!value.is_array())
        throw TypeError(message);
    return value;
}

QString requireString(const Json &object, std::string_view key, const QString &message)
{
    auto v = optString(object, key);
    if (!v)
        throw TypeError(message);
    return *v;
}

bool requireBool(const Json &object, std::string_view key, const QString &message)
{
    auto v = optBool(object, key);
    if (!v)
        throw TypeError(message);
    return *v;
}

qint64 requireInt(const Json &object, std::string_view key, const QString &message)
{
    auto v = optInt(object, key);
    if (!v)
        throw TypeError(message);
    return *v;
}

} // namespace json

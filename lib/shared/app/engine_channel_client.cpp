/*
 * Carries a method call over the messenger and converts values both ways: the QVariant arguments
 * are encoded, the call is awaited, and its outcome is decoded into a success, error or missing
 * reply. The two converters are static and recursive, so nested lists and maps pass through the
 * same switch at each level. A round trip does not keep every type: a Float comes back as double,
 * a Short as int and a QStringList as a QVariantList.
 */
#include "shared/app/engine_channel_client.h"

#include "engine/method_channel.h"

#include <QByteArray>

using engine::EncodableKind;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

Task<ChannelReply> EngineChannelClient::invokeMethod(QString channel, QString method, QVariant arguments)
{
    // The channel object and the by-value parameters live in the coroutine frame, so they are
    // still there after the await even if the caller's own strings are gone.
    const engine::MethodChannel ch(*messenger_, channel.toStdString());
    engine::MethodReply reply = co_await ch.invokeMethod(method.toStdString(), toEncodable(arguments));
    if (reply.isSuccess())
        co_return ChannelReply::success(fromEncodable(reply.value()));
    if (reply.isError()) {
        const engine::MethodError &e = reply.error();
        // Stays empty when the engine sent no message, so callers can tell that from an empty
        // text.
        std::optional<QString> message;
        if (e.message)
            message = QString::fromStdString(*e.message);
        co_return ChannelReply::error(QString::fromStdString(e.code), message, fromEncodable(e.details));
    }
    co_return ChannelReply::missing();
}

EncodableValue EngineChannelClient::toEncodable(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return {};
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return int32_t(value.toInt());
    // UInt takes the 64-bit path because its upper half does not fit int32_t: 3000000000 would
    // turn negative there.
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return static_cast<long long>(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return engine::ByteList(bytes.begin(), bytes.end());
    }
    case QMetaType::QStringList: {
        EncodableList list;
        for (const QString &s : value.toStringList())
            list.emplace_back(s);
        return list;
    }
    case QMetaType::QVariantList: {
        EncodableList list;
        // An element without a channel form becomes null in its place, so the positions of the
        // others hold.
        for (const QVariant &v : value.toList())
            list.push_back(toEncodable(v));
        return list;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        EncodableMap map;
        // A hash is first turned into a map, so both types are walked in key order by the loop
        // below.
        const QVariantMap m = value.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
            map.emplace(EncodableValue(it.key()), toEncodable(it.value()));
        return map;
    }
    default:
        return {};
    }
}

QVariant EngineChannelClient::fromEncodable(const EncodableValue &value)
{
    switch (value.kind()) {
    case EncodableKind::Null:
        return {};
    case EncodableKind::Bool:
        return value.get<bool>();
    case EncodableKind::Int32:
        return int(value.get<int32_t>());
    case EncodableKind::Int64:
        return qlonglong(value.get<int64_t>());
    case EncodableKind::Double:
        return value.get<double>();
    case EncodableKind::String:
        return QString::fromStdString(value.get<std::string>());
    case EncodableKind::Bytes: {
        const auto &b = value.get<engine::ByteList>();
        // This constructor copies the bytes, so the result does not depend on the lifetime of
        // `value`.
        return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
    }
    case EncodableKind::Int32List: {
        // Each number becomes a QVariant of its own, so encoding the result again gives a general
        // list, not a typed one.
        QVariantList out;
        for (int32_t v : value.get<engine::Int32List>())
            out.append(int(v));
        return out;
    }
    case EncodableKind::Int64List: {
        QVariantList out;
        for (int64_t v : value.get<engine::Int64List>())
            out.append(qlonglong(v));
        return out;
    }
    case EncodableKind::DoubleList: {
        QVariantList out;
        for (double v : value.get<engine::DoubleList>())
            out.append(v);
        return out;
    }
    case EncodableKind::List: {
        QVariantList out;
        for (const EncodableValue &v : value.get<EncodableList>())
            out.append(fromEncodable(v));
        return out;
    }
    case EncodableKind::Map: {
        QVariantMap out;
        // The key's `toString` gives null for a key that is not text, and that entry is dropped:
        // {"a": 1, 2: "b"} comes out with "a" alone.
        for (const auto &[k, v] : value.get<EncodableMap>())
            if (const std::string *key = k.toString())
                out.insert(QString::fromStdString(*key), fromEncodable(v));
        return out;
    }
    }
    return {};
}

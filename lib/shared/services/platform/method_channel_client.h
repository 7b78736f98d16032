#pragma once

#include "shared/utils/async.h"
#include "shared/utils/errors.h"

#include <QString>
#include <QVariant>
#include <optional>

// The answer of the host program to one method call.
struct ChannelReply {
    enum class Kind { Success, Error, Missing };

    Kind kind = Kind::Missing;
    QVariant value;                 // Success: the result (invalid for null)
    QString code;                   // Error: the platform error's code
    std::optional<QString> message; // Error: none when the host sent no message
    QVariant details;

    static ChannelReply success(QVariant value = {}) { return {Kind::Success, std::move(value), {}, {}, {}}; }
    static ChannelReply error(QString code, std::optional<QString> message = std::nullopt, QVariant details = {})
    {
        return {Kind::Error, {}, std::move(code), std::move(message), std::move(details)};
    }
    static ChannelReply missing() { return {}; }

    bool isSuccess() const { return kind == Kind::Success; }
    bool isError() const { return kind == Kind::Error; }
    bool isMissing() const { return kind == Kind::Missing; }
};

// The host answered a call with a platform error.
class PlatformChannelError : public MirvoError {
public:
    PlatformChannelError(QString code, std::optional<QString> message, QVariant details = {})
        : MirvoError(message ? code + QStringLiteral(": ") + *message : code), code_(std::move(code)),
          hostMessage_(std::move(message)), details_(std::move(details))
    {
    }
    const QString &code() const { return code_; }
    const std::optional<QString> &hostMessage() const { return hostMessage_; }
    const QVariant &details() const { return details_; }

private:
    QString code_;
    std::optional<QString> hostMessage_;
    QVariant details_;
};

// The host has no handler for the channel, or does not implement the method.
class MissingChannelHandlerError : public MirvoError {
public:
    MissingChannelHandlerError(const QString &channel, const QString &method)
        : MirvoError(QStringLiteral("No implementation found for method %1 on channel %2").arg(method, channel))
    {
    }
};

// Method calls to the host program over named channels ("com.mirvo.calendar/...").
// Values travel as QVariant: invalid (null), bool, int, qlonglong, double,
// QString, QByteArray, QVariantList and QVariantMap (text keys).
//
// The services of this library call through `instance()`; the application
// installs a client over the engine's messenger at start-up. Until then (and in
// tests that install nothing) every call meets no handler.
class MethodChannelClient {
public:
    virtual ~MethodChannelClient() = default;

    virtual Task<ChannelReply> invokeMethod(QString channel, QString method, QVariant arguments) = 0;

    static MethodChannelClient &instance();
    // nullptr restores the client without host. The client is not owned.
    static void setInstance(MethodChannelClient *client);

    // Calls and returns the success value; a platform error raises
    // PlatformChannelError, a missing handler MissingChannelHandlerError.
    static Task<QVariant> invoke(QString channel, QString method, QVariant arguments = {});
};

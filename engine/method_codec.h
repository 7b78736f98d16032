#pragma once

// The standard method codec: method calls and their reply envelopes.
//
//   call:     string value (method name), then one argument value
//   success:  byte 0, then the result value
//   error:    byte 1, then code (string), message (string or null), details
//   missing:  an empty message (no handler, or the handler does not implement the method)

#include "engine/message_codec.h"

#include <optional>
#include <string>

namespace engine {

struct MethodCall {
    std::string method;
    EncodableValue arguments;
};

struct MethodError {
    std::string code;
    // An empty message travels as null and arrives as nullopt.
    std::optional<std::string> message;
    EncodableValue details;

    std::string messageOr(std::string fallback = {}) const { return message ? *message : std::move(fallback); }
};

// The answer to a method call, one of three outcomes that callers branch on.
class MethodReply {
public:
    enum class Kind { Success, Error, Missing };

    MethodReply() = default; // missing
    static MethodReply success(EncodableValue value = {});
    static MethodReply failure(MethodError error);
    static MethodReply failure(std::string code, std::string message = {}, EncodableValue details = {});
    static MethodReply missing() { return MethodReply(); }

    Kind kind() const { return kind_; }
    bool isSuccess() const { return kind_ == Kind::Success; }
    bool isError() const { return kind_ == Kind::Error; }
    // No handler on the other side, or the handler answered not-implemented.
    bool isMissing() const { return kind_ == Kind::Missing; }

    // The success value; null for the other outcomes.
    const EncodableValue &value() const { return value_; }
    EncodableValue takeValue() { return std::move(value_); }
    // The platform error; an empty code for the other outcomes.
    const MethodError &error() const { return error_; }

    std::string debugString() const;

private:
    Kind kind_ = Kind::Missing;
    EncodableValue value_;
    MethodError error_;
};

class StandardMethodCodec {
public:
    static ByteList encodeMethodCall(const MethodCall &call);
    static std::optional<MethodCall> decodeMethodCall(ByteSpan bytes, std::string *error = nullptr);

    static ByteList encodeSuccessEnvelope(const EncodableValue &value);
    static ByteList encodeErrorEnvelope(const std::string &code, const std::string &message = {},
                                        const EncodableValue &details = {});
    // The reply in an envelope; an empty envelope is the missing outcome.
    // Nothing (with a reason) when the bytes are malformed.
    static std::optional<MethodReply> decodeEnvelope(ByteSpan bytes, std::string *error = nullptr);
};

} // namespace engine

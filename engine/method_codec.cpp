/*
 * Builds and reads the bytes of method calls and their replies on top of the message codec.
 * Encoders append whole values one after another with no outer length. Decoders read them back in
 * the same order through one WireReader and let its stored error decide at the end, in finish,
 * whether the result may be returned.
 */
#include "engine/method_codec.h"

namespace engine {

namespace {

constexpr uint8_t kSuccessEnvelope = 0;
constexpr uint8_t kErrorEnvelope = 1;

// The shared last step of both decoders. An earlier failure is kept as the reason, and the check
// for leftover bytes runs only when everything before it succeeded.
bool finish(WireReader &r, std::string *error)
{
    bool ok = r.error().empty();
    if (ok && !r.atEnd())
        ok = r.fail("trailing bytes after the envelope");
    if (!ok && error)
        *error = r.error();
    return ok;
}

} // namespace

MethodReply MethodReply::success(EncodableValue value)
{
    MethodReply r;
    r.kind_ = Kind::Success;
    r.value_ = std::move(value);
    return r;
}

MethodReply MethodReply::failure(MethodError error)
{
    MethodReply r;
    r.kind_ = Kind::Error;
    r.error_ = std::move(error);
    // Turns an empty message into nullopt, so an error built locally looks the same as one that
    // travelled, where an empty message is sent as null.
    if (r.error_.message && r.error_.message->empty())
        r.error_.message.reset();
    return r;
}

MethodReply MethodReply::failure(std::string code, std::string message, EncodableValue details)
{
    MethodError e{std::move(code), std::nullopt, std::move(details)};
    if (!message.empty())
        e.message = std::move(message);
    return failure(std::move(e));
}

std::string MethodReply::debugString() const
{
    switch (kind_) {
    case Kind::Success: return "success(" + value_.debugString() + ")";
    case Kind::Error:
        // The quotes tell a message whose text is null apart from an absent one, which prints
        // bare.
        return "error(" + error_.code + ", " + (error_.message ? '"' + *error_.message + '"' : std::string("null")) +
               ", " + error_.details.debugString() + ")";
    case Kind::Missing: return "missing";
    }
    return "?";
}

// Calling "ping" with null arguments gives 06 04 70 69 6E 67 00: the name as a string value, then
// the null tag.
ByteList StandardMethodCodec::encodeMethodCall(const MethodCall &call)
{
    ByteList out;
    StandardMessageCodec::encodeInto(out, EncodableValue(call.method));
    StandardMessageCodec::encodeInto(out, call.arguments);
    return out;
}

std::optional<MethodCall> StandardMethodCodec::decodeMethodCall(ByteSpan bytes, std::string *error)
{
    WireReader r(bytes);
    EncodableValue name;
    MethodCall call;
    if (r.readValue(name)) {
        if (auto *s = name.getIf<std::string>()) {
            call.method = std::move(*s);
            // The result can be ignored because a failure stays in the reader and finish sees it.
            // Arguments are required on the wire: a call that ends after its name is refused, so
            // no arguments must be sent as null.
            r.readValue(call.arguments);
        } else {
            r.fail("method name is not a string");
        }
    }
    if (!finish(r, error))
        return std::nullopt;
    return call;
}

ByteList StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue &value)
{
    // A null result still takes two bytes, 00 00, which keeps it distinct from the empty message
    // of the missing outcome.
    ByteList out{kSuccessEnvelope};
    StandardMessageCodec::encodeInto(out, value);
    return out;
}

ByteList StandardMethodCodec::encodeErrorEnvelope(const std::string &code, const std::string &message,
                                                  const EncodableValue &details)
{
    ByteList out{kErrorEnvelope};
    StandardMessageCodec::encodeInto(out, EncodableValue(code));
    StandardMessageCodec::encodeInto(out, message.empty() ? EncodableValue() : EncodableValue(message));
    StandardMessageCodec::encodeInto(out, details);
    return out;
}

std::optional<MethodReply> StandardMethodCodec::decodeEnvelope(ByteSpan bytes, std::string *error)
{
    // Has to come before any read, which would report an empty message as truncated. It also
    // guarantees that the readByte below finds its byte.
    if (bytes.empty())
        return MethodReply::missing();
    WireReader r(bytes);
    uint8_t kind = 0;
    r.readByte(kind);
    // Starts out as missing, but that placeholder cannot escape after a failed read, because
    // finish then returns nothing.
    MethodReply reply;
    if (kind == kSuccessEnvelope) {
        EncodableValue value;
        if (r.readValue(value))
            reply = MethodReply::success(std::move(value));
    } else if (kind == kErrorEnvelope) {
        EncodableValue code, message, details;
        // The short-circuit keeps the wire order and stops at the first bad value; types are
        // checked only once all three have been read.
        if (r.readValue(code) && r.readValue(message) && r.readValue(details)) {
            if (!code.isString())
                r.fail("error code is not a string");
            else if (!message.isString() && !message.isNull())
                r.fail("error message is neither a string nor null");
            else {
                MethodError e{code.get<std::string>(), std::nullopt, std::move(details)};
                if (auto *m = message.getIf<std::string>())
                    e.message = *m;
                reply = MethodReply::failure(std::move(e));
            }
        }
    } else {
        r.fail("unknown envelope kind " + std::to_string(kind));
    }
    if (!finish(r, error))
        return std::nullopt;
    return reply;
}

} // namespace engine

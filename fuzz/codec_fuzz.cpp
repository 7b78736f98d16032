// Decodes arbitrary bytes with the message and method codecs. Whatever decodes
// must encode again to bytes that decode to the same value.

#include "engine/message_codec.h"
#include "engine/method_codec.h"

#include <cstdlib>

using namespace engine;

namespace {

// Aborting makes the fuzzer record the input as a crash, and unlike assert it also works in builds
// with NDEBUG.
void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

// The same bytes go to three decoders in turn, and a refusal by one just skips its block.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ByteSpan bytes(data, size);

    if (auto value = StandardMessageCodec::decode(bytes)) {
        const ByteList again = StandardMessageCodec::encode(*value);
        auto back = StandardMessageCodec::decode(again);
        check(back && *back == *value);
        // Stricter than equal values: the second encoding must match the first byte for byte.
        // Neither is compared with the input itself.
        check(StandardMessageCodec::encode(*back) == again);
    }

    if (auto call = StandardMethodCodec::decodeMethodCall(bytes)) {
        auto back = StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(*call));
        check(back && back->method == call->method && back->arguments == call->arguments);
    }

    if (auto reply = StandardMethodCodec::decodeEnvelope(bytes)) {
        // Stays empty for a reply that is neither success nor error, so decoding no bytes must
        // give that same kind back.
        ByteList again;
        if (reply->isSuccess())
            again = StandardMethodCodec::encodeSuccessEnvelope(reply->value());
        else if (reply->isError())
            again = StandardMethodCodec::encodeErrorEnvelope(reply->error().code, reply->error().messageOr(),
                                                             reply->error().details);
        auto back = StandardMethodCodec::decodeEnvelope(again);
        // Value and error fields are compared whatever the kind, after the check that decoding
        // gave a result.
        check(back && back->kind() == reply->kind() && back->value() == reply->value() &&
              back->error().code == reply->error().code && back->error().message == reply->error().message &&
              back->error().details == reply->error().details);
    }
    return 0;
}

#pragma once

#include "engine/binary_messenger.h"
#include "engine/encodable_value.h"
#include "shared/services/platform/method_channel_client.h"

// The application's channel client over the engine's messenger: the core
// services' calls become method calls with the standard codec.
class EngineChannelClient final : public MethodChannelClient {
public:
    // The messenger must outlive the client.
    explicit EngineChannelClient(engine::BinaryMessenger &messenger) : messenger_(&messenger) {}

    Task<ChannelReply> invokeMethod(QString channel, QString method, QVariant arguments) override;

    // Values between the two forms. Maps keep their text keys only; typed
    // number lists become lists; kinds QVariant has no channel form for become null.
    static engine::EncodableValue toEncodable(const QVariant &value);
    static QVariant fromEncodable(const engine::EncodableValue &value);

private:
    engine::BinaryMessenger *messenger_;
};

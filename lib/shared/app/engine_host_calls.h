#pragma once

#include "engine/binary_messenger.h"
#include "shared/app/host_calls.h"

// The host's calls into the application over the engine's messenger: each
// handler is installed on its channel, and its reply (a value, an error or not
// implemented) goes back when the handler's task ends.
class EngineHostCalls final : public app::HostCalls {
public:
    // The messenger must outlive the registry.
    explicit EngineHostCalls(engine::BinaryMessenger &messenger) : messenger_(&messenger) {}
    ~EngineHostCalls() override;

    void setReplyHandler(const QString &channel, ReplyHandler handler) override;

private:
    engine::BinaryMessenger *messenger_;
};

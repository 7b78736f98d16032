/*
 * Declares the owner of the function table and of the data it points at. The table's context is
 * the bridge's own address, so the bridge must outlive every use of api().
 */
#pragma once

// Host side of the module boundary: a MirvoEngineApi whose functions reach the
// application end of a MessageHub and the view.

#include "engine/binary_messenger.h"
#include "engine/module_abi.h"

#include <QPointer>
#include <string>
#include <vector>

namespace engine {

class EngineView;

class ModuleApiBridge {
public:
    ModuleApiBridge(MessageHub &hub, EngineView *view, std::string assetsPath, std::vector<std::string> arguments);
    // A copied table would still carry the context and string pointers of the original bridge.
    ModuleApiBridge(const ModuleApiBridge &) = delete;
    ModuleApiBridge &operator=(const ModuleApiBridge &) = delete;

    const MirvoEngineApi *api() const { return &api_; }

private:
    static void send(void *context, const char *channel, const uint8_t *data, size_t size, MirvoReplyCallback reply,
                     void *replyUser);
    static void setMessageHandler(void *context, const char *channel, MirvoMessageCallback handler, void *handlerUser);
    static void respond(void *context, MirvoResponse *response, const uint8_t *data, size_t size);
    static void requestNextFrame(void *context, MirvoFrameCallback callback, void *user);

    // Not owned; the hub must outlive the bridge.
    MessageHub *hub_;
    QPointer<EngineView> view_;
    std::string assetsPath_;
    std::vector<std::string> arguments_;
    // Points into the strings of arguments_, which therefore must not change after construction.
    std::vector<const char *> argumentPointers_;
    MirvoEngineApi api_{};
};

} // namespace engine

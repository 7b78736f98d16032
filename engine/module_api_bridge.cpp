/*
 * Fills the C function table with static functions that recover the bridge from the context
 * pointer and forward to the hub's application end or to the view. Module callbacks arrive as a
 * function plus a user pointer and are wrapped in lambdas for the hub. The table points into
 * strings and arrays the bridge owns, so it is usable only while the bridge lives.
 */
#include "engine/module_api_bridge.h"

#include "engine/engine_view.h"

// One pending answer to a message delivered to the module.
struct MirvoResponse {
    engine::BinaryReply reply;
};

namespace engine {

ModuleApiBridge::ModuleApiBridge(MessageHub &hub, EngineView *view, std::string assetsPath,
                                 std::vector<std::string> arguments)
    : hub_(&hub), view_(view), assetsPath_(std::move(assetsPath)), arguments_(std::move(arguments))
{
    for (const auto &a : arguments_)
        argumentPointers_.push_back(a.c_str());
    // The closing null is not counted: two arguments give three pointers and an argument_count of
    // 2. It must be added before data() is taken below, since growth can move the array.
    argumentPointers_.push_back(nullptr);
    api_.abi_version = MIRVO_ENGINE_ABI_VERSION;
    api_.struct_size = sizeof(MirvoEngineApi);
    api_.context = this;
    api_.send = &ModuleApiBridge::send;
    api_.set_message_handler = &ModuleApiBridge::setMessageHandler;
    api_.respond = &ModuleApiBridge::respond;
    api_.request_next_frame = &ModuleApiBridge::requestNextFrame;
    // Stored as a QWidget pointer because ModuleContext::view casts it straight back to that type.
    api_.view = static_cast<QWidget *>(view);
    api_.assets_path = assetsPath_.c_str();
    api_.arguments = argumentPointers_.data();
    api_.argument_count = arguments_.size();
}

void ModuleApiBridge::send(void *context, const char *channel, const uint8_t *data, size_t size,
                           MirvoReplyCallback reply, void *replyUser)
{
    auto *self = static_cast<ModuleApiBridge *>(context);
    if (!channel)
        return;
    BinaryReplyCallback onReply;
    if (reply) {
        // The bytes belong to this call, so the module must copy what it wants to keep before its
        // callback returns.
        onReply = [reply, replyUser](ByteList bytes) { reply(replyUser, bytes.data(), bytes.size()); };
    }
    self->hub_->application().send(channel, data && size ? ByteList(data, data + size) : ByteList{},
                                   std::move(onReply));
}

void ModuleApiBridge::setMessageHandler(void *context, const char *channel, MirvoMessageCallback handler,
                                        void *handlerUser)
{
    auto *self = static_cast<ModuleApiBridge *>(context);
    if (!channel)
        return;
    if (!handler) {
        self->hub_->application().setMessageHandler(channel, {});
        return;
    }
    // Each message gets its own heap-allocated response, which the module owns until it passes it
    // to respond.
    self->hub_->application().setMessageHandler(channel, [handler, handlerUser](ByteList message, BinaryReply reply) {
        handler(handlerUser, message.data(), message.size(), new MirvoResponse{std::move(reply)});
    });
}

// Consumes the response: it is deleted once the reply is sent, so the module must not use the
// pointer again.
void ModuleApiBridge::respond(void *, MirvoResponse *response, const uint8_t *data, size_t size)
{
    if (!response)
        return;
    response->reply.send(data && size ? ByteList(data, data + size) : ByteList{});
    delete response;
}

void ModuleApiBridge::requestNextFrame(void *context, MirvoFrameCallback callback, void *user)
{
    auto *self = static_cast<ModuleApiBridge *>(context);
    // view_ turns null when the widget is destroyed, so a late request does not reach a dead view.
    if (!callback || !self->view_)
        return;
    self->view_->requestNextFrame([callback, user] { callback(user); });
}

} // namespace engine

/*
 * Turns the host's C table back into C++ messaging, view access and frame callbacks. The table
 * takes plain functions with a user pointer, so closures are moved to the heap: replies and frame
 * callbacks are freed by the function that runs them, while message handlers stay in handlers_
 * until replaced or removed. The table is kept by pointer and must outlive the context.
 */
#include "engine/module_context.h"

#include <QWidget>

namespace engine {

// The user pointer the host holds for a channel. It lives behind a unique_ptr so its address stays
// fixed, and carries the API because deliverMessage is static.
struct ModuleMessenger::HandlerBox {
    const MirvoEngineApi *api;
    std::string channel;
    BinaryMessageHandler handler;
};

ModuleMessenger::ModuleMessenger(const MirvoEngineApi *api) : api_(api) {}

ModuleMessenger::~ModuleMessenger()
{
    // The host lets go of each box here, before the map frees them.
    for (const auto &[channel, box] : handlers_)
        api_->set_message_handler(api_->context, channel.c_str(), nullptr, nullptr);
}

void ModuleMessenger::deliverReply(void *user, const uint8_t *data, size_t size)
{
    // Takes ownership, so the callback is freed even if it throws; the host may deliver a reply
    // only once.
    std::unique_ptr<BinaryReplyCallback> callback(static_cast<BinaryReplyCallback *>(user));
    (*callback)(data && size ? ByteList(data, data + size) : ByteList{});
}

void ModuleMessenger::deliverMessage(void *user, const uint8_t *data, size_t size, MirvoResponse *response)
{
    auto *box = static_cast<HandlerBox *>(user);
    const MirvoEngineApi *api = box->api;
    // Copied first: the handler may replace itself, which frees the box.
    BinaryMessageHandler handler = box->handler;
    // Captures the API and response instead of the box, so an answer can still be sent after the
    // box is gone.
    BinaryReply reply(box->channel, [api, response](ByteList bytes) {
        api->respond(api->context, response, bytes.data(), bytes.size());
    });
    handler(data && size ? ByteList(data, data + size) : ByteList{}, std::move(reply));
}

void ModuleMessenger::send(const std::string &channel, ByteList message, BinaryReplyCallback onReply)
{
    // Without a callback both the function and the user pointer are null, which tells the host
    // that no answer is wanted.
    void *user = onReply ? new BinaryReplyCallback(std::move(onReply)) : nullptr;
    api_->send(api_->context, channel.c_str(), message.data(), message.size(), user ? &deliverReply : nullptr, user);
}

void ModuleMessenger::setMessageHandler(const std::string &channel, BinaryMessageHandler handler)
{
    if (!handler) {
        api_->set_message_handler(api_->context, channel.c_str(), nullptr, nullptr);
        handlers_.erase(channel);
        return;
    }
    auto box = std::make_unique<HandlerBox>(HandlerBox{api_, channel, std::move(handler)});
    api_->set_message_handler(api_->context, channel.c_str(), &deliverMessage, box.get());
    handlers_[channel] = std::move(box); // the old box is freed once the host stopped using it
}

std::unique_ptr<ModuleContext> ModuleContext::attach(const MirvoEngineApi *api, std::string *error)
{
    auto fail = [&](const char *reason) {
        if (error)
            *error = reason;
        return nullptr;
    };
    if (!api)
        return fail("no engine API");
    // The version must match exactly, but a larger struct is accepted; a smaller one would have
    // fields read past its end.
    if (api->abi_version != MIRVO_ENGINE_ABI_VERSION || api->struct_size < sizeof(MirvoEngineApi))
        return fail("the engine API is of another version");
    if (!api->send || !api->set_message_handler || !api->respond || !api->request_next_frame)
        return fail("the engine API is incomplete");
    return std::unique_ptr<ModuleContext>(new ModuleContext(api));
}

ModuleContext::ModuleContext(const MirvoEngineApi *api) : api_(api), messenger_(api)
{
    // Missing entries become empty strings, so positions and count match the host's: a count of 2
    // with a null array gives two empty strings.
    for (size_t i = 0; i < api->argument_count; ++i)
        arguments_.emplace_back(api->arguments && api->arguments[i] ? api->arguments[i] : "");
}

QWidget *ModuleContext::view() const { return static_cast<QWidget *>(api_->view); }

QString ModuleContext::assetsPath() const
{
    return api_->assets_path ? QString::fromUtf8(api_->assets_path) : QString();
}

void ModuleContext::requestNextFrame(std::function<void()> callback) const
{
    if (!callback)
        return;
    auto *user = new std::function<void()>(std::move(callback));
    // Only a lambda without captures converts to a C function pointer, so the closure travels as
    // the user pointer and is freed after its single run.
    api_->request_next_frame(api_->context, [](void *u) {
        std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()> *>(u));
        (*fn)();
    }, user);
}

} // namespace engine

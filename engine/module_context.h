#pragma once

// Application side of the module boundary: the host's MirvoEngineApi wrapped
// into the same BinaryMessenger the host side uses, plus the view, the
// arguments, the assets folder and next-frame callbacks.

#include "engine/binary_messenger.h"
#include "engine/module_abi.h"

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace engine {

class ModuleMessenger : public BinaryMessenger {
public:
    explicit ModuleMessenger(const MirvoEngineApi *api);
    // Removes every handler this messenger installed.
    ~ModuleMessenger() override;

    void send(const std::string &channel, ByteList message, BinaryReplyCallback onReply = {}) override;
    void setMessageHandler(const std::string &channel, BinaryMessageHandler handler) override;

private:
    struct HandlerBox;
    static void deliverReply(void *user, const uint8_t *data, size_t size);
    static void deliverMessage(void *user, const uint8_t *data, size_t size, MirvoResponse *response);

    const MirvoEngineApi *api_;
    std::map<std::string, std::unique_ptr<HandlerBox>> handlers_;
};

class ModuleContext {
public:
    // Nothing (with a reason) when the API is missing or of another version.
    static std::unique_ptr<ModuleContext> attach(const MirvoEngineApi *api, std::string *error = nullptr);

    BinaryMessenger &messenger() { return messenger_; }
    QWidget *view() const;
    QString assetsPath() const;
    const std::vector<std::string> &arguments() const { return arguments_; }
    // Runs `callback` once after the next paint of the view.
    void requestNextFrame(std::function<void()> callback) const;

private:
    explicit ModuleContext(const MirvoEngineApi *api);

    const MirvoEngineApi *api_;
    ModuleMessenger messenger_;
    std::vector<std::string> arguments_;
};

} // namespace engine

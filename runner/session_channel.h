#pragma once

// The host side of com.mirvo.calendar/session: small secret texts of the
// application (its account session, the deletion follow-up, the assistant's
// token), one per key, kept in the desktop's keyring (runner/system/
// secret_service_store.h).
//
// `read` {key} answers the stored string or null; `write` {key, value} and
// `delete` {key} answer null (deleting a key never stored too). Keys are 1 to
// 80 bytes of a-z, A-Z, 0-9, '-', '.', '_' (case counts); values at most
// 65,536 bytes of UTF-8. Any refusal or failure (a bad key or value, no
// keyring, a keyring that stays locked) answers the error "SECURE_STORAGE"
// with an empty message: never a file of our own instead. Other methods are
// not implemented.
//
// The keyring is reached over D-Bus and may wait for an unlock, so the calls
// run one at a time, in their order, on a worker thread; the answers come
// back on the window thread, and only while the channel (owned by the main
// window) exists.

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "protocol/channel_names.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace runner {

inline constexpr const char *kSessionChannel = channels::session::name;
inline constexpr const char *kSecureStorageError = "SECURE_STORAGE";
inline constexpr size_t kMaxSessionKeyBytes = 80;
inline constexpr size_t kMaxSessionValueBytes = 65536;

// A key as the keyring's attribute: the key itself when it keeps the rule, else none.
std::optional<std::string> SessionStorageKey(std::string_view key);

class MirvoSessionChannel : public QObject {
    Q_OBJECT

public:
    explicit MirvoSessionChannel(QObject *window);
    ~MirvoSessionChannel() override;

    void handle(const engine::MethodCall &call, engine::MethodResult result);
    void registerChannel(engine::BinaryMessenger &messenger);

    // Calls sent to the keyring and not answered yet.
    size_t pendingCalls() const { return pending_.size(); }

private:
    struct Outcome {
        bool ok = false;
        std::optional<std::string> value;
    };
    void start_(engine::MethodResult result, std::function<Outcome()> work);
    void answer_(uint64_t id, const Outcome &outcome);

    uint64_t nextId_ = 0;
    std::map<uint64_t, engine::MethodResult> pending_;
};

// A channel owned by `window`, registered on `messenger`.
MirvoSessionChannel *RegisterSessionChannel(engine::BinaryMessenger &messenger, QObject *window);

} // namespace runner

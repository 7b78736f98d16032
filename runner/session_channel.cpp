/*
 * Validates session calls on the window thread, runs the keyring work on a single worker thread
 * and answers back on the window thread. A result waits in the pending map under a fresh number
 * while the worker handles nothing but copied strings and an outcome. The finished signal brings
 * that number back, and the matching result is taken out and answered.
 */
#include "runner/session_channel.h"

#include "engine/channel_arguments.h"
#include "runner/system/secret_service_store.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace runner {
namespace {

// Spelled out as ASCII ranges so the locale has no say; the bytes of a multibyte UTF-8 character
// fail.
bool isKeyByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// One worker for every channel of the process: the keyring's calls keep their order.
QThreadPool &keyringWorker()
{
    // Created on first use and never deleted: QThreadPool's destructor waits for running work, so
    // a static object could hold up the end of the process. The limit of one thread is what keeps
    // the order.
    static QThreadPool *pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(1);
        return created;
    }();
    return *pool;
}

} // namespace

std::optional<std::string> SessionStorageKey(std::string_view key)
{
    if (key.empty() || key.size() > kMaxSessionKeyBytes)
        return std::nullopt;
    for (const char c : key) {
        if (!isKeyByte(c))
            return std::nullopt;
    }
    return std::string(key);
}

MirvoSessionChannel::MirvoSessionChannel(QObject *window) : QObject(window) {}

// Calls still out are answered not-implemented here, on the window thread;
// their keyring work ends on the worker and its outcome is dropped.
MirvoSessionChannel::~MirvoSessionChannel() = default;

void MirvoSessionChannel::handle(const engine::MethodCall &call, engine::MethodResult result)
{
    const bool read = call.method == channels::session::read;
    const bool write = call.method == channels::session::write;
    const bool remove = call.method == channels::session::remove;
    if (!read && !write && !remove) {
        result.notImplemented();
        return;
    }
    // The key is checked before the value, and a refused call never reaches the worker.
    const std::string *keyArgument = engine::ReadStringArgument(call.arguments, "key");
    const std::optional<std::string> key = keyArgument ? SessionStorageKey(*keyArgument) : std::nullopt;
    if (!key) {
        result.error(kSecureStorageError);
        return;
    }
    if (read) {
        // The key is copied into the work because the call is just a reference and may be gone
        // when the worker runs. The channel is not captured, so the worker cannot touch it after
        // its destruction.
        start_(std::move(result), [key = *key] {
            const SecretReadResult stored = SecretServiceStore::read(key);
            return Outcome{stored.ok, stored.value};
        });
        return;
    }
    if (remove) {
        start_(std::move(result), [key = *key] { return Outcome{SecretServiceStore::remove(key), std::nullopt}; });
        return;
    }
    const std::string *value = engine::ReadStringArgument(call.arguments, "value");
    // The limit counts bytes and is inclusive: 65,536 pass, 65,537 do not. An empty value is
    // accepted.
    if (!value || value->size() > kMaxSessionValueBytes) {
        result.error(kSecureStorageError);
        return;
    }
    start_(std::move(result), [key = *key, value = *value] {
        return Outcome{SecretServiceStore::write(key, value), std::nullopt};
    });
}

void MirvoSessionChannel::start_(engine::MethodResult result, std::function<Outcome()> work)
{
    const uint64_t id = ++nextId_;
    pending_.emplace(id, std::move(result));
    auto *watcher = new QFutureWatcher<Outcome>(this);
    // Connected before the future is set, since work that finishes quickly could otherwise signal
    // before anyone listens. With the channel as context, the slot runs on its thread and is
    // dropped when it is destroyed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, id] {
        answer_(id, watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(&keyringWorker(), std::move(work)));
}

void MirvoSessionChannel::answer_(uint64_t id, const Outcome &outcome)
{
    const auto found = pending_.find(id);
    if (found == pending_.end())
        return;
    // Taken out of the map before answering, so the call no longer counts as pending and a new
    // call made from within the answer finds the map consistent.
    const engine::MethodResult result = std::move(found->second);
    pending_.erase(found);
    // Success without a value answers null, which covers writes, removals and a read that found
    // nothing.
    if (!outcome.ok)
        result.error(kSecureStorageError);
    else if (outcome.value)
        result.success(engine::EncodableValue(*outcome.value));
    else
        result.success();
}

void MirvoSessionChannel::registerChannel(engine::BinaryMessenger &messenger)
{
    const engine::MethodChannel channel(messenger, kSessionChannel);
    // The messenger may keep the handler longer than the window keeps the channel, so the pointer
    // is guarded and late calls are still answered.
    QPointer<MirvoSessionChannel> self(this);
    channel.setMethodCallHandler([self](const engine::MethodCall &call, engine::MethodResult result) {
        if (!self) {
            result.notImplemented();
            return;
        }
        self->handle(call, std::move(result));
    });
}

MirvoSessionChannel *RegisterSessionChannel(engine::BinaryMessenger &messenger, QObject *window)
{
    auto *channel = new MirvoSessionChannel(window);
    channel->registerChannel(messenger);
    return channel;
}

} // namespace runner

/*
 * Serves image bytes by key: load tries the kept entries, then the loads in flight, and otherwise
 * starts run, which hands good bytes to keep before completing the shared result. The list and the
 * hash hold the same keys, each entry pointing at its place in the list.
 */
#include "shared/services/storage/month_thumbnail_cache.h"

#include "shared/utils/errors.h"

MonthThumbnailCache &MonthThumbnailCache::shared()
{
    static MonthThumbnailCache cache;
    return cache;
}

Task<QByteArray> MonthThumbnailCache::load(const QString &key, Loader loader)
{
    if (auto it = entries_.find(key); it != entries_.end()) {
        // Splicing moves the node to the back and leaves the stored iterator valid.
        order_.splice(order_.end(), order_, it->use);
        const QByteArray bytes = it->bytes;
        co_return bytes;
    }
    if (auto it = pending_.find(key); it != pending_.end()) {
        Result shared = it->result;
        co_return co_await shared.wait();
    }
    const quint64 id = ++nextLoad_;
    Result result;
    pending_.insert(key, Pending{id, result});
    runDetached(run(key, id, std::move(loader), result));
    co_return co_await result.wait();
}

Task<> MonthThumbnailCache::run(QString key, quint64 id, Loader loader, Result result)
{
    std::exception_ptr failure;
    QByteArray bytes;
    try {
        auto loading = loader();
        bytes = co_await std::move(loading);
        if (bytes.isEmpty())
            throw FormatError(QStringLiteral("Empty event image."));
    } catch (...) {
        failure = std::current_exception();
    }
    // The id makes sure that a load removes only its own record, not a later one under the same
    // key.
    if (auto it = pending_.find(key); it != pending_.end() && it->id == id)
        pending_.erase(it);
    if (failure) {
        result.fail(failure);
        co_return;
    }
    keep(key, bytes);
    result.complete(bytes);
}

void MonthThumbnailCache::keep(const QString &key, const QByteArray &bytes)
{
    // Without this check the loop below would evict everything, this picture included.
    if (bytes.size() > maxBytes)
        return;
    if (auto it = entries_.find(key); it != entries_.end()) {
        totalBytes_ -= it->bytes.size();
        order_.erase(it->use);
        entries_.erase(it);
    }
    order_.push_back(key);
    entries_.insert(key, Entry{std::prev(order_.end()), bytes});
    totalBytes_ += bytes.size();
    // An 81st entry drops one from the front; a large picture may push out several.
    while (entries_.size() > maxEntries || totalBytes_ > maxBytes) {
        const auto oldest = entries_.find(order_.front());
        totalBytes_ -= oldest->bytes.size();
        entries_.erase(oldest);
        order_.pop_front();
    }
}

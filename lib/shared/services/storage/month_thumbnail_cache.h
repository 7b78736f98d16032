#pragma once

#include "shared/utils/async.h"
#include "shared/utils/completion.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>
#include <list>
#include <memory>

// The thumbnail bytes of the process, by request key: at most 80 entries and
// 8 MiB, the least recently used going first. Every thumbnail of one image
// waits on a single load; a failed or empty load is not kept, so the next one
// tries again. A picture larger than the whole budget is handed out, not kept.
class MonthThumbnailCache {
public:
    using Loader = std::function<Task<QByteArray>()>;
    static constexpr int maxEntries = 80;
    static constexpr qint64 maxBytes = 8 * 1024 * 1024;

    MonthThumbnailCache() = default;
    MonthThumbnailCache(const MonthThumbnailCache &) = delete;
    MonthThumbnailCache &operator=(const MonthThumbnailCache &) = delete;

    // The one cache of the thumbnails; it lives until the process ends.
    static MonthThumbnailCache &shared();

    // The bytes of the key: kept ones at once (and used again), else the load
    // in flight for it, else a new load by `loader`. Zero bytes fail with the
    // format error "Empty event image.".
    Task<QByteArray> load(const QString &key, Loader loader);

    bool contains(const QString &key) const { return entries_.contains(key); }
    bool isPending(const QString &key) const { return pending_.contains(key); }
    int size() const { return int(entries_.size()); }
    qint64 totalBytes() const { return totalBytes_; }

private:
    using Result = Completion<QByteArray>;
    struct Pending {
        quint64 id;
        Result result;
    };
    Task<> run(QString key, quint64 id, Loader loader, Result result);
    void keep(const QString &key, const QByteArray &bytes);

    struct Entry {
        std::list<QString>::iterator use;
        QByteArray bytes;
    };
    // Least recently used first.
    std::list<QString> order_;
    QHash<QString, Entry> entries_;
    QHash<QString, Pending> pending_;
    qint64 totalBytes_ = 0;
    quint64 nextLoad_ = 0;
};

/*
 * Builds searchable time-zone lists per language and shares each load among its callers. Both load
 * and prepare register a Pending under the tag and start run, which fetches the names, merges them
 * with the identifiers in build, fills the cache and wakes the waiters. Meanwhile cached answers
 * at once with a list made from identifiers alone. The maps have no lock and belong to the UI
 * thread; the pool gets copies to work on.
 */
#include "shared/services/time/timezone_catalog.h"

#include "shared/services/platform/platform_service.h"
#include "shared/utils/tz_database.h"

#include <QCoro/QCoroFuture>
#include <QSet>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

QString spaced(QString text) { return text.replace(u'_', u' '); }

} // namespace

// ---- TimezoneEntry ---------------------------------------------------------------

TimezoneEntry::TimezoneEntry(QString identifier, QString genericName, QString city)
    : identifier_(std::move(identifier)), genericName_(std::move(genericName)), city_(std::move(city))
{
    // Splits at the first slash, so deeper levels stay in the place. An identifier without one,
    // such as UTC, is all area and has an empty place.
    const qsizetype slash = identifier_.indexOf(u'/');
    area_ = spaced(slash < 0 ? identifier_ : identifier_.left(slash));
    place_ = slash < 0 ? QString() : spaced(identifier_.mid(slash + 1));
    if (genericName_.isEmpty()) {
        displayName_ = spaced(identifier_);
    } else {
        const QString label = place_.isEmpty() ? area_ : place_ + QStringLiteral(", ") + area_;
        displayName_ = genericName_ + QStringLiteral(" (") + label + u')';
    }
    // Has to be folded the same way as normalizeQuery, lower case with underscores as spaces, or
    // matches would miss. Slashes stay, so "america/new york" finds its zone.
    search_ = spaced((displayName_ + u' ' + city_ + u' ' + identifier_).toLower());
}

// ---- TimezoneCatalogData ---------------------------------------------------------

TimezoneCatalogData::TimezoneCatalogData(QList<TimezoneEntry> entries) : entries_(std::move(entries))
{
    index_.reserve(entries_.size());
    // Stores positions rather than copies, which stay right because the entries are not changed
    // after construction.
    for (qsizetype i = 0; i < entries_.size(); ++i)
        index_.insert(entries_[i].identifier(), i);
}

TimezoneEntry TimezoneCatalogData::entry(const QString &identifier) const
{
    const auto it = index_.constFind(identifier);
    return it == index_.constEnd() ? TimezoneEntry(identifier) : entries_[*it];
}

QString TimezoneCatalogData::normalizeQuery(const QString &query) { return spaced(query.trimmed().toLower()); }

QList<TimezoneEntry> TimezoneCatalogData::filter(const QString &query) const
{
    const QString q = normalizeQuery(query);
    if (q.isEmpty())
        return entries_;
    QList<TimezoneEntry> out;
    for (const TimezoneEntry &e : entries_)
        if (e.matches(q))
            out.append(e);
    return out;
}

// ---- TimezoneCatalog -------------------------------------------------------------

// A load shared by every caller of its tag: its outcome and who waits for it.
struct TimezoneCatalog::Pending {
    bool done = false;
    Catalog result;
    std::exception_ptr error;
    // Coroutines suspended in PendingAwaiter, each to be resumed once.
    std::vector<std::coroutine_handle<>> waiters;

    // Marks the load done first, so a later awaiter passes straight through instead of joining a
    // list nobody will empty again.
    void finish()
    {
        done = true;
        // Waiters resume on a later turn of the event loop, never inside the loader.
        for (std::coroutine_handle<> h : std::exchange(waiters, {}))
            QTimer::singleShot(0, [h] { h.resume(); });
    }
};

// Owns a share of the Pending, so the outcome stays readable even after a failed load has been
// taken out of the map. A failure is rethrown to each waiter.
struct TimezoneCatalog::PendingAwaiter {
    std::shared_ptr<Pending> pending;
    bool await_ready() const noexcept { return pending->done; }
    void await_suspend(std::coroutine_handle<> h) { pending->waiters.push_back(h); }
    Catalog await_resume() const
    {
        if (pending->error)
            std::rethrow_exception(pending->error);
        return pending->result;
    }
};

TimezoneCatalog::TimezoneCatalog(Loader loader, std::function<QStringList()> identifiers)
    : loader_(std::move(loader)), identifierSource_(std::move(identifiers))
{
    if (!loader_)
        loader_ = [](QString tag, QStringList ids) { return PlatformService::timezoneNames(std::move(tag), std::move(ids)); };
    if (!identifierSource_)
        identifierSource_ = [] { return TimeZoneDatabase::instance().zoneNames(); };
}

TimezoneCatalog::~TimezoneCatalog() = default;

TimezoneCatalog &TimezoneCatalog::instance()
{
    static TimezoneCatalog catalog;
    return catalog;
}

const QStringList &TimezoneCatalog::identifiers()
{
    if (!identifiers_) {
        QStringList ids = identifierSource_();
        // Sorting comes first because unique removes only neighbouring repeats.
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        identifiers_ = std::move(ids);
    }
    return *identifiers_;
}

TimezoneCatalog::Catalog TimezoneCatalog::cached(const QString &languageTag)
{
    if (auto it = cache_.constFind(languageTag); it != cache_.constEnd())
        return *it;
    // Built once for all languages and kept out of cache_, so prepare does not mistake it for a
    // loaded catalogue.
    if (!fallback_)
        fallback_ = build(identifiers(), {});
    return fallback_;
}

// Named zones come first in the loader's order, then the remaining identifiers in theirs. With ids
// A, B, C and names for C, A, C, X the result is C, A, B: the second C is already taken and X is
// unknown.
TimezoneCatalog::Catalog TimezoneCatalog::build(const QStringList &ids, const QList<QVariantMap> &names)
{
    QSet<QString> remaining(ids.begin(), ids.end());
    QList<TimezoneEntry> entries;
    entries.reserve(ids.size());
    // A missing value or one of another type counts as empty, so a malformed name falls back to
    // the identifier's own label.
    auto text = [](const QVariantMap &m, const QString &key) {
        const QVariant v = m.value(key);
        return v.typeId() == QMetaType::QString ? v.toString() : QString();
    };
    for (const QVariantMap &m : names) {
        const QVariant id = m.value(QStringLiteral("id"));
        if (id.typeId() != QMetaType::QString || !remaining.remove(id.toString()))
            continue; // unknown, repeated or not a text
        entries.append(TimezoneEntry(id.toString(), text(m, QStringLiteral("genericName")), text(m, QStringLiteral("city"))));
    }
    for (const QString &id : ids)
        if (remaining.contains(id))
            entries.append(TimezoneEntry(id));
    return std::make_shared<const TimezoneCatalogData>(std::move(entries));
}

Task<> TimezoneCatalog::run(QString languageTag, std::shared_ptr<Pending> pending, bool onPool)
{
    // The catalogue may be destroyed during a wait, so this is tested after each co_await before a
    // member is touched.
    const auto alive = lifetime_.watch();
    try {
        // Named first: GCC 12 mishandles temporaries inside co_await.
        auto request = loader_(languageTag, identifiers());
        const QList<QVariantMap> names = co_await std::move(request);
        if (!alive)
            co_return;
        if (onPool) {
            // build is static and the lambda captures its inputs by value, so the worker thread
            // reaches no member of the catalogue.
            auto building = QtConcurrent::run([ids = identifiers(), names] { return build(ids, names); });
            Catalog built = co_await building;
            if (!alive)
                co_return;
            pending->result = std::move(built);
        } else {
            pending->result = build(identifiers(), names);
        }
        // Done before finish, so that a resumed waiter calling cached already gets the named list.
        cache_.insert(languageTag, pending->result);
    } catch (...) {
        pending->error = std::current_exception();
        // Only this run's own entry is removed, which lets the next call start afresh. After a
        // success the entry stays, and later load calls read their result from it.
        if (alive && pending_.value(languageTag) == pending)
            pending_.remove(languageTag);
    }
    pending->finish();
}

Task<TimezoneCatalog::Catalog> TimezoneCatalog::load(QString languageTag)
{
    std::shared_ptr<Pending> pending = pending_.value(languageTag);
    if (!pending) {
        pending = std::make_shared<Pending>();
        // Registered before run starts, because a failing run removes the entry; the other way
        // round, an immediate failure would stay registered and be handed to later callers.
        pending_.insert(languageTag, pending);
        runDetached(run(languageTag, pending, false));
    }
    // Holds the Pending itself rather than looking the tag up again, as the entry may be gone by
    // the time the load ends.
    PendingAwaiter outcome{pending};
    co_return co_await outcome;
}

void TimezoneCatalog::prepare(QString languageTag)
{
    // Nothing to do when the tag is loaded or a load is under way; a failed one is in neither map
    // and is tried again.
    if (cache_.contains(languageTag) || pending_.contains(languageTag))
        return;
    auto pending = std::make_shared<Pending>();
    pending_.insert(languageTag, pending);
    runDetached(run(std::move(languageTag), std::move(pending), true));
}

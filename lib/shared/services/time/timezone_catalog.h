#pragma once

#include "shared/utils/async.h"
#include "shared/utils/lifetime.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

// One zone of the picker: its IANA identifier with the host's localised name and city.
class TimezoneEntry {
public:
    explicit TimezoneEntry(QString identifier, QString genericName = {}, QString city = {});

    const QString &identifier() const { return identifier_; }
    const QString &genericName() const { return genericName_; }
    const QString &city() const { return city_; }
    // "America" and "Argentina/Buenos Aires" of America/Argentina/Buenos_Aires.
    const QString &area() const { return area_; }
    const QString &place() const { return place_; }
    // "Argentina Time (Argentina/Buenos Aires, America)", or "America/New York" without a name.
    const QString &displayName() const { return displayName_; }

    // Whether the searchable text holds the query (already trimmed, lower-cased, "_" as spaces).
    bool matches(const QString &normalizedQuery) const { return search_.contains(normalizedQuery); }

private:
    QString identifier_, genericName_, city_, area_, place_, displayName_, search_;
};

// One language's list of zones, in catalogue order, with a lookup by identifier.
class TimezoneCatalogData {
public:
    explicit TimezoneCatalogData(QList<TimezoneEntry> entries);

    const QList<TimezoneEntry> &entries() const { return entries_; }
    // The entry, or a bare one for an identifier the catalogue lacks.
    TimezoneEntry entry(const QString &identifier) const;
    bool contains(const QString &identifier) const { return index_.contains(identifier); }
    // The matching entries in catalogue order; all of them for a blank query.
    QList<TimezoneEntry> filter(const QString &query) const;

    static QString normalizeQuery(const QString &query);

private:
    QList<TimezoneEntry> entries_;
    QHash<QString, qsizetype> index_;
};

// The zone lists of the pickers, one per language tag, named by the host once
// and kept for the run; bare identifiers stand in until the names arrive.
// UI thread only.
class TimezoneCatalog {
public:
    using Catalog = std::shared_ptr<const TimezoneCatalogData>;
    using Loader = std::function<Task<QList<QVariantMap>>(QString languageTag, QStringList identifiers)>;

    // The loader defaults to PlatformService::timezoneNames, the identifiers to
    // every zone name of the time-zone database.
    explicit TimezoneCatalog(Loader loader = {}, std::function<QStringList()> identifiers = {});
    ~TimezoneCatalog();
    TimezoneCatalog(const TimezoneCatalog &) = delete;
    TimezoneCatalog &operator=(const TimezoneCatalog &) = delete;

    static TimezoneCatalog &instance();

    // Every zone identifier, sorted; read once.
    const QStringList &identifiers();
    // The loaded catalogue of the tag, else the bare one.
    Catalog cached(const QString &languageTag);
    // Loads the tag's catalogue; callers while a load runs (or after it ended)
    // share it. A failed load is forgotten, so the next call tries again.
    Task<Catalog> load(QString languageTag);
    // The same ahead, for idle time: the entries are made on the shared thread
    // pool; a `load` meanwhile shares it. Failures are forgotten as `load`'s are.
    void prepare(QString languageTag);

private:
    struct Pending;
    struct PendingAwaiter;
    Task<> run(QString languageTag, std::shared_ptr<Pending> pending, bool onPool);
    static Catalog build(const QStringList &ids, const QList<QVariantMap> &names);

    Loader loader_;
    std::function<QStringList()> identifierSource_;
    std::optional<QStringList> identifiers_;
    Catalog fallback_;
    QHash<QString, Catalog> cache_;
    QHash<QString, std::shared_ptr<Pending>> pending_;
    Lifetime lifetime_;
};

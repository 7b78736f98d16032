#pragma once

#include "shared/utils/time_zone.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

// The zones of a zoneinfo folder (TZif files named by IANA identifier), each
// read once on first use and kept for the life of the database, so references
// and pointers to zones stay valid. Look-ups may come from several threads at
// once (the account engine validates events on workers); zones themselves are
// immutable.
class TimeZoneDatabase {
public:
    explicit TimeZoneDatabase(QString root = defaultRoot());
    ~TimeZoneDatabase();
    TimeZoneDatabase(const TimeZoneDatabase &) = delete;
    TimeZoneDatabase &operator=(const TimeZoneDatabase &) = delete;

    static QString defaultRoot(); // "/usr/share/zoneinfo"
    // The process database, unless a test replaced it.
    static TimeZoneDatabase &instance();
    static void setInstance(TimeZoneDatabase *database); // nullptr restores the system database

    const QString &root() const { return root_; }

    // The zone of that name; nullptr when the name is not a zone identifier, no
    // file has it, or the file does not read as a zone.
    const TimeZone *find(const QString &name);
    // The zone of that name, or UTC when `find` has none.
    const TimeZone &zoneOrUtc(const QString &name);
    // The zone of that name ("UTC" even without a file); FormatError
    // "Unknown time zone" otherwise.
    const TimeZone &require(const QString &name);

    // Every identifier the database answers to, sorted by plain string order: the
    // zones and alias links of the folder's tzdata.zi (so "UTC" and "US/Eastern"
    // too, as stored events may name them), or, when the folder has no
    // tzdata.zi, every TZif file found under it.
    const QStringList &zoneNames();

    // A name that may be looked up as a file below the root: relative, made of
    // [A-Za-z0-9_+-] parts joined by single "/", no "." or ".." parts, starting
    // with a capital letter (which also keeps out posix/, right/ and localtime).
    static bool isValidName(QStringView name);

private:
    const TimeZone *findLocked(const QString &name);
    QStringList listZoneNames() const;

    QString root_;
    std::mutex mutex_;
    std::unordered_map<QString, std::unique_ptr<TimeZone>> zones_; // null for names known to be missing
    const TimeZone *lastZone_ = nullptr;
    QString lastName_;
    std::optional<QStringList> names_;
};

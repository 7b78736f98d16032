#include "shared/utils/tz_database.h"

#include "shared/utils/errors.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {
TimeZoneDatabase *installedDatabase = nullptr;
// A zone file is a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxTzifBytes = 4 * 1024 * 1024;
// How many unknown names are remembered; names come from stored events, so
// keep a flood of distinct bad names from growing the cache without end.
constexpr size_t kMaxMisses = 1024;
} // namespace

TimeZoneDatabase::TimeZoneDatabase(QString root) : root_(std::move(root)) {}
TimeZoneDatabase::~TimeZoneDatabase() = default;

QString TimeZoneDatabase::defaultRoot() { return QStringLiteral("/usr/share/zoneinfo"); }

TimeZoneDatabase &TimeZoneDatabase::instance()
{
    if (installedDatabase)
        return *installedDatabase;
    static TimeZoneDatabase system;
    return system;
}

void TimeZoneDatabase::setInstance(TimeZoneDatabase *database) { installedDatabase = database; }

bool TimeZoneDatabase::isValidName(QStringView name)
{
    if (name.isEmpty() || name.size() > 128 || !(name[0] >= u'A' && name[0] <= u'Z'))
        return false;
    qsizetype partStart = 0;
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == u'/') {
            const QStringView part = name.sliced(partStart, i - partStart);
            if (part.isEmpty() || part == u"." || part == u"..")
                return false;
            partStart = i + 1;
            continue;
        }
        const char16_t c = name[i].unicode();
        const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' ||
                        c == u'+' || c == u'-';
        if (!ok)
            return false;
    }
    return true;
}

const TimeZone *TimeZoneDatabase::find(const QString &name)
{
    if (name == u"UTC")
        return &TimeZone::utc();
    const std::lock_guard<std::mutex> locked(mutex_);
    return findLocked(name);
}

const TimeZone *TimeZoneDatabase::findLocked(const QString &name)
{
    if (lastZone_ && name == lastName_)
        return lastZone_;
    if (!isValidName(name))
        return nullptr;
    auto it = zones_.find(name);
    if (it == zones_.end()) {
        std::unique_ptr<TimeZone> zone;
        QFile file(root_ + u'/' + name);
        if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxTzifBytes) {
            const QByteArray bytes = file.read(kMaxTzifBytes);
            if (auto parsed = TimeZone::fromTzif(name, bytes))
                zone = std::make_unique<TimeZone>(std::move(*parsed));
        }
        if (!zone && zones_.size() >= kMaxMisses)
            return nullptr;
        it = zones_.emplace(name, std::move(zone)).first;
    }
    if (it->second) {
        lastName_ = name;
        lastZone_ = it->second.get();
    }
    return it->second.get();
}

const TimeZone &TimeZoneDatabase::zoneOrUtc(const QString &name)
{
    const TimeZone *zone = find(name);
    return zone ? *zone : TimeZone::utc();
}

const TimeZone &TimeZoneDatabase::require(const QString &name)
{
    if (const TimeZone *zone = find(name))
        return *zone;
    if (name == QLatin1String("UTC"))
        return TimeZone::utc();
    throw FormatError(QStringLiteral("Unknown time zone"));
}

const QStringList &TimeZoneDatabase::zoneNames()
{
    // Kept once made, so the reference stays valid after the lock.
    {
        const std::lock_guard<std::mutex> locked(mutex_);
        if (names_)
            return *names_;
    }
    // Listed without the lock (it reads hundreds of files' names): a zone
    // looked up meanwhile on another thread need not wait for the list.
    QStringList names = listZoneNames();
    const std::lock_guard<std::mutex> locked(mutex_);
    if (!names_)
        names_ = std::move(names);
    return *names_;
}

QStringList TimeZoneDatabase::listZoneNames() const
{
    QStringList names;
    QFile zi(root_ + QStringLiteral("/tzdata.zi"));
    if (zi.open(QIODevice::ReadOnly | QIODevice::Text)) {
        while (!zi.atEnd()) {
            const QByteArray line = zi.readLine();
            // "Z name ..." is a zone, "L target name" an alias ("UTC", "US/Eastern").
            QByteArray id;
            if (line.startsWith("Z "))
                id = line.mid(2).split(' ').value(0).trimmed();
            else if (line.startsWith("L "))
                id = line.mid(2).split(' ').value(1).trimmed();
            else
                continue;
            const QString name = QString::fromLatin1(id);
            // "Factory" marks an unset machine zone, not a place.
            if (name != u"Factory" && isValidName(name) && QFileInfo(root_ + u'/' + name).isFile())
                names.push_back(name);
        }
    } else {
        QDirIterator it(root_, QDir::Files, QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString name = path.mid(root_.size() + 1);
            if (!isValidName(name) || name == u"Factory")
                continue;
            QFile f(path);
            if (f.open(QIODevice::ReadOnly) && f.read(4) == "TZif")
                names.push_back(name);
        }
    }
    names.sort();
    names.removeDuplicates();
    return names;
}

/*
 * Keeps typed values in one JSON file, each wrapped in an object whose single member names its
 * kind. Reads go through entry(), which parses the file afresh, and then check the value's type
 * and range; writes load the whole file, replace one entry and save the rest with it. Nothing is
 * cached between calls, so a read sees what the last committed write left.
 */
#include "runner/system/user_value_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <cmath>

namespace runner::system {

namespace {

constexpr auto kBinary = "binary";
constexpr auto kNumber = "number";
// Larger files are not ours to parse.
constexpr qint64 kMaxFileBytes = 1 << 20;

QJsonObject readAll(const QString &path)
{
    QFile file(path);
    // A missing file and one over 1 MiB (1 << 20 bytes) look the same to callers: an empty object.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    return doc.isObject() ? doc.object() : QJsonObject();
}

QJsonValue entry(const QString &path, const QString &name, const char *kind)
{
    const QJsonValue value = readAll(path).value(name);
    if (!value.isObject())
        return {};
    const QJsonObject object = value.toObject();
    // The kind must be the one member: {"number": 1} asked for as binary gives an undefined value,
    // which then fails the caller's type check.
    return object.size() == 1 ? object.value(QLatin1String(kind)) : QJsonValue();
}

bool write(const QString &path, const QString &name, const char *kind, const QJsonValue &value)
{
    // Starts from the whole file so that the other names survive the replacement.
    QJsonObject all = readAll(path);
    all.insert(name, QJsonObject{{QLatin1String(kind), value}});
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = QJsonDocument(all).toJson(QJsonDocument::Indented);
    // A short write returns before commit(), and without the commit QSaveFile leaves the old file
    // in place.
    return file.write(bytes) == bytes.size() && file.commit();
}

} // namespace

QString FileUserValueStore::pathForKey(const QString &key)
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(config).filePath(QStringLiteral("MirvoCalendar/%1.json").arg(key));
}

std::optional<QByteArray> FileUserValueStore::readBinary(const QString &name) const
{
    const QJsonValue value = entry(path_, name, kBinary);
    if (!value.isString())
        return std::nullopt;
    // One character outside the alphabet makes the value missing instead of yielding shortened
    // bytes.
    auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

std::optional<uint32_t> FileUserValueStore::readNumber(const QString &name) const
{
    const QJsonValue value = entry(path_, name, kNumber);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // A double holds every uint32_t exactly; -1, 1.5 and 4294967296 count as missing, since the
    // cast could not keep them.
    if (number < 0 || number > 4294967295.0 || std::floor(number) != number)
        return std::nullopt;
    return uint32_t(number);
}

bool FileUserValueStore::writeBinary(const QString &name, const QByteArray &bytes)
{
    return write(path_, name, kBinary, QString::fromLatin1(bytes.toBase64()));
}

bool FileUserValueStore::writeNumber(const QString &name, uint32_t value)
{
    return write(path_, name, kNumber, double(value));
}

} // namespace runner::system

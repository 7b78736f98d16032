/*
 * Keeps the failure queue as one file that is replaced whole and read back whole. A write checks
 * size, region and folder before it touches the disk, then stages the bytes in a temporary folder
 * inside the target folder, so that the final rename stays on one file system. A read applies the
 * same size limit to the raw bytes. Both report trouble by throwing; only a missing file or cache
 * folder makes a read answer with no value.
 */
#include "shared/services/calendar_sync/platform_sync_diagnostic_persistence.h"

#include "shared/utils/errors.h"
#include "shared/utils/json.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

PlatformSyncDiagnosticPersistence::PlatformSyncDiagnosticPersistence(QString region, std::optional<QString> cacheFolder)
    : region_(std::move(region)),
      cacheFolder_(cacheFolder ? *cacheFolder : QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
{
}

QString PlatformSyncDiagnosticPersistence::filePath() const
{
    if (cacheFolder_.isEmpty())
        return {};
    return cacheFolder_ + QStringLiteral("/diagnostics/") + region_ + QLatin1Char('/') + fileName;
}

void PlatformSyncDiagnosticPersistence::write(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // The limit counts encoded bytes, not characters: 3 million kana take 9,000,000 bytes and are
    // refused, although the text's length is below 7,340,032.
    if (utf8.size() > maxFileBytes)
        throw FormatError(QStringLiteral("The sync failure queue is larger than 7 MiB."));
    // The region becomes a path component below, so an unknown one must stop here, before any
    // folder is made.
    if (region_ != QLatin1String("domestic") && region_ != QLatin1String("overseas"))
        throw ArgumentError(QStringLiteral("Invalid argument: region"));
    if (cacheFolder_.isEmpty())
        throw StateError(QStringLiteral("Missing application data directory"));
    const QString folder = cacheFolder_ + QStringLiteral("/diagnostics/") + region_;
    if (!QDir().mkpath(folder))
        throw StateError(QStringLiteral("The sync failure folder could not be created."));

    // Removed with what it holds on every way out, a failed step included.
    QTemporaryDir staging(folder + QStringLiteral("/queue-XXXXXX"));
    if (!staging.isValid())
        throw StateError(QStringLiteral("The sync failure queue could not be written."));
    const QString staged = staging.filePath(fileName);
    {
        QFile file(staged);
        // The data must be on disk before the rename; otherwise a power cut could leave the new
        // name on incomplete content. The inner scope closes the file first.
        if (!file.open(QIODevice::WriteOnly) || file.write(utf8) != utf8.size() || !file.flush()
            || ::fsync(file.handle()) != 0)
            throw StateError(QStringLiteral("The sync failure queue could not be written."));
    }
    // One rename replaces the old file: a reader finds the old text or the new one, whole.
    if (std::rename(QFile::encodeName(staged).constData(),
                    QFile::encodeName(folder + QLatin1Char('/') + fileName).constData())
        != 0)
        throw StateError(QStringLiteral("The sync failure queue could not be written."));
    // Syncing the folder makes the rename itself durable. The file is already replaced by now, so
    // a failure here is not reported.
    const int directory = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
}

std::optional<QString> PlatformSyncDiagnosticPersistence::read()
{
    const QString path = filePath();
    if (path.isEmpty() || !QFile::exists(path))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(QStringLiteral("The sync failure queue could not be read."));
    QByteArray bytes;
    while (bytes.size() <= maxFileBytes && !file.atEnd()) {
        // Asks for up to one byte above the limit: a file of exactly 7,340,032 bytes passes, while
        // a larger one stops at 7,340,033 and is refused without loading the rest.
        const QByteArray part = file.read(maxFileBytes + 1 - bytes.size());
        if (part.isEmpty())
            break;
        bytes += part;
    }
    if (file.error() != QFileDevice::NoError)
        throw StateError(QStringLiteral("The sync failure queue could not be read."));
    if (bytes.size() > maxFileBytes)
        throw FormatError(QStringLiteral("The sync failure queue is larger than 7 MiB."));
    // Checked before decoding, because fromUtf8 would silently put replacement characters in place
    // of bad bytes.
    if (!bytes.isValidUtf8())
        throw FormatError(QStringLiteral("The sync failure queue is not UTF-8."));
    return QString::fromUtf8(bytes);
}

Json PlatformSyncDiagnosticPersistence::deviceInfo()
{
    return {{"osVersion", QSysInfo::prettyProductName().toStdString()}, {"deviceModel", "Windows"}};
}

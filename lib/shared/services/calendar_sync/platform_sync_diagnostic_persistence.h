#pragma once

#include "shared/utils/json_fwd.h"

#include <QString>
#include <optional>

// The failure-report queue file, "sync-failures.json" in the folder
// "diagnostics/<region>" of the application cache folder, and the device
// facts uploads carry. Stateless apart from its region and folder, so its
// calls may run on a worker. A replacement goes through a temporary folder
// beside the file and one rename, so a crash while writing leaves the old
// file whole.
class PlatformSyncDiagnosticPersistence {
public:
    static constexpr qsizetype maxFileBytes = qsizetype(7) * 1024 * 1024;
    static inline const QString fileName = QStringLiteral("sync-failures.json");

    // `region` is "domestic" or "overseas" (another fails at the first write).
    // `cacheFolder` is the application cache folder (empty: there is none);
    // the system's when not given.
    explicit PlatformSyncDiagnosticPersistence(QString region, std::optional<QString> cacheFolder = std::nullopt);
    virtual ~PlatformSyncDiagnosticPersistence() = default;

    // Replaces the queue file with the text. FormatError above `maxFileBytes`
    // of UTF-8; ArgumentError for an unknown region; StateError without a
    // cache folder or when the file system refuses.
    virtual void write(const QString &text);
    // The queue file's text, none when there is no file. FormatError when it
    // holds more than `maxFileBytes` or is not UTF-8.
    virtual std::optional<QString> read();
    // {osVersion: the system's version text, deviceModel: "Windows"}.
    virtual Json deviceInfo();

    const QString &region() const { return region_; }
    // Where the queue file lies (empty without a cache folder).
    QString filePath() const;

private:
    QString region_;
    QString cacheFolder_;
};

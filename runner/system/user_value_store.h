#pragma once

// Typed values under one per-user key: what the host keeps of its own (the
// window's size and layout, the desktop pin). A value reads back only as the
// kind it was written as, so a value of another kind or a store that cannot be
// read counts as missing and the caller falls back to its default.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace runner::system {

class UserValueStore {
public:
    virtual ~UserValueStore() = default;

    // None when the value is missing, of the other kind, or unreadable.
    virtual std::optional<QByteArray> readBinary(const QString &name) const = 0;
    virtual std::optional<uint32_t> readNumber(const QString &name) const = 0;

    // False when the value could not be stored.
    virtual bool writeBinary(const QString &name, const QByteArray &bytes) = 0;
    virtual bool writeNumber(const QString &name, uint32_t value) = 0;
};

// One JSON file per key, each value with its kind:
//   {"Layout.v2": {"binary": "<base64>"}, "DesktopPinned": {"number": 1}}
// Every write replaces the file atomically; a file that cannot be parsed reads
// as empty and the next write starts it afresh.
class FileUserValueStore final : public UserValueStore {
public:
    explicit FileUserValueStore(QString path) : path_(std::move(path)) {}

    // The file of a key of the program's own, in the user's configuration
    // folder: <config>/MirvoCalendar/<key>.json.
    static QString pathForKey(const QString &key);

    const QString &path() const { return path_; }

    std::optional<QByteArray> readBinary(const QString &name) const override;
    std::optional<uint32_t> readNumber(const QString &name) const override;
    bool writeBinary(const QString &name, const QByteArray &bytes) override;
    bool writeNumber(const QString &name, uint32_t value) override;

private:
    QString path_;
};

} // namespace runner::system

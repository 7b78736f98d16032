#pragma once

#include "shared/utils/json_fwd.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <variant>

// One stored value of the preferences bag.
using PreferenceValue = std::variant<bool, qint64, double, QString, QStringList>;

// The free-form bag of the later settings, held by AppSettings under `japan`.
// It stores only what was read; a built-in table gives every ordinary key its
// default, so readers never care whether a value was ever stored. Immutable:
// a change is a new bag read from the old toJson with the changed entries over it.
class JapanPreferences {
public:
    using Values = QMap<QString, PreferenceValue>;

    // The empty bag (a shared constant; copies share its map).
    JapanPreferences() = default;
    static const JapanPreferences &empty();

    // Accepts any value: only known keys with values of the right type and range
    // are kept, so a value that is not an object gives the empty bag. Never throws.
    static JapanPreferences fromJson(const Json &value);
    // Every table key in table order (stored value or default), then the special keys that are stored.
    Json toJson() const;

    // What was stored; defaults are not in it.
    const Values &values() const { return values_; }
    // The stored value of `key`, or nullptr.
    const PreferenceValue *stored(const QString &key) const;

    // The stored value, else the table default; the two system-colour keys give their getters.
    // A key that is neither stored nor in the table is a programming error: std::out_of_range.
    PreferenceValue operator[](const QString &key) const;
    // Typed form of the index operator; std::bad_variant_access when the value has another type.
    template <typename T>
    T value(const QString &key) const
    {
        return std::get<T>((*this)[key]);
    }
    // True when the key's value is the flag true; false for any other value.
    bool isOn(const QString &key) const;

    QStringList recentTimeZones() const;
    qint64 desktopWeekendDefaultsVersion() const;
    // Absent counts as true.
    bool windowsUseSystemColors() const;
    // Absent counts as false.
    bool macosUseSystemColors() const;

    // The 47 keys of the built-in default table, in table order.
    static const QStringList &tableKeys();
    // The table default of `key`, or nullptr when the key is not in the table.
    static const PreferenceValue *tableDefault(const QString &key);

private:
    friend class AppSettings;
    explicit JapanPreferences(Values values) : values_(std::move(values)) {}
    // A copy with `key` stored as `value` (the settings reader pins the display mode this way).
    JapanPreferences withStored(const QString &key, PreferenceValue value) const;

    Values values_;
};

#pragma once

#include "shared/models/personal_data_type.h"
#include "shared/models/shared_json.h"

#include <QHash>
#include <QList>
#include <QtGlobal>
#include <optional>

// When a local value was taken: the personal-data store's activation counter
// and its source's change counter for that value.
struct PersonalStamp {
    quint64 generation = 0;
    qint64 revision = 0;

    bool operator==(const PersonalStamp &other) const = default;
};

// One local value as personal-data sync reads it: its wire form, whether the
// source still holds its untouched default (never uploaded) and its stamp.
struct PersonalLocalValue {
    // Never null.
    SharedJson data;
    bool isDefault = false;
    PersonalStamp stamp;

    // Same stamp, same flag and equal data (numbers by value, keys in any order).
    bool sameAs(const PersonalLocalValue &other) const;
    // None is the same only as none.
    static bool same(const std::optional<PersonalLocalValue> &a, const std::optional<PersonalLocalValue> &b);
};

// The local values of every key, in the order read.
class PersonalLocalValues {
public:
    struct Entry {
        PersonalDataKey key;
        PersonalLocalValue value;
    };

    void reserve(qsizetype size);
    void insert(PersonalDataKey key, PersonalLocalValue value);
    const PersonalLocalValue *find(const PersonalDataKey &key) const;
    const QList<Entry> &entries() const { return entries_; }
    qsizetype size() const { return entries_.size(); }

private:
    QList<Entry> entries_;
    QHash<PersonalDataKey, qsizetype> index_;
};

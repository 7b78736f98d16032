/*
 * Compares local values and stores them in a list plus a hash from key to list position, so they
 * keep insertion order yet are found by key.
 */
#include "shared/services/account/personal_local_value.h"

#include "shared/services/account/personal_data_merge.h"
#include "shared/utils/json.h"

bool PersonalLocalValue::sameAs(const PersonalLocalValue &other) const
{
    return stamp == other.stamp && isDefault == other.isDefault && personal_merge::jsonEquals(data, other.data);
}

bool PersonalLocalValue::same(const std::optional<PersonalLocalValue> &a, const std::optional<PersonalLocalValue> &b)
{
    if (!a || !b)
        return !a && !b;
    return a->sameAs(*b);
}

void PersonalLocalValues::reserve(qsizetype size)
{
    entries_.reserve(size);
    index_.reserve(size);
}

void PersonalLocalValues::insert(PersonalDataKey key, PersonalLocalValue value)
{
    // The slot holds the entry's position plus one; 0 is a new key.
    qsizetype &slot = index_[key];
    if (slot) {
        // A known key keeps its first place in the order; only its value changes.
        entries_[slot - 1].value = std::move(value);
        return;
    }
    entries_.append({std::move(key), std::move(value)});
    slot = entries_.size();
}

const PersonalLocalValue *PersonalLocalValues::find(const PersonalDataKey &key) const
{
    const auto found = index_.constFind(key);
    // The pointer leads into the list, so a later insert can invalidate it.
    return found == index_.cend() ? nullptr : &entries_[*found - 1].value;
}

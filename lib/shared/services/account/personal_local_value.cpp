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

void PersonalLocalValues::insert(PersonalDataKey key, PersonalLocalValue value)
{
    const auto found = index_.constFind(key);
    if (found != index_.cend()) {
        entries_[*found].value = std::move(value);
        return;
    }
    index_.insert(key, entries_.size());
    entries_.append({std::move(key), std::move(value)});
}

const PersonalLocalValue *PersonalLocalValues::find(const PersonalDataKey &key) const
{
    const auto found = index_.constFind(key);
    return found == index_.cend() ? nullptr : &entries_[*found].value;
}

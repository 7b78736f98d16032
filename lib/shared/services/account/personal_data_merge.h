#pragma once

#include "shared/models/personal_data_type.h"
#include "shared/models/shared_json.h"
#include "shared/services/account/personal_local_value.h"
#include "shared/services/account/personal_note_text_merge.h"
#include "shared/utils/json_fwd.h"

#include <string_view>

// What one personal data object needs after comparing the agreed base, the
// account's remote and this device's value: what to upload ("PUT"), what to
// install locally and what to send to the account's archive. All none (and
// noteTooLarge false): nothing to do.
struct PersonalMergePlan {
    SharedJson upload;
    SharedJson install;
    SharedJson archive;
    // The memo to upload is over the size limit; nothing is uploaded.
    bool noteTooLarge = false;

    bool isEmpty() const { return !upload && !install && !archive && !noteTooLarge; }
};

// The decision for one object. Only `data` and `isDefault` of the local value
// are read. TypeError for a value of the wrong shape (templates that are not a
// list of objects, an id or a memo text that is not a text, a day colour name
// that is not a text). Pure: nothing is stored.
PersonalMergePlan planPersonalData(const SharedJson &base, const PersonalDataKey &key,
                                   const PersonalLocalValue *local, const PersonalMergeLabels &labels,
                                   const SharedJson &remote);

namespace personal_merge {

// The memo size limit, in UTF-8 bytes.
inline constexpr qsizetype noteLimitBytes = 256'000;

// Equality of JSON values as personal data compares them: numbers by value (1
// equals 1.0), objects by their keys in any order, lists element by element.
bool jsonEquals(const Json &a, const Json &b);
// None equals only none.
bool jsonEquals(const SharedJson &a, const SharedJson &b);

bool noteFits(std::string_view utf8);

// {"templates": [...]} with upper-case ids and custom colour ids; a template
// without "colorHex" whose custom colour is the one of the same template in the
// normalised base (if given) takes the base's "colorHex".
Json normalizeTemplates(const Json &value, const Json *normalizedBase);
// A copy whose "opacity" is always present (null when missing).
Json normalizeColorSettings(const Json &value);
// Whether a template of the local data (before normalisation) lacks the
// "colorHex" the remote's template of the same id has.
bool missesRemoteHex(const Json &localData, const Json &normalizedRemote);
// The per-day merge of a month of day colours; each argument may be null.
PersonalMergePlan planMonth(const Json *local, const Json *base, const Json *remote);

} // namespace personal_merge

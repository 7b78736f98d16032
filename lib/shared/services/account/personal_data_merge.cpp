/*
 * Works out what to do with one piece of personal data from three versions of it: the base, the
 * device's and the remote one. The result is a plan that names a value to upload, one to install
 * and one to archive, each possibly absent; nothing is stored or sent here. Months of dates are
 * merged day by day. The other types are first brought to a comparable form where they need one,
 * then a change on one side alone wins, and changes on both sides go to a rule for the type. Data
 * of the wrong shape throws TypeError.
 */
#include "shared/services/account/personal_data_merge.h"

#include "shared/utils/errors.h"
#include "shared/utils/json.h"

#include <QSet>
#include <unordered_map>

namespace {

[[noreturn]] void wrongShape(const char *what) { throw TypeError(QString::fromLatin1(what)); }

// The JSON library keeps signed, unsigned and floating numbers as separate types, so they are
// compared by value: 1 equals 1.0, and a signed 5 equals an unsigned 5.
bool numbersEqual(const Json &a, const Json &b)
{
    if (a.is_number_float() || b.is_number_float())
        return a.get<double>() == b.get<double>();
    if (a.is_number_unsigned() && b.is_number_unsigned())
        return a.get<quint64>() == b.get<quint64>();
    // At least one is signed: an unsigned value above the signed range differs.
    const auto asSigned = [](const Json &v, qint64 &out) {
        if (v.is_number_unsigned()) {
            const quint64 u = v.get<quint64>();
            // Cast to signed, 9223372036854775808 would turn negative and could equal a negative
            // number, so it is reported as different instead.
            if (u > quint64(std::numeric_limits<qint64>::max()))
                return false;
            out = qint64(u);
            return true;
        }
        out = v.get<qint64>();
        return true;
    };
    qint64 x = 0, y = 0;
    return asSigned(a, x) && asSigned(b, y) && x == y;
}

// With equal sizes and unique keys it is enough to find each key of `a` in `b`. For x, y, z
// against x, z, y the shared walk matches x and stops at y; only y and z are then looked up.
bool objectsEqual(const Json &a, const Json &b)
{
    if (a.size() != b.size())
        return false;
    // Most objects come in the same key order: walk both together first.
    auto ia = a.begin();
    auto ib = b.begin();
    for (; ia != a.end(); ++ia, ++ib) {
        if (ia.key() != ib.key())
            break;
        if (!personal_merge::jsonEquals(ia.value(), ib.value()))
            return false;
    }
    if (ia == a.end())
        return true;
    // Large objects get an index, so a reordered one costs no quadratic search.
    constexpr size_t kIndexFrom = 32;
    if (b.size() >= kIndexFrom) {
        // The views point at the keys of `b`, which stays unchanged while the index lives.
        std::unordered_map<std::string_view, const Json *> index;
        index.reserve(b.size());
        for (auto it = b.begin(); it != b.end(); ++it)
            index.emplace(it.key(), &it.value());
        for (; ia != a.end(); ++ia) {
            const auto found = index.find(ia.key());
            if (found == index.end() || !personal_merge::jsonEquals(ia.value(), *found->second))
                return false;
        }
        return true;
    }
    for (; ia != a.end(); ++ia) {
        const auto found = b.find(ia.key());
        if (found == b.end() || !personal_merge::jsonEquals(ia.value(), found.value()))
            return false;
    }
    return true;
}

const Json *member(const Json &object, std::string_view key)
{
    return object.is_object() ? json::find(object, key) : nullptr;
}

// A member that is present and not null.
const Json *given(const Json &object, std::string_view key)
{
    const Json *value = member(object, key);
    return value && !value->is_null() ? value : nullptr;
}

// Text with any non-ASCII byte goes through Qt's Unicode upper casing; pure ASCII such as "ab-1f"
// becomes "AB-1F" without a conversion.
std::string upperText(const std::string &text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return json::fromStd(text).toUpper().toStdString();
    std::string out = text;
    for (char &c : out)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return out;
}

// A missing or null list reads as empty, while any other type throws. The result refers into
// `value` or to the static empty list, so `value` must outlive it.
const Json &templateList(const Json &value)
{
    static const Json none = Json::array();
    if (!value.is_object())
        wrongShape("templates");
    const Json *list = given(value, "templates");
    if (!list)
        return none;
    if (!list->is_array())
        wrongShape("templates");
    return *list;
}

std::string templateId(const Json &t)
{
    if (!t.is_object())
        wrongShape("templates");
    const Json *id = member(t, "id");
    if (!id || !id->is_string())
        wrongShape("id");
    return id->get<std::string>();
}

std::optional<std::string> upperCustomColorId(const Json &t)
{
    const Json *id = given(t, "customColorId");
    if (!id)
        return std::nullopt;
    if (!id->is_string())
        wrongShape("customColorId");
    return upperText(id->get<std::string>());
}

// Null is never stored: it removes the key, so that a null member and an absent one compare equal.
void setOrRemove(Json &object, const char *key, const Json *value)
{
    if (value && !value->is_null())
        object[key] = *value;
    else
        object.erase(key);
}

const std::string &noteText(const Json &value)
{
    const Json *text = member(value, "text");
    if (!text || !text->is_string())
        wrongShape("text");
    return text->get_ref<const std::string &>();
}

// The first character that is not ASCII white space hands the whole text to Qt, because it may be
// Unicode space: a lone no-break space is still blank. Empty text is blank too.
bool blank(const std::string &text)
{
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v')
            return json::fromStd(text).trimmed().isEmpty();
    return true;
}

SharedJson textValue(std::string text) { return shared_json::share(Json{{"text", std::move(text)}}); }

// Put of a local value: a memo over the limit is refused as a whole.
PersonalMergePlan put(PersonalDataType type, const SharedJson &value)
{
    PersonalMergePlan plan;
    if (type == PersonalDataType::note && !personal_merge::noteFits(noteText(*value)))
        plan.noteTooLarge = true;
    else
        plan.upload = value;
    return plan;
}

PersonalMergePlan installing(SharedJson value)
{
    PersonalMergePlan plan;
    plan.install = std::move(value);
    return plan;
}

// With a base, the remote list is installed and the device's is archived. Without one, the lists
// are joined by id and the remote version of a shared id wins: remote A, B and local B, C give A,
// B, C. Both values must be normalized, since the ids are compared as they stand and read without
// a check.
PersonalMergePlan bothChangedTemplates(const SharedJson &base, const SharedJson &local, const SharedJson &remote)
{
    if (base) {
        PersonalMergePlan plan;
        plan.install = remote;
        plan.archive = local;
        return plan;
    }
    const Json &remoteList = (*remote)["templates"];
    QSet<QByteArray> remoteIds;
    for (const Json &t : remoteList)
        remoteIds.insert(QByteArray::fromStdString(t["id"].get<std::string>()));
    Json localOnly = Json::array();
    for (const Json &t : (*local)["templates"])
        if (!remoteIds.contains(QByteArray::fromStdString(t["id"].get<std::string>())))
            localOnly.push_back(t);
    if (localOnly.empty())
        return installing(remote);
    Json all = remoteList;
    for (Json &t : localOnly)
        all.push_back(std::move(t));
    PersonalMergePlan plan;
    plan.upload = shared_json::share(Json{{"templates", std::move(all)}});
    // The device may already hold exactly the joined list; then it is only uploaded.
    if (!personal_merge::jsonEquals(plan.upload, local))
        plan.install = plan.upload;
    return plan;
}

PersonalMergePlan bothChangedNote(const SharedJson &base, const SharedJson &local, const PersonalMergeLabels &labels,
                                  const SharedJson &remote)
{
    const std::string &localText = noteText(*local);
    const std::string &remoteText = noteText(*remote);
    // With no base, a blank memo on the device has nothing worth merging, so the remote text is
    // taken whole.
    if (!base && blank(localText))
        return installing(remote);
    std::string_view baseText;
    if (base)
        baseText = noteText(*base);
    std::string merged = PersonalNoteTextMerge(labels).mergeUtf8(base ? &baseText : nullptr, localText, remoteText);
    if (merged == remoteText)
        return installing(remote);
    PersonalMergePlan plan;
    // Both checks have to come before `merged` is moved into the shared value below.
    const bool changesLocal = merged != localText;
    const bool fits = personal_merge::noteFits(merged);
    const SharedJson value = textValue(std::move(merged));
    if (changesLocal)
        plan.install = value;
    // A merged text over the limit is not uploaded, but the device still gets it if it differs
    // from the local text.
    if (fits)
        plan.upload = value;
    else
        plan.noteTooLarge = true;
    return plan;
}

// The "days" object of a month value; null when it has none. TypeError when the
// days are not an object of names.
const Json *monthDays(const Json *value)
{
    if (!value)
        return nullptr;
    if (!value->is_object())
        wrongShape("days");
    const Json *days = given(*value, "days");
    if (!days)
        return nullptr;
    if (!days->is_object())
        wrongShape("days");
    // sameName reads the names as strings without checking, so every one is checked here.
    for (const auto &[day, name] : days->items())
        if (!name.is_string())
            wrongShape("days");
    return days;
}

const Json *dayName(const Json *days, const std::string &day)
{
    if (!days)
        return nullptr;
    const auto found = days->find(day);
    return found == days->end() ? nullptr : &found.value();
}

// Two absent names are equal and an absent one differs from any present one, which makes removing
// a day count as a change.
bool sameName(const Json *a, const Json *b)
{
    if (!a || !b)
        return !a && !b;
    return a->get_ref<const std::string &>() == b->get_ref<const std::string &>();
}

SharedJson daysValue(const Json *days) { return shared_json::share(Json{{"days", days ? *days : Json::object()}}); }

} // namespace

namespace personal_merge {

// Numbers are handled before the type check because equal numbers can have different types. The
// order of elements counts in arrays, but the order of keys does not in objects.
bool jsonEquals(const Json &a, const Json &b)
{
    if (a.is_number() && b.is_number())
        return numbersEqual(a, b);
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case Json::value_t::object:
        return objectsEqual(a, b);
    case Json::value_t::array: {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!jsonEquals(a[i], b[i]))
                return false;
        return true;
    }
    case Json::value_t::string:
        return a.get_ref<const std::string &>() == b.get_ref<const std::string &>();
    case Json::value_t::boolean:
        return a.get<bool>() == b.get<bool>();
    case Json::value_t::null:
        return true;
    default:
        return false;
    }
}

// A missing value equals only another missing value. Two pointers to the same value need no deep
// walk.
bool jsonEquals(const SharedJson &a, const SharedJson &b)
{
    if (!a || !b)
        return !a && !b;
    return a == b || jsonEquals(*a, *b);
}

// The limit counts UTF-8 bytes, not characters, and is inclusive: "é" takes two.
bool noteFits(std::string_view utf8) { return qsizetype(utf8.size()) <= noteLimitBytes; }

// Raises ids and custom colour ids to upper case and drops null optional members, so that only
// real differences remain. Other members are kept. The base must already be normalized, because
// its ids are used as lookup keys unchanged.
Json normalizeTemplates(const Json &value, const Json *normalizedBase)
{
    std::unordered_map<std::string, const Json *> baseById;
    if (normalizedBase)
        for (const Json &t : templateList(*normalizedBase))
            baseById.emplace(templateId(t), &t);
    Json out = Json::array();
    for (const Json &t : templateList(value)) {
        const std::string id = upperText(templateId(t));
        const std::optional<std::string> custom = upperCustomColorId(t);
        Json n = t;
        n["id"] = id;
        const Json *hex = given(t, "colorHex");
        // A template without a hex takes the base's if the custom colour is the same. Local a1
        // with colour c matches base A1 with colour C and gets its hex; otherwise the missing hex
        // would count as an edit.
        if (!hex && custom) {
            const auto found = baseById.find(id);
            if (found != baseById.end()) {
                const Json *baseCustom = given(*found->second, "customColorId");
                if (baseCustom && baseCustom->is_string() && baseCustom->get_ref<const std::string &>() == *custom)
                    hex = given(*found->second, "colorHex");
            }
        }
        const Json customValue = custom ? Json(*custom) : Json();
        const Json hexValue = hex ? *hex : Json();
        const Json *target = given(t, "calendarTarget");
        const Json targetValue = target ? *target : Json();
        setOrRemove(n, "calendarTarget", &targetValue);
        setOrRemove(n, "customColorId", &customValue);
        setOrRemove(n, "colorHex", &hexValue);
        out.push_back(std::move(n));
    }
    return Json{{"templates", std::move(out)}};
}

// An absent opacity becomes null, so settings with and without the member compare equal.
Json normalizeColorSettings(const Json &value)
{
    if (!value.is_object())
        wrongShape("settings");
    Json out = value;
    if (!out.contains("opacity"))
        out["opacity"] = nullptr;
    return out;
}

// Takes the local data as it was before normalizing, since normalizing may have filled the hex
// from the base and hidden the gap. The remote ids must already be upper case.
bool missesRemoteHex(const Json &localData, const Json &normalizedRemote)
{
    QSet<QString> lacking;
    for (const Json &t : templateList(localData))
        if (!given(t, "colorHex"))
            lacking.insert(json::fromStd(upperText(templateId(t))));
    if (lacking.isEmpty())
        return false;
    for (const Json &t : templateList(normalizedRemote))
        if (given(t, "colorHex") && lacking.contains(json::fromStd(templateId(t))))
            return true;
    return false;
}

// Merges each day on its own. Take base 1:a, 2:a, 3:a, local 1:b, 2:a, 3:c and remote 1:a, 2:d,
// 3:e. Day 1 changed only here and gives b, day 2 changed only remotely and gives d, and day 3
// changed on both sides, so the remote e stays and a conflict is noted. The result b, d, e is
// uploaded and installed, and the local days are archived.
PersonalMergePlan planMonth(const Json *local, const Json *base, const Json *remote)
{
    const Json *l = monthDays(local);
    PersonalMergePlan plan;
    // Without a remote month the base plays no part: local days are uploaded if there are any.
    if (!remote) {
        if (l && !l->empty())
            plan.upload = daysValue(l);
        return plan;
    }
    const Json *b = monthDays(base);
    const Json *r = monthDays(remote);
    // The device already shows the account's days: every day agrees, nothing to send or take.
    if (l && r && jsonEquals(*l, *r))
        return plan;

    // The merged days start as the remote's and are copied only once a day changes.
    std::optional<Json> merged;
    bool conflict = false;
    const auto visit = [&](const std::string &day) {
        const Json *ln = dayName(l, day);
        const Json *rn = dayName(r, day);
        if (sameName(ln, rn))
            return;
        const Json *bn = dayName(b, day);
        // The remote name is still the base's, so the difference comes from the device: its name
        // is taken over, or the day is erased if the device has none.
        if (sameName(rn, bn)) {
            if (!merged)
                merged = r ? *r : Json::object();
            if (ln)
                (*merged)[day] = *ln;
            else
                merged->erase(day);
        } else if (!sameName(ln, bn)) {
            conflict = true;
        }
    };
    if (l)
        for (auto it = l->begin(); it != l->end(); ++it)
            visit(it.key());
    // Only days the device lacks are left to visit. A day found in the base alone is absent on
    // both sides and needs nothing.
    if (r)
        for (auto it = r->begin(); it != r->end(); ++it)
            if (!dayName(l, it.key()))
                visit(it.key());

    static const Json noDays = Json::object();
    const Json &result = merged ? *merged : (r ? *r : noDays);
    const Json &localDays = l ? *l : noDays;
    const bool changesLocal = !jsonEquals(result, localDays);
    if (merged || changesLocal) {
        const SharedJson value = daysValue(&result);
        // Without `merged` the result is the remote month itself, so there is nothing to upload.
        if (merged)
            plan.upload = value;
        if (changesLocal)
            plan.install = value;
    }
    // The archive holds the device's whole month, not just the days in conflict.
    if (conflict)
        plan.archive = daysValue(l);
    return plan;
}

} // namespace personal_merge

// The order of the checks matters. Months go first because planMonth gives a missing local value
// its own meaning; for other types it means taking the remote. Equality is tested before the
// default check, and the default check before any upload, so an untouched default is neither sent
// nor archived.
PersonalMergePlan planPersonalData(const SharedJson &base, const PersonalDataKey &key,
                                   const PersonalLocalValue *local, const PersonalMergeLabels &labels,
                                   const SharedJson &remote)
{
    using namespace personal_merge;
    const PersonalDataType type = key.type;
    if (type == PersonalDataType::dateColorMonth)
        return planMonth(local ? local->data.get() : nullptr, base.get(), remote.get());
    if (!local)
        return installing(remote);

    SharedJson bn = base, rn = remote, ln = local->data;
    if (type == PersonalDataType::templates) {
        if (base)
            bn = shared_json::share(normalizeTemplates(*base, nullptr));
        if (remote)
            rn = shared_json::share(normalizeTemplates(*remote, nullptr));
        // The base has to be normalized before this, as it supplies missing hex values to the
        // local list.
        ln = shared_json::share(normalizeTemplates(*local->data, bn.get()));
    } else if (type == PersonalDataType::dateColorSettings) {
        if (base)
            bn = shared_json::share(normalizeColorSettings(*base));
        if (remote)
            rn = shared_json::share(normalizeColorSettings(*remote));
        ln = shared_json::share(normalizeColorSettings(*local->data));
    }

    if (jsonEquals(ln, rn)) {
        // The lists can be equal only because a hex was filled in from the base. The stored local
        // data still lacks it, so the remote list is installed.
        if (type == PersonalDataType::templates && rn && missesRemoteHex(*local->data, *rn))
            return installing(rn);
        return {};
    }
    if (local->isDefault)
        return installing(rn);
    // A missing remote value does not count as a deletion: the local one is uploaded even when a
    // base exists.
    if (!rn)
        return put(type, ln);
    if (jsonEquals(ln, bn))
        return installing(rn);
    if (jsonEquals(bn, rn))
        return put(type, ln);
    // Both sides differ from the base here, which includes having no base at all.
    switch (type) {
    case PersonalDataType::templates:
        return bothChangedTemplates(bn, ln, rn);
    case PersonalDataType::note:
        return bothChangedNote(bn, ln, labels, rn);
    default: {
        PersonalMergePlan plan;
        plan.install = rn;
        plan.archive = ln;
        return plan;
    }
    }
}

/*
 * Looks up localised names and cities for a list of time zone identifiers and answers them over a
 * method channel. HandleTimezoneNamesCall checks the arguments on the calling thread and gives its
 * own copies to a pool thread, where LoadTimezoneNames does the ICU work. The records then travel
 * to the application object's thread, which sends the reply if the window still exists. Unusable
 * locales become "en", unusable identifiers are left out, and a failed lookup gives an empty list.
 */
#include "runner/timezone_names_channel.h"

#include "engine/channel_arguments.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QThreadPool>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <memory>
#include <unordered_set>

namespace runner {

namespace {

// Copies the characters, so the result may outlive the ICU string, which is a temporary in
// LoadTimezoneNames. The length is passed because the buffer need not be zero-terminated.
QString fromIcu(const icu::UnicodeString &s) { return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length()); }

icu::Locale icuLocale(const std::string &name)
{
    // Accepts "zh_Hant_TW" and "zh-Hant-TW" alike.
    return icu::Locale::createCanonical(name.c_str());
}

engine::EncodableValue toList(const std::vector<TimezoneNameRecord> &records)
{
    engine::EncodableList list;
    list.reserve(records.size());
    for (const TimezoneNameRecord &r : records)
        list.emplace_back(engine::makeMap({{"id", r.id}, {"genericName", r.genericName}, {"city", r.city}}));
    return list;
}

} // namespace

std::string CheckedTimezoneLocale(const engine::EncodableValue &arguments)
{
    const std::string *locale = engine::ReadStringArgument(arguments, "locale");
    if (!locale || locale->empty() || locale->size() > 64)
        return "en";
    // The bytes are read as unsigned because isalnum is undefined for negative values; the 0x80
    // test keeps out letters that a C locale might add.
    for (unsigned char c : *locale)
        if (!(std::isalnum(c) || c == '-' || c == '_') || c >= 0x80)
            return "en";
    return *locale;
}

std::vector<std::string> CheckedTimezoneIdentifiers(const engine::EncodableList &identifiers)
{
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const engine::EncodableValue &v : identifiers) {
        const std::string *id = v.toString();
        if (!id || id->empty() || id->size() > 128)
            continue;
        const bool ok = std::all_of(id->begin(), id->end(), [](unsigned char c) {
            return c < 0x80 && (std::isalnum(c) || c == '_' || c == '+' || c == '-' || c == '/');
        });
        // The set tells whether the identifier is new, while the vector keeps the order of
        // arrival.
        if (ok && seen.insert(*id).second)
            out.push_back(*id);
    }
    return out;
}

std::vector<TimezoneNameRecord> LoadTimezoneNames(const std::string &locale, const std::vector<std::string> &identifiers,
                                                  double nowMillis)
{
    std::vector<TimezoneNameRecord> records;
    const icu::Locale loc = icuLocale(locale);
    // Long generic name, a separator that no name contains, the exemplar city.
    const icu::UnicodeString pattern(u"vvvv'\u001F'VVV");
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(pattern, loc, status);
    if (U_FAILURE(status))
        return records;
    for (const std::string &id : identifiers) {
        const icu::UnicodeString zoneId = icu::UnicodeString::fromUTF8(id);
        icu::UnicodeString canonical;
        UBool isSystem = false;
        // ICU calls return at once when given a failed status, so without this reset one bad zone
        // would drop the zones after it.
        status = U_ZERO_ERROR;
        icu::TimeZone::getCanonicalID(zoneId, canonical, isSystem, status);
        // createTimeZone answers an unknown identifier with a substitute zone instead of null, so
        // such identifiers must be sorted out here. Custom offsets such as "GMT+5" are not system
        // zones and are skipped too.
        if (U_FAILURE(status) || !isSystem)
            continue;
        // The zone as sent, not its canonical form: aliases keep their own names.
        format.adoptTimeZone(icu::TimeZone::createTimeZone(zoneId));
        icu::UnicodeString out;
        format.format(nowMillis, out);
        if (out.length() < 1 || out.length() > 511)
            continue;
        const int32_t cut = out.indexOf(char16_t(0x1F));
        if (cut < 0)
            continue;
        // The separator belongs to neither part: with cut at 12, the name is units 0 to 11 and the
        // city starts at 13.
        records.push_back({id, fromIcu(out.tempSubString(0, cut)), fromIcu(out.tempSubString(cut + 1))});
    }
    // Sorted in the locale's order, ignoring letter case; equal names keep the given order.
    std::string sortTag = locale;
    // Language tags are written with hyphens: "zh_Hant_TW" becomes "zh-Hant-TW".
    std::replace(sortTag.begin(), sortTag.end(), '_', '-');
    status = U_ZERO_ERROR;
    icu::Locale sortLocale = icu::Locale::forLanguageTag(sortTag, status);
    if (U_FAILURE(status) || sortLocale.isBogus())
        sortLocale = icu::Locale::getRoot();
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(sortLocale, status));
    // Without a collator the records stay in the order of the identifiers.
    if (U_SUCCESS(status) && collator) {
        // Accents still count at this strength.
        collator->setStrength(icu::Collator::SECONDARY);
        std::stable_sort(records.begin(), records.end(), [&](const TimezoneNameRecord &a, const TimezoneNameRecord &b) {
            UErrorCode s = U_ZERO_ERROR;
            return collator->compare(reinterpret_cast<const char16_t *>(a.genericName.utf16()), int32_t(a.genericName.size()),
                                     reinterpret_cast<const char16_t *>(b.genericName.utf16()), int32_t(b.genericName.size()), s)
                == UCOL_LESS;
        });
    }
    return records;
}

void HandleTimezoneNamesCall(const engine::MethodCall &call, engine::MethodResult result, QObject *window)
{
    if (call.method != channels::timezoneNames::load) {
        result.notImplemented();
        return;
    }
    const engine::EncodableList *ids = engine::ReadListArgument(call.arguments, "identifiers");
    // A missing or oversized list is answered here, before any work is queued.
    if (!ids || ids->size() > kMaxTimezoneIdentifiers) {
        result.success(engine::EncodableList{});
        return;
    }
    const std::string locale = CheckedTimezoneLocale(call.arguments);
    std::vector<std::string> identifiers = CheckedTimezoneIdentifiers(*ids);
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    if (!window)
        return; // no window to answer on: the dropped result answers not-implemented
    QPointer<QObject> target(window);
    // The application object receives the posted reply, since events queued for a destroyed window
    // would be discarded.
    QObject *const home = QCoreApplication::instance();
    QThreadPool::globalInstance()->start(
        [locale, identifiers = std::move(identifiers), now, target, home, result = std::move(result)]() mutable {
            std::vector<TimezoneNameRecord> records;
            // No exception may leave a pool thread's function; a failure becomes an empty list and
            // is still answered.
            try {
                records = LoadTimezoneNames(locale, identifiers, now);
            } catch (...) {
                records.clear();
            }
            // Back to the window's thread, where the window is asked whether it still
            // exists; the reply object travels along so it is never released here.
            QMetaObject::invokeMethod(
                home,
                [target, result = std::move(result), records = std::move(records)]() {
                    if (target)
                        result.success(toList(records));
                },
                Qt::QueuedConnection);
        });
}

void RegisterTimezoneNamesChannel(engine::BinaryMessenger &messenger, QObject *window)
{
    const engine::MethodChannel channel(messenger, kTimezoneNamesChannel);
    // The handler can outlive the window and then passes null.
    QPointer<QObject> target(window);
    channel.setMethodCallHandler([target](const engine::MethodCall &call, engine::MethodResult result) {
        HandleTimezoneNamesCall(call, std::move(result), target.data());
    });
}

} // namespace runner

/*
 * Compares time zone names with those of ICU, which serves as the reference. The first tests call
 * the loader directly: its names must equal ICU's for the same locale and moment, its records come
 * back sorted, and unknown zones are dropped. Next come the two argument checks, which replace a
 * bad locale by "en" and filter a list of identifiers. The fixture then sends requests through a
 * channel, from the application end of a hub to the handler registered at its host end, and looks
 * at the encoded reply.
 */
#include "runner/timezone_names_channel.h"

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/tzfmt.h>

#include <memory>

namespace {

using engine::EncodableList;
using engine::EncodableValue;
using engine::makeMap;

const double kNow = 1767225600000.0; // 2026-01-01T00:00:00Z

// Both types hold UTF-16, so the code units are copied as they are. The length is passed because
// ICU's buffer need not end in a zero.
QString icuString(const icu::UnicodeString &s) { return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length()); }

TEST(TimezoneNames, MatchIcuInEveryLanguage)
{
    const char *locales[] = {"en", "ja", "zh_Hans_CN", "zh-Hant-TW", "de", "fr", "ko", "tr", "it", "sv", "ru", "es"};
    const std::vector<std::string> zones = {"America/New_York", "Europe/Berlin", "Asia/Tokyo", "Australia/Sydney",
                                            "America/Argentina/Buenos_Aires"};
    // The generic names of the reference API are those of the current moment.
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    for (const char *locale : locales) {
        const auto records = runner::LoadTimezoneNames(locale, zones, now);
        // Without this stop an empty result would pass, as the loop over the records would check
        // nothing.
        ASSERT_EQ(records.size(), zones.size()) << locale;
        const icu::Locale loc = icu::Locale::createCanonical(locale);
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::TimeZoneFormat> format(icu::TimeZoneFormat::createInstance(loc, status));
        ASSERT_TRUE(U_SUCCESS(status));
        for (const auto &r : records) {
            // The records are sorted by name, not in the order of zones, so the reference is built
            // from each record's own id.
            std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(r.id)));
            icu::UnicodeString generic, city;
            zone->getDisplayName(false, icu::TimeZone::LONG_GENERIC, loc, generic);
            format->format(UTZFMT_STYLE_EXEMPLAR_LOCATION, *zone, now, city);
            // Two empty names would compare equal, hence the separate check.
            EXPECT_FALSE(r.genericName.isEmpty()) << locale << " " << r.id;
            EXPECT_EQ(r.genericName, icuString(generic)) << locale << " " << r.id;
            EXPECT_EQ(r.city, icuString(city)) << locale << " " << r.id;
        }
    }
    const auto ja = runner::LoadTimezoneNames("ja", {"Asia/Tokyo"}, kNow);
    EXPECT_EQ(ja.at(0).city, QStringLiteral("東京"));
}

TEST(TimezoneNames, SortedByNameInTheLocaleAndAliasesKeepTheirId)
{
    // Not/A_Zone has the form of an identifier but names no zone, so five identifiers give four
    // records.
    const auto records =
        runner::LoadTimezoneNames("en", {"Asia/Tokyo", "US/Eastern", "Europe/Berlin", "Not/A_Zone", "America/New_York"}, kNow);
    std::vector<std::string> ids;
    for (const auto &r : records)
        ids.push_back(r.id);
    // Central European, Eastern (twice, in the order sent), Japan.
    EXPECT_EQ(ids, (std::vector<std::string>{"Europe/Berlin", "US/Eastern", "America/New_York", "Asia/Tokyo"}));
}

TEST(TimezoneNames, ChecksItsArguments)
{
    EXPECT_EQ(runner::CheckedTimezoneLocale(makeMap({{"locale", "zh_Hant_TW"}})), "zh_Hant_TW");
    // One character over the limit of 64, empty, a space inside, a number, and a list in place of
    // the map: each falls back to "en".
    for (const EncodableValue &bad : {EncodableValue(makeMap({{"locale", std::string(65, 'a')}})),
                                      EncodableValue(makeMap({{"locale", ""}})), EncodableValue(makeMap({{"locale", "en US"}})),
                                      EncodableValue(makeMap({{"locale", 3}})), EncodableValue(EncodableList{})})
        EXPECT_EQ(runner::CheckedTimezoneLocale(bad), "en");
    EXPECT_EQ(runner::CheckedTimezoneLocale(makeMap({{"locale", std::string(64, 'a')}})), std::string(64, 'a'));

    // Nine entries leave three: the second UTC, the space, the dot, the number, the 129 characters
    // and the empty string drop out, and the rest keep their order.
    const EncodableList ids = {"UTC", "Etc/GMT+5", "UTC", "Bad Zone", "Bad.Zone", 3, std::string(129, 'A'), "",
                               "America/New_York"};
    EXPECT_EQ(runner::CheckedTimezoneIdentifiers(ids), (std::vector<std::string>{"UTC", "Etc/GMT+5", "America/New_York"}));
}

class TimezoneNamesChannel : public ::testing::Test {
protected:
    void SetUp() override { runner::RegisterTimezoneNamesChannel(hub.host(), &window); }
    engine::MethodReply call(const char *method, EncodableValue arguments)
    {
        const engine::MethodChannel ch(hub.application(), runner::kTimezoneNamesChannel);
        // waitFor runs an event loop until the reply is there, so a reply delivered through this
        // thread's events can arrive.
        return QCoro::waitFor(ch.invokeMethod(method, std::move(arguments)));
    }
    engine::MessageHub hub;
    QObject window;
};

TEST_F(TimezoneNamesChannel, AnswersOnTheWindowThread)
{
    const engine::MethodReply r =
        call("load", makeMap({{"locale", "de"}, {"identifiers", EncodableList{"Asia/Tokyo", "UTC", "Nowhere/City"}}}));
    ASSERT_TRUE(r.isSuccess());
    const EncodableList *list = r.value().toList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 2u);
    std::vector<std::string> ids;
    for (const EncodableValue &item : *list) {
        ids.push_back(*item.find("id")->toString());
        EXPECT_TRUE(item.find("genericName")->isString());
        EXPECT_TRUE(item.find("city")->isString());
    }
    EXPECT_NE(std::find(ids.begin(), ids.end(), "Asia/Tokyo"), ids.end());
}

TEST_F(TimezoneNamesChannel, RefusedCallsAnswerAtOnce)
{
    // The count is taken before duplicates are removed: 1025 times UTC is refused with an empty
    // list, while 1024 times UTC gives one record.
    EncodableList tooMany(1025, EncodableValue("UTC"));
    EXPECT_EQ(call("load", makeMap({{"identifiers", tooMany}})).value(), EncodableValue(EncodableList{}));
    EXPECT_EQ(call("load", EncodableList{}).value(), EncodableValue(EncodableList{}));
    EXPECT_EQ(call("load", makeMap({{"identifiers", "UTC"}})).value(), EncodableValue(EncodableList{}));
    EXPECT_TRUE(call("Load", makeMap({})).isMissing());

    EncodableList most(1024, EncodableValue("UTC"));
    const engine::MethodReply r = call("load", makeMap({{"identifiers", most}}));
    ASSERT_TRUE(r.value().toList());
    EXPECT_EQ(r.value().toList()->size(), 1u); // duplicates answered once
}

} // namespace

/*
 * Tests the whole document: settings, calendars, events and optional imported archives. Reading
 * checks the version, the kinds of the values and the references between events and calendars, and
 * throws on a violation; the one reference it repairs is a default calendar that does not exist.
 * Writing gives a fixed key order and leaves out empty archives. A workspace also exposes its
 * lists by identity, so sameList can tell an untouched list from a rebuilt one with equal content,
 * and copyWith has to preserve that.
 */
#include "shared/models/calendar_target_id.h"
#include "shared/models/workspace.h"

#include "shared/utils/json.h"

#include <gtest/gtest.h>

namespace {

// Leaves out the visible key, so that the tests also run through its default.
Json calendar(const char *id, const char *name = "Home") { return Json{{"id", id}, {"name", name}, {"color", 1}}; }

// Gives a valid one-hour event in mirvo:LOCAL; tests change single fields to break it.
Json event(const char *id, const char *calendarId = "mirvo:LOCAL")
{
    return Json{{"id", id},
                {"calendarId", calendarId},
                {"title", "Tea"},
                {"start", "2025-03-01T00:00:00.000Z"},
                {"end", "2025-03-01T01:00:00.000Z"}};
}

Json document(Json calendars, Json events)
{
    return Json{{"schemaVersion", 1}, {"settings", Json::object()}, {"calendars", std::move(calendars)},
                {"events", std::move(events)}};
}

// Passes if reading throws Error and, when a message is given, if the text matches too. The
// specific handler has to stand before the one for std::exception, which would otherwise catch it
// first. A read that succeeds or throws another standard exception is reported as a failure.
template <typename Error>
void expectWorkspaceError(const Json &doc, const char *message = nullptr)
{
    try {
        Workspace::fromJson(doc);
        ADD_FAILURE() << "read " << doc.dump();
    } catch (const Error &e) {
        if (message) {
            EXPECT_EQ(e.message(), message);
        }
    } catch (const std::exception &e) {
        ADD_FAILURE() << "unexpected error " << e.what();
    }
}

} // namespace

TEST(Workspace, InvariantsRefuseTheDocument)
{
    // Events in the trash are still subject to the reference rules: one must not point at a
    // calendar that is gone, and one must not share its id with a live event.
    Json trashed = event("E1", "mirvo:gone");
    trashed["deletedAt"] = "2025-03-02T00:00:00.000Z";
    Json trashedDuplicate = event("E1");
    trashedDuplicate["deletedAt"] = "2025-03-02T00:00:00.000Z";
    // All these cases share one message, so the scoped trace name is what tells them apart in a
    // failure.
    const std::vector<std::pair<const char *, Json>> cases = {
        {"no calendars", document(Json::array(), Json::array())},
        {"duplicate calendar ids", document({calendar("mirvo:LOCAL"), calendar("mirvo:LOCAL")}, Json::array())},
        {"id without prefix", document({calendar("LOCAL")}, Json::array())},
        {"blank name", document({calendar("mirvo:LOCAL", "  \t")}, Json::array())},
        {"empty name", document({calendar("mirvo:LOCAL", "")}, Json::array())},
        {"duplicate event ids", document({calendar("mirvo:LOCAL")}, {event("E1"), trashedDuplicate})},
        {"trashed event of a removed calendar", document({calendar("mirvo:LOCAL")}, {trashed})},
    };
    for (const auto &[name, doc] : cases) {
        SCOPED_TRACE(name);
        expectWorkspaceError<FormatError>(doc, "Invalid calendar references");
    }
}

TEST(Workspace, VersionMustBeOne)
{
    Json doc = document({calendar("mirvo:LOCAL")}, Json::array());
    // The version has to be the integer 1; the string "1" is refused like a wrong number.
    for (const Json &version : {Json(2), Json(nullptr), Json("1"), Json(0)}) {
        doc["schemaVersion"] = version;
        expectWorkspaceError<FormatError>(doc, "Unsupported workspace version");
    }
    doc.erase("schemaVersion");
    expectWorkspaceError<FormatError>(doc, "Unsupported workspace version");
    // A root that is not an object has no version, so it fails with the version message and not
    // with a type error.
    expectWorkspaceError<FormatError>(Json::array(), "Unsupported workspace version");
}

TEST(Workspace, MissingOrMistypedKeysAreTypeErrors)
{
    const Json good = document({calendar("mirvo:LOCAL")}, {event("E1")});
    const std::vector<std::pair<const char *, Json>> cases = {
        {"calendars", Json::object()}, {"events", nullptr},  {"settings", Json::array()},
        {"settings", nullptr},         {"calendars", {1}},   {"importedAndroidArchives", {Json::object(), 3}},
        {"importedAndroidArchives", "x"},
    };
    // Each case replaces one key in a fresh copy of the good document, so the error can come from
    // that key alone.
    for (const auto &[key, value] : cases) {
        SCOPED_TRACE(std::string(key) + " = " + value.dump());
        Json doc = good;
        doc[key] = value;
        expectWorkspaceError<TypeError>(doc);
    }
    Json noName = good;
    noName["calendars"][0].erase("name");
    expectWorkspaceError<TypeError>(noName);
    // A missing visible key is allowed, but one of the wrong kind is an error and is not replaced
    // by the default.
    Json badVisible = good;
    badVisible["calendars"][0]["visible"] = "yes";
    expectWorkspaceError<TypeError>(badVisible);
    // Event errors pass through unchanged.
    Json badRange = good;
    // The end now lies before the start on 2025-03-01.
    badRange["events"][0]["end"] = "2024-01-01T00:00:00Z";
    expectWorkspaceError<FormatError>(badRange, "Invalid event time range");
}

TEST(Workspace, ReadRepairsOnlyTheDefaultCalendar)
{
    Json doc = document({calendar("mirvo:a"), calendar("mirvo:b")}, Json::array());
    // No calendar has the id mirvo:missing, so the first one, mirvo:a, takes its place while the
    // theme next to it stays as stored. The valid mirvo:b below is left alone.
    doc["settings"] = Json{{"defaultCalendarId", "mirvo:missing"}, {"theme", "dark"}};
    const Workspace w = Workspace::fromJson(doc);
    EXPECT_EQ(w.settings().defaultCalendarId(), "mirvo:a");
    EXPECT_EQ(w.settings().theme(), "dark");
    doc["settings"]["defaultCalendarId"] = "mirvo:b";
    EXPECT_EQ(Workspace::fromJson(doc).settings().defaultCalendarId(), "mirvo:b");
    // The document stores no showWeekNumbers, so this value does not come from its settings.
    EXPECT_TRUE(Workspace::fromJson(doc, true).settings().showWeekNumbers());
}

TEST(Workspace, CalendarsAndArchives)
{
    Json doc = document({calendar("mirvo:LOCAL")}, Json::array());
    // An importedJapanArchive of the wrong kind is ignored and reads as null, whereas a mistyped
    // importedAndroidArchives raises a type error in the test above.
    doc["importedJapanArchive"] = "not an object";
    doc["importedAndroidArchives"] = Json::array();
    const Workspace w = Workspace::fromJson(doc);
    EXPECT_TRUE(w.calendars()[0].visible());
    EXPECT_EQ(w.importedJapanArchive(), nullptr);
    const Json out = w.toJson();
    // The input had no visible key; the writer spells out the default.
    EXPECT_EQ(out["calendars"][0], Json({{"id", "mirvo:LOCAL"}, {"name", "Home"}, {"color", 1}, {"visible", true}}));
    EXPECT_FALSE(out.contains("importedJapanArchive"));
    EXPECT_FALSE(out.contains("importedAndroidArchives"));

    doc["importedJapanArchive"] = Json{{"dayColors", {{"2025-01-01", 5}}}};
    doc["importedAndroidArchives"] = Json{Json{{"v", 1.0}}};
    const Json kept = Workspace::fromJson(doc).toJson();
    EXPECT_EQ(kept["importedJapanArchive"], doc["importedJapanArchive"]);
    // Compared as text, because JSON equality treats 1 and 1.0 as the same and would miss a double
    // turned into an integer.
    EXPECT_EQ(kept["importedAndroidArchives"].dump(), R"([{"v":1.0}])");

    // Fields that are not named keep their values, here the id and the colour.
    const MirvoCalendar renamed = MirvoCalendar::local().copyWith({.name = QStringLiteral("Home"), .visible = false});
    EXPECT_EQ(renamed.id(), "mirvo:LOCAL");
    EXPECT_EQ(renamed.color(), 0xFF526B4E);
    EXPECT_FALSE(renamed.visible());
    EXPECT_TRUE(CalendarTargetId(QStringLiteral("mirvo:x")).isMirvo());
    // The prefix must stand at the start of the id; finding it further on is not enough.
    EXPECT_FALSE(CalendarTargetId(QStringLiteral("x:mirvo:")).isMirvo());
}

TEST(Workspace, RoundTripKeepsContentAndOrderWithNewLists)
{
    Json doc = document({calendar("mirvo:LOCAL"), calendar("mirvo:b", "Work")}, {event("E1"), event("E2", "mirvo:b")});
    doc["importedJapanArchive"] = Json{{"z", 1}, {"a", 2}};
    const Workspace w = Workspace::fromJson(doc);
    const Json out = w.toJson();
    // Collects the keys in written order. importedAndroidArchives is absent since none was given.
    std::vector<std::string> keys;
    for (auto it = out.begin(); it != out.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"schemaVersion", "settings", "calendars", "events",
                                               "importedJapanArchive"}));
    // Archive keys stay in their input order, z before a, and are not sorted.
    EXPECT_EQ(out["importedJapanArchive"].dump(), R"({"z":1,"a":2})");
    const Workspace back = Workspace::fromJson(out);
    EXPECT_EQ(json::dump(back.toJson()), json::dump(out));
    // Equal content from a second read still makes new lists, so sameList is false.
    EXPECT_FALSE(sameList(back.events(), w.events()));
    EXPECT_FALSE(sameList(back.calendars(), w.calendars()));
}

TEST(Workspace, CopyWithKeepsListsThatAreNotGiven)
{
    const Workspace w = Workspace::fromJson(document({calendar("mirvo:LOCAL")}, {event("E1")}));
    // Changing the settings alone must hand on both lists themselves, not copies, or code that
    // compares them with sameList would see a change.
    const Workspace settingsOnly = w.copyWith({.settings = w.settings().copyWith(Json{{"theme", "dark"}})});
    EXPECT_TRUE(sameList(settingsOnly.calendars(), w.calendars()));
    EXPECT_TRUE(sameList(settingsOnly.events(), w.events()));
    EXPECT_EQ(settingsOnly.settings().theme(), "dark");

    // Passing a copy of the events makes a new list even though nothing in it differs, while the
    // calendars, not given, remain the same list.
    const Workspace sameContent = w.copyWith({.events = w.events().toVector()});
    EXPECT_FALSE(sameList(sameContent.events(), w.events()));
    EXPECT_TRUE(sameList(sameContent.calendars(), w.calendars()));
    // The events inside the new list still count as the same records as the originals.
    EXPECT_TRUE(sameContent.events()[0].isSameRecord(w.events()[0]));
}

TEST(Workspace, EmptyWorkspace)
{
    const Workspace w = Workspace::empty(QStringLiteral("Europe/Paris"));
    EXPECT_EQ(w.settings().timezone(), "Europe/Paris");
    EXPECT_EQ(w.settings().defaultCalendarId(), "mirvo:LOCAL");
    EXPECT_EQ(w.settings().dateFontSize(), 16.0);
    ASSERT_EQ(w.calendars().size(), 1u);
    EXPECT_EQ(w.calendars()[0].name(), "Mirvo");
    EXPECT_EQ(w.calendars()[0].color(), 0xFF526B4E);
    EXPECT_TRUE(w.events().empty());
    // Without an argument the time zone is Asia/Tokyo.
    EXPECT_EQ(Workspace::empty().settings().timezone(), "Asia/Tokyo");
    // Two empty event lists are still two lists.
    EXPECT_FALSE(sameList(w.events(), Workspace::empty().events()));
    // An empty workspace meets the reader's own rules: it has one calendar, which is also its
    // default.
    EXPECT_NO_THROW(Workspace::fromJson(w.toJson()));
}

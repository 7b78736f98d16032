/*
 * Checks the functions that read a calendar conflict and settle it: splitting names such as
 * "reminders[id].exists", telling field conflicts from operation conflicts, reading one side's
 * value for a name, and building the payload that a set of choices leads to. The tests put a base,
 * a local and a server payload into a conflict record, hand it to `Fields`, and compare the JSON
 * that comes back. Exceptions need special care, because their keys hold the date of the
 * occurrence and have to move with the start of the series. Inputs are looked at again afterwards
 * in several tests, since they must stay as they were.
 */
#include "account_event_fixtures.h"
#include "shared/services/calendar_sync/calendar_conflict_fields.h"

#include <gtest/gtest.h>

using namespace account_event_fixtures;
using Choice = CalendarConflictChoice;
using Fields = CalendarConflictFields;

namespace conflict_fields_test {

// Occurrence keys are this id, the local date and time of the occurrence and its zone, joined by
// slashes. An all-day key has a date without a time, and ALLDAY in place of the zone.
const std::string kSeries = "5E000000-0000-4000-8000-000000000001";

// A timed payload starting at `local` in `zone`, with these exceptions.
Json startingAt(const std::string &local, Json exceptions = Json::array(), const std::string &zone = "Europe/Berlin")
{
    // The zone belongs inside the start, because realigned exceptions take the zone of their new
    // keys from there.
    return {{"allDay", false},
            {"start", {{"localDateTime", local}, {"timeZone", zone}}},
            {"exceptions", std::move(exceptions)}};
}

Json eventConflict(Json base, Json local, Json server, Json fields, Json merged = nullptr)
{
    // The sides come in by value and are moved, so a test that passes a named payload keeps its
    // own copy to compare with later.
    Json conflict = {{"fields", std::move(fields)}, {"base", std::move(base)}, {"local", std::move(local)},
                     {"server", std::move(server)}};
    // A null merge leaves the key out altogether, so the record does not carry a "merged" that is
    // present but null.
    if (!merged.is_null())
        conflict["merged"] = std::move(merged);
    return {{"id", kEventId}, {"type", "EVENT"}, {"revision", 3}, {"conflict", std::move(conflict)}};
}


TEST(CalendarConflictFields, ChoiceTextsAndChoiceOrder)
{
    EXPECT_EQ(calendarConflictChoiceText(Choice::local), "CalendarConflictChoice.local");
    EXPECT_EQ(calendarConflictChoiceText(Choice::server), "CalendarConflictChoice.server");
    CalendarConflictChoices choices{{"title", Choice::local}, {"notes", Choice::server}};
    // Setting a name that already has a choice replaces the choice where it stands: the size stays
    // 2 instead of growing to 3, and "title" is still the first entry.
    choices.set(QStringLiteral("title"), Choice::server);
    ASSERT_EQ(choices.size(), 2);
    EXPECT_EQ(choices.entries()[0].first, "title");
    EXPECT_EQ(choices.entries()[0].second, Choice::server);
}

TEST(CalendarConflictFields, CollectionPaths)
{
    // The item id is everything between the brackets, slashes included, and the item path is
    // everything after "]." with its own dots kept. Splitting at the first dot or slash would
    // break on occurrence keys.
    const auto path = Fields::collectionPath(QStringLiteral("exceptions[S/20240510T090000/Europe/Berlin].overrides.title"));
    ASSERT_TRUE(path);
    EXPECT_EQ(path->collection, "exceptions");
    EXPECT_EQ(path->itemId, "S/20240510T090000/Europe/Berlin");
    EXPECT_EQ(path->itemPath, "overrides.title");
    // A name counts as a collection path when it has a known collection in lower case, an id that
    // is not empty and a path after the bracket. The last name ends in a line break, which a
    // regular expression closed with "$" could let through.
    for (const char *plain : {"title", "notes[1].exists", "reminders[].exists", "reminders[1]", "Reminders[1].exists",
                              "reminders[1].exists\n"})
        EXPECT_FALSE(Fields::collectionPath(QString::fromLatin1(plain))) << plain;
    // Each collection has its own member that identifies an item. Exceptions are matched by
    // occurrence and not by their exceptionId, which can differ between the sides for the same
    // day.
    EXPECT_EQ(Fields::identity(QStringLiteral("exceptions")), "occurrenceKey");
    EXPECT_EQ(Fields::identity(QStringLiteral("reminders")), "reminderId");
    EXPECT_EQ(Fields::identity(QStringLiteral("attachments")), "attachmentId");
}

// The occurrence of 10 May of a series starting 1 May at 09:00 belongs, on a
// series starting 3 May at 10:30, to the occurrence of 12 May.
TEST(CalendarConflictFields, ExceptionsFollowTheTargetsStart)
{
    // One exception has a usable key, one has no date, one has letters where the month should be,
    // and the last is not an object. The first is realigned, the next two must come through
    // untouched, and the last is dropped, so three keys are expected from four entries.
    const Json side = startingAt("2024-05-01T09:00:00", {{{"occurrenceKey", kSeries + "/20240510T090000/Europe/Berlin"},
                                                           {"type", "CANCEL"}},
                                                          {{"occurrenceKey", "no-date-here"}, {"type", "CANCEL"}},
                                                          {{"occurrenceKey", kSeries + "/2024AB10T090000/X"}},
                                                          "not a map"});
    // The shift is the distance in days between the two starts, and the time and zone are the
    // target's. From 1 May to 25 May is 24 days, so 10 May becomes 3 June. From 1 May to 30 April
    // is one day back, so 10 May becomes 9 May, written as an all-day key. Without a start day in
    // the target there is nothing to measure, and the keys stay.
    struct Case {
        const char *name;
        Json target;
        Json keys;
    } cases[] = {
        {"timed, two days later", startingAt("2024-05-03T10:30:00"),
         {kSeries + "/20240512T103000/Europe/Berlin", "no-date-here", kSeries + "/2024AB10T090000/X"}},
        {"over a month's end and into another zone", startingAt("2024-05-25T08:00:00", {}, "Asia/Tokyo"),
         {kSeries + "/20240603T080000/Asia/Tokyo", "no-date-here", kSeries + "/2024AB10T090000/X"}},
        {"all-day", {{"allDay", true}, {"startDate", "2024-04-30"}},
         {kSeries + "/20240509/ALLDAY", "no-date-here", kSeries + "/2024AB10T090000/X"}},
        {"a target without a day", {{"allDay", false}},
         {kSeries + "/20240510T090000/Europe/Berlin", "no-date-here", kSeries + "/2024AB10T090000/X"}},
    };
    for (const Case &c : cases) {
        const Json aligned = Fields::alignExceptions(side, c.target);
        Json keys = Json::array();
        // Comparing the whole list of keys also checks the order of the exceptions and that none
        // was added.
        for (const Json &e : aligned)
            keys.push_back(e["occurrenceKey"]);
        EXPECT_EQ(keys, c.keys) << c.name;
    }
    EXPECT_EQ(side["exceptions"][0]["occurrenceKey"], kSeries + "/20240510T090000/Europe/Berlin") << "the side is unchanged";
}

TEST(CalendarConflictFields, FieldConflictOrOperationConflict)
{
    // The repeated name and the number 7 are deliberate: a list of fields may hold duplicates and
    // entries that are not text, and one usable name is enough for a field conflict.
    const Json plain = eventConflict(Json::object(), Json::object(), Json::object(), {"title", "title", 7});
    // Each case changes one thing in a copy of the plain record. The names "exists", "operation"
    // and "type" turn it into an operation conflict, and "exists" does so even next to "title".
    // The move and split marks count by being there: an empty object under "_move" is enough. A
    // list with no text in it, or no list, gives nothing to choose between fields.
    struct Case {
        const char *name;
        std::function<void(Json &)> change;
        bool fields;
    } cases[] = {
        {"title twice and a number", [](Json &) {}, true},
        {"kind in lower case", [](Json &r) { r["conflict"]["kind"] = "fields"; }, true},
        {"kind OPERATION", [](Json &r) { r["conflict"]["kind"] = "OPERATION"; }, false},
        {"exists", [](Json &r) { r["conflict"]["fields"].push_back("exists"); }, false},
        {"operation", [](Json &r) { r["conflict"]["fields"] = {"operation"}; }, false},
        {"type", [](Json &r) { r["conflict"]["fields"] = {"type"}; }, false},
        {"no names", [](Json &r) { r["conflict"]["fields"] = {1, nullptr}; }, false},
        {"fields not a list", [](Json &r) { r["conflict"]["fields"] = "title"; }, false},
        {"removed", [](Json &r) { r["removed"] = true; }, false},
        {"deleted", [](Json &r) { r["deleted"] = true; }, false},
        {"pending move", [](Json &r) { r["_move"] = Json::object(); }, false},
        {"pending split", [](Json &r) { r["_future"] = Json::object(); }, false},
        {"a move's destination", [](Json &r) { r["_moveSourceId"] = "X"; }, false},
        {"a split's future", [](Json &r) { r["_futureSourceId"] = "X"; }, false},
        {"no conflict", [](Json &r) { r["conflict"] = nullptr; }, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Fields::isFieldConflict(withChange(plain, c.change)), c.fields) << c.name;
}

// A reminder the server re-created under a new id with the same minutes is
// shown under the server's id on both sides: no difference for that item.
TEST(CalendarConflictFields, RecreatedItemsShowUnderTheServersIds)
{
    const Json base = {{"reminders", {reminder(1, 10)}}, {"attachments", {attachment(2)}}};
    // Locally the old reminder 1 is still there, next to a reminder 3 the server has never had,
    // and attachment 2 has a new display name.
    Json local = {{"reminders", {reminder(1, 10), reminder(3, 30)}},
                  {"attachments", {withChange(attachment(2), [](Json &a) { a["displayName"] = "mine.jpg"; })}}};
    // The two kinds of item are paired differently. Reminder 11 pairs with reminder 1 because both
    // say 10 minutes, while attachment 12 names its predecessor, attachment 2, in
    // `inheritedFromAttachmentId`.
    const Json server = {{"reminders", {reminder(11, 10)}},
                         {"attachments", {withChange(attachment(12), [](Json &a) {
                              a["inheritedFromAttachmentId"] = uuidOf(2);
                          })}}};
    const Json record = eventConflict(base, local, server, {"reminders[" + uuidOf(1) + "].exists"});
    // The local side comes first in the pair and the server's second. The order of items is kept,
    // so index 0 is the renamed reminder and index 1 the one without a partner.
    const auto [l, s] = Fields::branches(record, Json::object());
    EXPECT_EQ(l["reminders"][0]["reminderId"], uuidOf(11));
    EXPECT_EQ(l["reminders"][1]["reminderId"], uuidOf(3)) << "an item of the local side's own stays";
    EXPECT_EQ(l["attachments"][0]["attachmentId"], uuidOf(12));
    // Taking over the server's id must not bring the link to the predecessor along into the local
    // item.
    EXPECT_FALSE(l["attachments"][0].contains("inheritedFromAttachmentId"));
    EXPECT_EQ(Fields::value(record, QString::fromStdString("reminders[" + uuidOf(11) + "].exists"), Choice::local),
              Fields::value(record, QString::fromStdString("reminders[" + uuidOf(11) + "].exists"), Choice::server));
    // After the renaming the old id no longer finds anything, even on the local side whose stored
    // payload still uses it. Names have to be built from the ids that `branches` shows.
    EXPECT_EQ(Fields::value(record, QString::fromStdString("reminders[" + uuidOf(1) + "].exists"), Choice::local),
              nullptr);
    EXPECT_EQ(record["conflict"]["local"]["reminders"][0]["reminderId"], uuidOf(1)) << "the record is unchanged";
}

TEST(CalendarConflictFields, ValuesOfEachKindOfName)
{
    const std::string key = kSeries + "/20260505T090000/Asia/Tokyo";
    // The exception, the attachment and the reminder are added on the local side alone, so asking
    // the server side for them shows what a missing item gives.
    Json local = withChange(timedEvent(), [&](Json &e) {
        e["title"] = "Mine";
        e["exceptions"] = {exception(1, key, "UPDATE", {{"title", "Moved"}, {"start", tokyo("2026-05-05T11:00:00")}})};
        e["attachments"] = {attachment(2)};
        e["reminders"] = {reminder(3, 15)};
    });
    const Json server = withChange(timedEvent(), [](Json &e) { e["title"] = "Theirs"; });
    const Json record = eventConflict(timedEvent(), local, server, {"title"});
    const auto value = [&](const std::string &name, Choice side = Choice::local) {
        return Fields::value(record, QString::fromStdString(name), side);
    };
    EXPECT_EQ(value("title"), "Mine");
    EXPECT_EQ(value("title", Choice::server), "Theirs");
    EXPECT_EQ(value("unknown"), nullptr);
    // "time" is a group name: it gathers the three members that have to change together, as a
    // start from one side with an end from the other might not fit.
    EXPECT_EQ(keysOf(value("time")), (std::vector<std::string>{"allDay", "start", "end"}));
    EXPECT_EQ(value("event")["title"], "Mine");
    // For an exception both ".exists" and ".type" give the whole item, so whoever chooses sees the
    // complete exception and not a bare flag.
    EXPECT_EQ(value("exceptions[" + key + "].exists")["exceptionId"], uuidOf(1));
    EXPECT_EQ(value("exceptions[" + key + "].type"), value("exceptions[" + key + "].exists"));
    EXPECT_EQ(value("exceptions[" + key + "].exists", Choice::server), nullptr);
    EXPECT_EQ(value("exceptions[" + key + "].overrides.title"), "Moved");
    // The override group holds just the time members the exception overrides. This one moves its
    // start and nothing else, so there is no "end" or "allDay".
    EXPECT_EQ(keysOf(value("exceptions[" + key + "].overrides.time")), (std::vector<std::string>{"start"}));
    // The title is text, so a path that goes on below it ends in null and does not throw.
    EXPECT_EQ(value("exceptions[" + key + "].overrides.title.deeper"), nullptr);
    // A missing item gives null here and not an empty group, which would look like an exception
    // without time overrides.
    EXPECT_EQ(value("exceptions[" + key + "].overrides.time", Choice::server), nullptr);
    const Json identity = value("attachments[" + uuidOf(2) + "].contentIdentity");
    // "contentIdentity" groups the seven members that say which stored object an attachment is.
    // The display name is not among them and is chosen separately.
    EXPECT_EQ(keysOf(identity), (std::vector<std::string>{"mimeType", "byteSize", "storageProvider", "bucket",
                                                         "objectKey", "canonicalUrl", "etag"}));
    EXPECT_EQ(value("attachments[" + uuidOf(2) + "].contentIdentity", Choice::server), nullptr);
    EXPECT_EQ(value("reminders[" + uuidOf(3) + "].minutesBefore"), 15);

    // Conflicts missing their sides, or no map at all, read as empty.
    for (Json broken : {Json{{"type", "EVENT"}, {"conflict", {{"fields", {"title"}}}}},
                        Json{{"type", "EVENT"}, {"conflict", "garbage"}}, Json::object()}) {
        EXPECT_EQ(Fields::value(broken, QStringLiteral("title"), Choice::local), nullptr);
        EXPECT_EQ(Fields::value(broken, QStringLiteral("reminders[x].exists"), Choice::server), nullptr);
        // Resolving has to give an object even when no side can be read, also for an item choice
        // whose collection is nowhere to be found.
        EXPECT_TRUE(Fields::resolve(broken, {{"title", Choice::local}, {"reminders[x].exists", Choice::server}},
                                    Json::object())
                        .is_object());
    }
}

TEST(CalendarConflictFields, ResolvingItemsAndTheTime)
{
    const std::string k5 = kSeries + "/20260505T090000/Asia/Tokyo";
    const std::string k7 = kSeries + "/20260507T090000/Asia/Tokyo";
    const Json base = withChange(timedEvent(), [&](Json &e) { e["exceptions"] = {exception(1, k7)}; });
    const Json local = withChange(base, [](Json &e) { e["title"] = "Mine"; });
    // The server moved the series from 1 May 09:00 to 3 May 10:30, so its exceptions carry 10:30
    // in their keys. Exception 9 is there for the match by occurrence further down.
    const Json server = withChange(base, [&](Json &e) {
        e["title"] = "Theirs";
        e["start"] = tokyo("2026-05-03T10:30:00");
        e["end"] = tokyo("2026-05-03T11:30:00");
        e["exceptions"] = {exception(9, kSeries + "/20260507T103000/Asia/Tokyo"),
                           exception(8, kSeries + "/20260503T103000/Asia/Tokyo", "UPDATE", {{"title", "x"}})};
    });
    const Json record = eventConflict(base, local, server, {"title", "time"});
    // The merge: the local title, the server's other fields, the base's exception on the old days.
    Json merged = withChange(server, [&](Json &e) {
        e["title"] = "Mine";
        e["start"] = tokyo("2026-05-01T09:00:00");
        e["end"] = tokyo("2026-05-01T10:00:00");
        e["exceptions"] = {exception(1, k7, "CANCEL", {{"title", "kept?"}}), exception(2, k5)};
    });

    // The server's start two days later: every exception two days later at
    // 10:30, matches keep the server's exception id, cancels lose overrides.
    const Json timed = Fields::resolve(record, {{"title", Choice::local}, {"time", Choice::server}}, merged);
    EXPECT_EQ(timed["title"], "Mine");
    EXPECT_EQ(timed["start"], server["start"]);
    // The exceptions keep their order in the merged list: 7 May becomes 9 May and 5 May becomes 7
    // May. The server has an exception on 7 May at 10:30, so the second takes its id 9. It has
    // none on 9 May, so the first keeps id 1. The server's exception of 3 May is not brought in,
    // because no choice names it.
    ASSERT_EQ(timed["exceptions"].size(), 2u);
    EXPECT_EQ(timed["exceptions"][0]["occurrenceKey"], kSeries + "/20260509T103000/Asia/Tokyo");
    EXPECT_EQ(timed["exceptions"][0]["exceptionId"], uuidOf(1));
    EXPECT_FALSE(timed["exceptions"][0].contains("overrides"));
    EXPECT_EQ(timed["exceptions"][1]["occurrenceKey"], kSeries + "/20260507T103000/Asia/Tokyo");
    EXPECT_EQ(timed["exceptions"][1]["exceptionId"], uuidOf(9)) << "the server's id of that occurrence";
    EXPECT_EQ(merged["exceptions"][0]["occurrenceKey"], k7) << "the merged payload is unchanged";

    // An item chosen from the server that the merged payload lacks is added
    // and the list sorted; one chosen from a side that lacks it goes.
    const std::string k3 = kSeries + "/20260503T090000/Asia/Tokyo";
    // With the start put back to the base's, no key has to shift, and the item choices can be
    // checked on their own.
    Json serverSame = withChange(server, [&](Json &e) {
        e["start"] = base["start"];
        e["end"] = base["end"];
        e["exceptions"] = {exception(8, k3, "UPDATE", {{"title", "x"}})};
    });
    const Json items = eventConflict(base, local, serverSame, {"exceptions[" + k3 + "].exists",
                                                                "exceptions[" + k7 + "].exists"});
    const Json added = Fields::resolve(items, {{QString::fromStdString("exceptions[" + k3 + "].exists"), Choice::server},
                                               {QString::fromStdString("exceptions[" + k7 + "].exists"), Choice::server}},
                                       withChange(base, [&](Json &e) { e["exceptions"] = {exception(2, k5), exception(1, k7)}; }));
    Json keys = Json::array();
    for (const Json &e : added["exceptions"])
        keys.push_back(e["occurrenceKey"]);
    EXPECT_EQ(keys, (Json{k3, k5})) << "k3 from the server, k7 gone with the server lacking it";

    // Item paths below an item: one override key, the override times, the stored file.
    const Json withItem = withChange(base, [&](Json &e) {
        e["exceptions"] = {exception(1, k7, "UPDATE", {{"title", "A"}, {"start", tokyo("2026-05-07T12:00:00")}})};
        e["attachments"] = {attachment(4)};
    });
    const Json serverItem = withChange(withItem, [&](Json &e) {
        e["exceptions"][0]["overrides"] = {{"title", "B"}};
        e["attachments"][0]["objectKey"] = "other";
        e["attachments"][0]["displayName"] = "theirs.jpg";
    });
    // The list of fields holds an unrelated name, which shows that the choices passed to `resolve`
    // decide what is taken, whether or not the record lists them.
    const Json below = eventConflict(withItem, withItem, serverItem, {"x"});
    // Takes a single name from the server and leaves everything else as in `withItem`, which
    // serves as both the local side and the merge.
    const auto one = [&](const std::string &name) {
        return Fields::resolve(below, {{QString::fromStdString(name), Choice::server}}, withItem);
    };
    // Only the title is replaced; the overridden start next to it stays.
    EXPECT_EQ(one("exceptions[" + k7 + "].overrides.title")["exceptions"][0]["overrides"],
              (Json{{"title", "B"}, {"start", tokyo("2026-05-07T12:00:00")}}));
    // The server's exception overrides no time, so choosing its time removes the local start
    // override and leaves title "A" alone.
    EXPECT_EQ(one("exceptions[" + k7 + "].overrides.time")["exceptions"][0]["overrides"], (Json{{"title", "A"}}));
    // The stored object and the display name are independent: taking one from the server leaves
    // the other as it was, in both directions.
    EXPECT_EQ(one("attachments[" + uuidOf(4) + "].contentIdentity")["attachments"][0]["objectKey"], "other");
    EXPECT_EQ(one("attachments[" + uuidOf(4) + "].contentIdentity")["attachments"][0]["displayName"], "photo.jpg");
    EXPECT_EQ(one("attachments[" + uuidOf(4) + "].displayName")["attachments"][0]["displayName"], "theirs.jpg");
    EXPECT_EQ(one("attachments[" + uuidOf(99) + "].displayName")["attachments"], withItem["attachments"])
        << "an item missing on a side changes nothing";

    // "event" takes a side whole, with the server's exception ids.
    const Json whole = Fields::resolve(record, {{"event", Choice::local}, {"title", Choice::server}}, merged);
    // Once "event" is chosen, the later choice of the server's title has no effect.
    EXPECT_EQ(whole["title"], "Mine");
    EXPECT_EQ(whole["start"], base["start"]);
}

TEST(CalendarConflictFields, CalendarPreviewTakesWhatEachSideChanged)
{
    const Json conflict = {{"base", {{"name", "A"}, {"color", "#111111"}, {"sortOrder", 1}}},
                           {"local", {{"name", "Mine"}, {"color", "#111111"}}},
                           {"server", {{"name", "Theirs"}, {"color", "#222222"}, {"sortOrder", 1}}}};
    // The name changed on both sides and the local one wins. The color changed on the server
    // alone, so the server's is taken. The local side has no sort order where the base has 1,
    // which counts as a local change and gives null.
    EXPECT_EQ(Fields::calendarPreview(conflict), (Json{{"name", "Mine"}, {"color", "#222222"}, {"sortOrder", nullptr}}));
    // The preview has its three keys even when the conflict is empty, so a reader can rely on them
    // being there.
    EXPECT_EQ(Fields::calendarPreview(Json::object()), (Json{{"name", nullptr}, {"color", nullptr}, {"sortOrder", nullptr}}));
}

} // namespace conflict_fields_test

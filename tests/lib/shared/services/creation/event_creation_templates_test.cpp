/*
 * Tests how the creation store keeps event templates for the device and for an account, and how a
 * single template is read from and written to JSON. The store tests switch between in-memory
 * storages whose reads can be held back and whose writes can be made to fail, which makes the
 * states in the middle of a switch visible. Each switch opens a new scope, and writes are tied to
 * the scope they were requested in. The JSON tests at the end need no store and check accepted
 * values, fallbacks and the kind of error for bad ones.
 */
#include "shared/services/creation/event_creation_store.h"
#include "shared/services/creation/event_creation_template.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"
#include "support/memory_storage.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

using testing_support::await;
using testing_support::MemoryStorage;

// A store with listeners that count its events. The listeners capture this, so a fixture must stay
// where it was built. The store is declared first because members are destroyed in reverse order,
// which ends the subscriptions before the store goes.
struct CreationFixture {
    EventCreationStore store;
    int edits = 0;
    int notified = 0;
    Subscription counting = store.templateEdits().listen([this](const std::monostate &) { ++edits; });
    Subscription listening = store.listen([this] { ++notified; });

    static EventCreationTemplate preset(const char *id, int hour)
    {
        EventCreationTemplate t;
        t.id = QString::fromLatin1(id);
        t.startHour = hour;
        t.endHour = hour + 1;
        return t;
    }
    // Runs one commit to its end and returns whether it was written. An empty test marks a local
    // write, a callable one a write for sync that is dropped when the test returns false. Refusals
    // and storage failures come out as exceptions, not as false.
    bool keep(QList<EventCreationTemplate> list, EventCreationStore::TemplateTest current = {},
              std::optional<quint64> scope = std::nullopt)
    {
        return await(store.commitTemplates([list] { return list; }, std::move(current), scope));
    }
    // Only AccountChangedError with this message counts as a refusal; an exception of another type
    // leaves the function and fails the test.
    void expectRefused(QList<EventCreationTemplate> list)
    {
        try {
            keep(std::move(list));
            ADD_FAILURE() << "written";
        } catch (const AccountChangedError &e) {
            EXPECT_EQ(e.message(), "The template account changed");
        }
    }
    static Json stored(const MemoryStorage &storage) { return json::parse(storage.text.value_or(QString())); }
};

TEST(EventCreationTemplates, AnEmptyAccountGetsTheDefaultsWrittenAndSwitchingShowsNothing)
{
    CreationFixture f;
    f.store.setTemplates({CreationFixture::preset("device", 7)});
    auto account = std::make_shared<MemoryStorage>();
    // Holding the read keeps the switch unfinished, so the checks before releaseReads see the
    // state in between.
    account->holdReads = true;
    const quint64 scope = f.store.templateScope();
    auto switching = f.store.activateTemplates(account);
    EXPECT_TRUE(f.store.switchingTemplates());
    // The scope moves on as soon as the switch is requested, not when it ends, so writes carrying
    // the old scope can be told apart at once.
    EXPECT_EQ(f.store.templateScope(), scope + 1);
    EXPECT_TRUE(f.store.templates().isEmpty());
    EXPECT_FALSE(f.store.templateById(QStringLiteral("device")));
    f.expectRefused({});
    account->releaseReads();
    await(std::move(switching));
    EXPECT_FALSE(f.store.switchingTemplates());

    const Json written = CreationFixture::stored(*account);
    EXPECT_EQ(written["version"], 1);
    EXPECT_EQ(written["templatesDefault"], true);
    ASSERT_EQ(written["templates"].size(), 6u);
    EXPECT_EQ(written["templates"][5]["startHour"], 18);
    EXPECT_EQ(written["templates"][5]["endHour"], 19);
    // Stored alerts are seconds relative to the start, with negative values before it, while the
    // template in memory holds minutes: -900 here corresponds to the reminder of 15 checked below.
    EXPECT_EQ(written["templates"][5]["alerts"], Json::array({-900}));
    EXPECT_EQ(written["templates"][5]["order"], 5);
    const QList<EventCreationTemplate> shown = f.store.templates();
    ASSERT_EQ(shown.size(), 6);
    EXPECT_EQ(shown[0].startHour, 8);
    EXPECT_EQ(shown[0].reminders, QList<qint64>{15});
    EXPECT_TRUE(f.store.templatesAreDefault());
    // Writing the defaults does not count as a commit, so the revision is still 0.
    EXPECT_EQ(f.store.templateRevision(), 0);

    // The same storage again switches nothing; none goes back to the device's templates.
    await(f.store.activateTemplates(account));
    EXPECT_EQ(f.store.templateScope(), scope + 1);
    // The read count of 1 shows that the second activation did not go back to the storage.
    EXPECT_EQ(account->reads, 1);
    // The template set on the store before the first switch was kept aside and comes back
    // unchanged.
    await(f.store.activateTemplates(nullptr));
    EXPECT_EQ(f.store.templates().size(), 1);
    EXPECT_EQ(f.store.templates()[0].id, "device");
}

TEST(EventCreationTemplates, DamagedAccountTemplatesRefuseWritesUntilTheNextSwitch)
{
    // In turn: text that does not parse, a root that is no object, an unsupported version, a
    // missing template list and a list of the wrong kind. They all end in the same message.
    const char *damaged[] = {"{", "[]", R"({"version":2,"templates":[]})", R"({"version":1})",
                             R"({"version":1,"templates":{}})"};
    for (const char *text : damaged) {
        // Each text gets a store of its own, so a refusal cannot stem from the state the previous
        // text left behind.
        CreationFixture f;
        auto account = std::make_shared<MemoryStorage>(QString::fromUtf8(text));
        try {
            await(f.store.activateTemplates(account));
            ADD_FAILURE() << text;
        } catch (const FormatError &e) {
            EXPECT_EQ(e.message(), "Invalid account templates") << text;
        }
        // The failed switch is over, yet writes stay refused: an ended switch alone does not open
        // the store for writing.
        EXPECT_FALSE(f.store.switchingTemplates());
        // The defaults are shown from memory, never written over what is stored.
        EXPECT_EQ(f.store.templates().size(), 6) << text;
        f.expectRefused({});
        EXPECT_EQ(account->text, QString::fromUtf8(text));
        EXPECT_EQ(account->writes, 0);

        // The same storage switches again once it reads well.
        account->text = QStringLiteral(R"({"version":1,"templatesDefault":false,"templates":[)"
                                       R"({"id":"a","startHour":9,"startMinute":0,"endHour":10,"endMinute":0}]})");
        // After a successful switch the same storage would be skipped, as the first test shows.
        // After a failed one it has to be read again, or the account could not recover.
        await(f.store.activateTemplates(account));
        EXPECT_EQ(f.store.templates().size(), 1);
        EXPECT_FALSE(f.store.templatesAreDefault());
        // An empty list is a valid thing to store, so true here means that writing is open again.
        EXPECT_TRUE(f.keep({}));
    }
    // A stored template that cannot be read fails the switch with its own error.
    CreationFixture f;
    // The document around it is well formed; only the hour 25 is out of range. The check below
    // therefore asks for the error type and not for the message used above.
    auto account = std::make_shared<MemoryStorage>(QStringLiteral(
        R"({"version":1,"templates":[{"id":"a","startHour":25,"startMinute":0,"endHour":10,"endMinute":0}]})"));
    EXPECT_THROW(await(f.store.activateTemplates(account)), FormatError);
    f.expectRefused({});
}

// Follows two counters through one account: templateRevision rises with each completed commit,
// while templateEdits fires for local commits only.
TEST(EventCreationTemplates, CommitsCountAndOnlyLocalOnesAreEdits)
{
    CreationFixture f;
    auto account = std::make_shared<MemoryStorage>();
    await(f.store.activateTemplates(account));
    const quint64 scope = f.store.templateScope();

    // A local write: stored renumbered, no longer the defaults, one edit.
    EXPECT_TRUE(f.keep({CreationFixture::preset("b", 9), CreationFixture::preset("a", 8)}, {}, scope));
    EXPECT_EQ(f.edits, 1);
    EXPECT_EQ(f.store.templateRevision(), 1);
    EXPECT_FALSE(f.store.templatesAreDefault());
    const Json written = CreationFixture::stored(*account);
    EXPECT_EQ(written["templatesDefault"], false);
    EXPECT_EQ(written["templates"][0]["id"], "b");
    // The order comes from the position in the list: "a" is second and gets 1, whatever its id or
    // hour.
    EXPECT_EQ(written["templates"][1]["order"], 1);

    // A write for sync: tested when its turn comes, no edit either way.
    EXPECT_FALSE(f.keep({}, [] { return false; }));
    // The dropped write carried an empty list, so two remaining templates prove that it was not
    // applied.
    EXPECT_EQ(f.store.templates().size(), 2);
    EXPECT_TRUE(f.keep({CreationFixture::preset("c", 7)}, [] { return true; }));
    EXPECT_EQ(f.edits, 1);
    // The sync write raised the revision from 1 to 2 while the edits stayed at 1.
    EXPECT_EQ(f.store.templateRevision(), 2);
    EXPECT_EQ(f.store.templates()[0].id, "c");

    // A write for an older scope is refused at once.
    try {
        // The scope before the activation above, as a caller would still hold it after the account
        // changed under it.
        f.keep({}, {}, scope - 1);
        ADD_FAILURE();
    } catch (const AccountChangedError &) {
    }
    // A failed write changes nothing.
    account->failNextWrites = 1;
    // The list to write is empty, so the single template checked next shows that memory is not
    // updated ahead of a successful write.
    EXPECT_THROW(f.keep({}), StateError);
    EXPECT_EQ(f.store.templates().size(), 1);
    EXPECT_EQ(f.store.templateRevision(), 2);

    // A switch starts the revision again.
    await(f.store.activateTemplates(nullptr));
    // A revision is therefore only comparable within one scope.
    EXPECT_EQ(f.store.templateRevision(), 0);
}

// Neither task is awaited before both are requested, so the write is still pending when the switch
// is asked for. The order of the two calls is the point of the test: the write came first and
// belongs to the first storage.
TEST(EventCreationTemplates, AWriteRequestedBeforeASwitchGoesToThePreviousDocument)
{
    CreationFixture f;
    auto first = std::make_shared<MemoryStorage>();
    await(f.store.activateTemplates(first));
    auto second = std::make_shared<MemoryStorage>();
    auto writing = f.store.commitTemplates([] { return QList<EventCreationTemplate>{CreationFixture::preset("x", 6)}; });
    auto switching = f.store.activateTemplates(second);
    EXPECT_TRUE(await(std::move(writing)));
    await(std::move(switching));
    EXPECT_EQ(CreationFixture::stored(*first)["templates"][0]["id"], "x");
    // The second storage was empty and got its own six defaults, not the one template written to
    // the first.
    EXPECT_EQ(CreationFixture::stored(*second)["templates"].size(), 6u);
}

// Two switches overlap here. The end of the first must not look like the end of switching, or a
// write could land in an account that is already being left.
TEST(EventCreationTemplates, WhileASecondSwitchWaitsTheFirstEndingLetsNoWriteIn)
{
    CreationFixture f;
    auto first = std::make_shared<MemoryStorage>();
    auto second = std::make_shared<MemoryStorage>();
    first->holdReads = true;
    second->holdReads = true;
    auto toFirst = f.store.activateTemplates(first);
    auto toSecond = f.store.activateTemplates(second);
    first->releaseReads();
    await(std::move(toFirst));
    // The first account's templates are not shown, nor written, while the second switch is queued.
    EXPECT_TRUE(f.store.switchingTemplates());
    EXPECT_TRUE(f.store.templates().isEmpty());
    f.expectRefused({});
    second->releaseReads();
    await(std::move(toSecond));
    EXPECT_FALSE(f.store.switchingTemplates());
    EXPECT_EQ(f.store.templates().size(), 6);
    // The one write is the set of defaults: the first switch completes its storage although
    // another is waiting, and the refused write adds nothing.
    EXPECT_EQ(first->writes, 1);
    EXPECT_EQ(second->writes, 1);
}

TEST(EventCreationTemplateJson, ReadsTimesRemindersCalendarsAndSyncFields)
{
    const Json times = Json::parse(R"({"startHour":9,"startMinute":0,"endHour":10,"endMinute":0})");
    // Lays the extra keys over a valid set of times, so each case differs from a readable template
    // only in the keys it names.
    const auto with = [&times](const char *extra) {
        Json object = times;
        const Json added = Json::parse(extra);
        for (auto it = added.begin(); it != added.end(); ++it)
            object[it.key()] = it.value();
        return object;
    };
    // Times, each checked in order.
    const std::pair<const char *, const char *> badTimes[] = {
        {R"({"startHour":24})", "Invalid template startHour"},  {R"({"startHour":9.0})", "Invalid template startHour"},
        {R"({"startHour":-1})", "Invalid template startHour"},  {R"({"startMinute":60})", "Invalid template startMinute"},
        {R"({"endHour":"10"})", "Invalid template endHour"},    {R"({"endMinute":null})", "Invalid template endMinute"},
        {R"({"startHour":24,"endMinute":99})", "Invalid template startHour"},
    };
    // Hours end at 23 and minutes at 59, and 9.0 is refused although it is a whole number. The
    // last case has two bad values and must name startHour, the one checked first.
    for (const auto &[extra, message] : badTimes) {
        try {
            EventCreationTemplate::fromJson(with(extra));
            ADD_FAILURE() << extra;
        } catch (const FormatError &e) {
            EXPECT_EQ(e.message(), message) << extra;
        }
    }
    // A missing time is an error too; there is no default for it.
    Json missing = times;
    missing.erase("endMinute");
    EXPECT_THROW(EventCreationTemplate::fromJson(missing), FormatError);

    struct Case {
        const char *extra;
        QList<qint64> reminders;
        std::optional<QString> calendarId;
    };
    // Missing or null alerts give the default 15, an empty list stays empty. In the mixed list
    // -900 and -900.0 become one 15, 60 and -30 leave a single 1, the text is skipped and -3600
    // becomes 60. A blank calendarId means none, while other text keeps its spaces. The
    // older-style calendarIdentifier counts only when the calendarId key is absent, even a null
    // one blocks it, and only with text after the "mirvo:" prefix.
    const Case cases[] = {
        {"{}", {15}, std::nullopt},
        {R"({"alerts":null})", {15}, std::nullopt},
        {R"({"alerts":[]})", {}, std::nullopt},
        {R"({"alerts":[-900,-900.0,60,-30,"x",-3600]})", {15, 1, 60}, std::nullopt},
        {R"({"calendarId":"  "})", {15}, std::nullopt},
        {R"({"calendarId":" Work "})", {15}, QStringLiteral(" Work ")},
        {R"({"calendarId":null,"calendarIdentifier":"mirvo:X"})", {15}, std::nullopt},
        {R"({"calendarIdentifier":"mirvo:"})", {15}, std::nullopt},
        {R"({"calendarIdentifier":"mirvo:X"})", {15}, QStringLiteral("mirvo:X")},
        {R"({"calendarIdentifier":"other:X"})", {15}, std::nullopt},
    };
    for (const Case &c : cases) {
        const EventCreationTemplate t = EventCreationTemplate::fromJson(with(c.extra));
        EXPECT_EQ(t.reminders, c.reminders) << c.extra;
        EXPECT_EQ(t.calendarId, c.calendarId) << c.extra;
    }

    // Values of the wrong kind fail; an order that is no integer falls back.
    for (const char *extra : {R"({"color":"red"})", R"({"syncFields":[]})", R"({"alerts":{}})", R"({"title":3})",
                              R"({"id":1})"})
        EXPECT_THROW(EventCreationTemplate::fromJson(with(extra)), TypeError) << extra;
    // The second argument is the fallback order, used here because "2" is text and not a number.
    EXPECT_EQ(EventCreationTemplate::fromJson(with(R"({"order":"2"})"), 7).order, 7);

    // Written and read back alike.
    const EventCreationTemplate full = EventCreationTemplate::fromJson(
        with(R"({"id":"T","title":"Gym","location":"Hall","alerts":[-900,-3600],"calendarId":"mirvo:LOCAL",)"
             R"("color":4278231295,"customColorId":"Work","syncFields":{"colorHex":"#a1b2c3"},"order":3})"));
    // Comparing the text rather than the parsed values also fixes the order of the keys and the
    // way back from minutes to seconds.
    EXPECT_EQ(json::dump(full.toJson()).toStdString(),
              R"({"id":"T","title":"Gym","location":"Hall","startHour":9,"startMinute":0,"endHour":10,"endMinute":0,)"
              R"("alerts":[-900,-3600],"calendarId":"mirvo:LOCAL","color":4278231295,"customColorId":"Work",)"
              R"("syncFields":{"colorHex":"#a1b2c3"},"order":3})");
    // Zero is valid for all four times, and a template stored without an id receives one of 36
    // characters.
    EXPECT_EQ(EventCreationTemplate::fromJson(Json::parse(R"({"startHour":0,"startMinute":0,"endHour":0,"endMinute":0})"))
                  .id.size(),
              36);
}

} // namespace

/*
 * Checks a store of at most four pinned dates that is kept as one JSON document in a text storage.
 * FloatingFixture joins an in-memory storage, a store over it and a listener that counts
 * notifications, so a test can compare the list in memory, the stored text and the number of
 * changes announced. Calls on the store are tasks, and await() runs each to its end before the
 * next check. The document is read on demand: add() and remove() work without initialize(), and
 * they report a damaged document themselves.
 */
#include "shared/services/decorations/month_floating_display_store.h"
#include "shared/utils/json.h"
#include "support/memory_storage.h"
#include "support/test_support.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using testing_support::await;
using testing_support::MemoryStorage;
using Type = MonthFloatingDisplayType;

// Turns a failure into its message so that it can be compared like a value; success gives a text
// no real error has. Exceptions not derived from MirvoError pass through and fail the test.
template <typename T>
QString floatingFailure(Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const MirvoError &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

// The storage is shared with the store, so a test can change the text or make writes fail behind
// the store's back. It is declared before the store because the store is constructed from it.
struct FloatingFixture {
    std::shared_ptr<MemoryStorage> storage;
    MonthFloatingDisplayStore store;
    int notified = 0;
    // Declared last and so destroyed first, while the counter and the store are still alive.
    Subscription listening;

    explicit FloatingFixture(std::optional<QString> text = std::nullopt)
        : storage(std::make_shared<MemoryStorage>(std::move(text))), store(storage)
    {
        // The callback holds this, so a fixture must stay where it was built and not be copied or
        // moved.
        listening = store.listen([this] { ++notified; });
    }
};

TEST(FloatingDates, PinsUpToFourAndTheFifthChangesNothing)
{
    FloatingFixture f;
    await(f.store.initialize());
    EXPECT_TRUE(f.store.items().isEmpty());
    EXPECT_EQ(f.storage->writes, 0); // nothing stored until the first change

    // The same day twice: two cards with ids of their own, in lower case.
    const ZonedDateTime evening(Instant::fromSeconds(1714600000), CalendarDates::zone(QStringLiteral("Asia/Tokyo")));
    const MonthFloatingDisplay first = await(f.store.add(evening, Type::countdown));
    const MonthFloatingDisplay second = await(f.store.add(evening, Type::date));
    EXPECT_NE(first.id(), second.id());
    static const QRegularExpression v4(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    EXPECT_TRUE(v4.match(first.id()).hasMatch()) << first.id().toStdString();
    EXPECT_EQ(first.date(), evening.date());
    EXPECT_TRUE(first.customText().isEmpty());
    await(f.store.add(CivilDate{2024, 6, 1}, Type::difference));
    await(f.store.add(CivilDate{2024, 6, 2}, Type::date));
    // One notification for initialize(), even though it found nothing, and one for each of the
    // four additions.
    EXPECT_EQ(f.notified, 5);

    // Copied before the refused addition, to show that the document is left exactly as it was.
    const QString stored = *f.storage->text;
    try {
        await(f.store.add(CivilDate{2024, 6, 3}, Type::date));
        ADD_FAILURE() << "a fifth date was pinned";
    } catch (const MonthFloatingDisplayLimit &e) {
        EXPECT_EQ(e.message(), "At most four floating dates can be displayed.");
    }
    EXPECT_EQ(*f.storage->text, stored);
    EXPECT_EQ(f.store.items().size(), 4);

    await(f.store.remove(second.id()));
    // Removing an unknown id is not an error. The place freed by the removal before it is what
    // lets the next addition succeed, and the new date goes to the end.
    await(f.store.remove(QStringLiteral("no such id")));
    await(f.store.add(CivilDate{2024, 6, 3}, Type::date));
    const QList<MonthFloatingDisplay> items = f.store.items();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0], first);
    EXPECT_EQ(items[3].date(), (CivilDate{2024, 6, 3}));

    // A second store over the document reads what the first wrote.
    MonthFloatingDisplayStore reader(f.storage);
    await(reader.initialize());
    EXPECT_EQ(reader.items(), items);
}

TEST(FloatingDates, TheDocumentHoldsPlainDaysAndNotesOnlyWhenSet)
{
    const QString withNote = QStringLiteral(
        R"({"version":1,"items":[{"id":"a","date":"2024-05-01","type":"countdown","customText":"Trip"},)"
        R"({"id":"b","date":"2024-05-02","type":"difference","customText":null}]})");
    FloatingFixture f(withNote);
    await(f.store.initialize());
    ASSERT_EQ(f.store.items().size(), 2);
    EXPECT_EQ(f.store.items()[0].customText(), "Trip");
    EXPECT_EQ(f.store.items()[1].type(), Type::difference);

    // An addition writes the whole document again, so the older items are checked as well: the
    // note survives, and a null customText is read as no note and then left out.
    await(f.store.add(CivilDate{2024, 5, 3}, Type::date));
    const Json doc = Json::parse(f.storage->text->toStdString());
    EXPECT_EQ(doc["items"][0], Json::parse(R"({"id":"a","date":"2024-05-01","type":"countdown","customText":"Trip"})"));
    EXPECT_EQ(doc["items"][1], Json::parse(R"({"id":"b","date":"2024-05-02","type":"difference"})"));
    EXPECT_EQ(doc["items"][2]["date"], "2024-05-03");
    EXPECT_FALSE(doc["items"][2].contains("customText"));
    EXPECT_EQ(doc["version"], 1);
}

TEST(FloatingDates, AStoredDateMustBeExactlyACivilDay)
{
    struct Case {
        const char *item;
        bool valid;
    };
    // Each invalid row departs from the first in one respect, and all of them give the same
    // message. 2023-02-29 has the right form but is no real day.
    const Case cases[] = {
        {R"({"id":"a","date":"2024-05-01","type":"date"})", true},
        {R"({"id":"a","date":"2024-5-1","type":"date"})", false},
        {R"({"id":"a","date":"2024-05-01T00:00:00","type":"date"})", false},
        {R"({"id":"a","date":"2023-02-29","type":"date"})", false},
        {R"({"id":"a","type":"date"})", false},
        {R"({"id":"","date":"2024-05-01","type":"date"})", false},
        {R"({"date":"2024-05-01","type":"date"})", false},
        {R"({"id":"a","date":"2024-05-01","type":"week"})", false},
        {R"({"id":"a","date":"2024-05-01","type":"date","customText":3})", false},
        {R"("2024-05-01")", false},
    };
    for (const Case &c : cases) {
        const Json item = Json::parse(c.item);
        if (c.valid) {
            EXPECT_EQ(MonthFloatingDisplay::fromJson(item).toJson(), item) << c.item;
            continue;
        }
        try {
            MonthFloatingDisplay::fromJson(item);
            ADD_FAILURE() << c.item;
        } catch (const FormatError &e) {
            EXPECT_EQ(e.message(), "Invalid floating date") << c.item;
        }
    }
}

TEST(FloatingDates, DamagedDocumentsFailEveryCallUntilReadable)
{
    const std::string item = R"({"id":"a","date":"2024-05-01","type":"date"})";
    const std::string other = R"({"id":"b","date":"2024-05-02","type":"date"})";
    struct Case {
        std::string document;
        const char *message;
    };
    // The rows go from unreadable text through a wrong version or shape to broken rules between
    // items. The limit of four holds for reading too, so a document with five dates is refused,
    // not cut short.
    const Case cases[] = {
        {"not json", "Invalid JSON"},
        {"[]", "Invalid floating dates document"},
        {R"({"version":2,"items":[]})", "Invalid floating dates document"},
        {R"({"version":1})", "Invalid floating dates document"},
        {R"({"version":1,"items":{}})", "Invalid floating dates document"},
        {R"({"version":1,"items":[3]})", "Invalid floating date"},
        {R"({"version":1,"items":[)" + item + "," + item + "]}", "Duplicate floating date identifier"},
        {R"({"version":1,"items":[)" + item + "," + other + "," + R"({"id":"c","date":"2024-05-03","type":"date"},)"
             + R"({"id":"d","date":"2024-05-04","type":"date"},{"id":"e","date":"2024-05-05","type":"date"}]})",
         "At most four floating dates can be displayed."},
    };
    for (const Case &c : cases) {
        const QString damaged = QString::fromStdString(c.document);
        FloatingFixture f(damaged);
        EXPECT_EQ(floatingFailure(f.store.initialize()), QString::fromUtf8(c.message)) << c.document;
        EXPECT_TRUE(f.store.items().isEmpty());
        // A failed load is not remembered as a loaded empty list. Otherwise this addition would
        // overwrite the damaged document, which has to stay as it is.
        EXPECT_EQ(floatingFailure(f.store.add(CivilDate{2024, 1, 1}, Type::date)),
                  QString::fromUtf8(c.message));
        EXPECT_EQ(floatingFailure(f.store.remove(QStringLiteral("a"))), QString::fromUtf8(c.message));
        EXPECT_EQ(f.storage->text, damaged);
        EXPECT_EQ(f.notified, 0);

        // Once the text is readable, the same store recovers on its next call, with no new
        // initialize().
        f.storage->text = QString::fromStdString(R"({"version":1,"items":[)" + other + "]}");
        await(f.store.remove(QStringLiteral("b")));
        EXPECT_TRUE(f.store.items().isEmpty()) << c.document;
    }
}

TEST(FloatingDates, AFailedWriteKeepsTheListAndDisposalOnlySilences)
{
    FloatingFixture f;
    await(f.store.add(CivilDate{2024, 5, 1}, Type::date));
    f.storage->writeFailure = QStringLiteral("disk full");
    // The list changes only after the write succeeds, so the refused May 2 appears neither in
    // memory nor in any later write.
    EXPECT_EQ(floatingFailure(f.store.add(CivilDate{2024, 5, 2}, Type::date)), "disk full");
    EXPECT_EQ(f.store.items().size(), 1);
    f.storage->writeFailure.clear();

    f.store.dispose();
    const int notified = f.notified;
    await(f.store.add(CivilDate{2024, 5, 3}, Type::date));
    EXPECT_EQ(f.notified, notified);
    // The addition after dispose() still reached the storage: May 1 and May 3 are there, and only
    // the notification is missing.
    EXPECT_EQ(Json::parse(f.storage->text->toStdString())["items"].size(), 2u);
}

TEST(FloatingDates, DayDistancesIgnoreTheTimeOfDay)
{
    const MonthFloatingDisplay card(QStringLiteral("a"), CivilDate{2024, 5, 10}, Type::countdown);
    const TimeZone &berlin = CalendarDates::zone(QStringLiteral("Europe/Berlin"));
    struct Case {
        const char *now;
        qint64 days;
    };
    // The count is the card's day minus today's day in the zone of now. At 23:30 on May 9 the card
    // is half an hour away but counts as 1. At 00:30 on May 11 it is still May 10 in UTC, yet
    // Berlin's day gives -1.
    const Case cases[] = {
        {"2024-05-10T00:00:00+02:00", 0}, {"2024-05-10T23:59:59+02:00", 0}, {"2024-05-11T00:30:00+02:00", -1},
        {"2024-05-09T23:30:00+02:00", 1}, {"2024-05-09T00:00:00+02:00", 1},
    };
    for (const Case &c : cases) {
        const ZonedDateTime now(*iso8601::parseInstant(QString::fromLatin1(c.now)), berlin);
        EXPECT_EQ(card.daysFromToday(now), c.days) << c.now;
    }
    EXPECT_EQ(card.differenceFromSelection(CivilDate{2024, 5, 7}), 3);
    // Unlike the countdown, the distance to a selected day has no sign: three days before and
    // three days after both give 3.
    EXPECT_EQ(card.differenceFromSelection(CivilDate{2024, 5, 13}), 3);
    EXPECT_EQ(card.differenceFromSelection(CivilDate{2024, 5, 10}), 0);
}

} // namespace

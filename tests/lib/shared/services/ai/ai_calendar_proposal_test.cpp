/*
 * Applies assistant proposals (add, edit, delete) to a guest calendar through the fixture's event
 * service, then checks the outcome, the saved events and the trash. The repository's revision is
 * noted before a repeated apply and compared afterwards, which shows that the repeat wrote
 * nothing. The remaining tests cover the JSON form of proposals and replies, and how stored
 * messages are cut down to the history of a conversation.
 */
#include "lib/shared/services/events/event_service_fixture.h"

#include "shared/services/ai/ai_calendar_proposal.h"
#include "shared/services/ai/ai_conversation_service.h"
#include "shared/utils/errors.h"

using event_service_testing::at;
using event_service_testing::EventServiceTest;
using testing_support::await;

namespace {

// Passes only when apply throws Error with exactly this message. Applying without an exception
// fails the test, and so does an exception of another type. The service is taken by value, so
// callers can pass the temporary from service() while apply still gets a named object.
template <typename Error>
void expectApplyRefused(const AiCalendarProposal &proposal, MirvoEventService events, const QString &message,
                        EventEditScope scope = EventEditScope::series)
{
    try {
        await(proposal.apply(events, scope));
        ADD_FAILURE() << "applied; expected " << message.toStdString();
    } catch (const Error &e) {
        // This handler has to come before the std::exception one, which would otherwise catch an
        // Error derived from it and report it as unexpected.
        EXPECT_EQ(e.message(), message);
    } catch (const std::exception &e) {
        ADD_FAILURE() << "unexpected " << e.what() << "; expected " << message.toStdString();
    }
}

class ProposalApplyTest : public EventServiceTest {
protected:
    // Ten Mondays from 2026-03-02, 10:00 to 11:00 in Tokyo.
    CalendarEvent weeklyOfTen()
    {
        // Tokyo is nine hours ahead of UTC, so 01:00Z is 10:00 there. The ten Mondays run from 2
        // March to 4 May, all inside the range that occurrences() reads.
        saveGuest(timed(QStringLiteral("W"), "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z")
                      .copyWith({.recurrence = shared_json::share(Json::parse(
                                     R"({"specVersion":1,"frequency":"WEEKLY","interval":1,"weekStart":"MO",
                                         "byWeekdays":[{"weekday":"MO"}],"end":{"type":"COUNT","count":10}})"))}));
        // Read back, so that callers compare against the event as the service returns it, not as
        // it was built here.
        return *service().getById(QStringLiteral("W"));
    }
    AiCalendarProposal::Outcome applied(const AiCalendarProposal &proposal, EventEditScope scope = EventEditScope::series)
    {
        MirvoEventService events = service();
        return await(proposal.apply(events, scope));
    }
    // The series' occurrences in its three months.
    std::vector<CalendarEvent> occurrences()
    {
        std::vector<CalendarEvent> series;
        // The id filter keeps out other events saved in the same months, such as E on 1 April in
        // the edit test.
        for (const CalendarEvent &e : service().eventsInRange(at("2026-03-01T00:00:00Z"), at("2026-06-01T00:00:00Z"), true))
            if (e.id() == QStringLiteral("W"))
                series.push_back(e);
        return series;
    }
};

} // namespace

TEST_F(ProposalApplyTest, DeletingOneOccurrenceCancelsItAloneAndAgainChangesNothing)
{
    weeklyOfTen();
    // Index 2 is the third Monday, 16 March.
    const CalendarEvent third = occurrences().at(2);
    // Checked first because the key is dereferenced below.
    ASSERT_TRUE(third.occurrenceKey());
    const AiCalendarProposal proposal(QStringLiteral("delete"), QStringLiteral("guest"), third, third);

    applied(proposal, EventEditScope::single);
    const std::optional<CalendarEvent> stored = service().getById(QStringLiteral("W"));
    ASSERT_TRUE(stored) << "the series stays";
    const CalendarEvent &series = *stored;
    // The rule still counts ten. The cancelled date is recorded as an exception beside it, so the
    // expansion gives 10 - 1 = 9 occurrences.
    ASSERT_EQ(series.exceptions().size(), 1u);
    EXPECT_EQ(series.exceptions()[0]["type"], "CANCEL");
    EXPECT_EQ(json::fromStd(series.exceptions()[0]["occurrenceKey"].get<std::string>()), *third.occurrenceKey());
    EXPECT_EQ(occurrences().size(), 9u);
    const auto trash = await(service().loadTrash());
    ASSERT_EQ(trash.size(), 1);
    EXPECT_EQ(trash[0].event().start(), third.start()) << "the occurrence, not the series";

    // Noted after the first delete, so any write by the second one would show.
    const qint64 revision = repo->revision();
    EXPECT_EQ(applied(proposal, EventEditScope::single), AiCalendarProposal::Outcome::notFound);
    EXPECT_EQ(repo->revision(), revision) << "already cancelled";
}

TEST_F(ProposalApplyTest, AddsWriteOnceAndRefuseAfterTheSavedEventChanged)
{
    // An add carries no source event. What it is checked against is a saved event with the same
    // id.
    const CalendarEvent draft = timed(QStringLiteral("NEW"), "2026-04-01T01:00:00.000Z", "2026-04-01T02:00:00.000Z");
    const AiCalendarProposal add(QStringLiteral("add"), QStringLiteral("guest"), draft);
    EXPECT_EQ(applied(add), AiCalendarProposal::Outcome::changed);
    ASSERT_TRUE(service().getById(QStringLiteral("NEW")));
    const qint64 revision = repo->revision();
    EXPECT_EQ(applied(add), AiCalendarProposal::Outcome::alreadyInPlace);
    EXPECT_EQ(repo->revision(), revision) << "the same saved event: nothing written";

    // The id still matches but the title doesn't, so the add is refused; it neither overwrites the
    // renamed event nor counts as already in place.
    saveGuest(service().getById(QStringLiteral("NEW"))->copyWith({.title = QStringLiteral("renamed")}));
    expectApplyRefused<StateError>(add, service(), AiCalendarProposal::alreadySavedMessage);
}

TEST_F(ProposalApplyTest, EditsCheckTheSourceAndASeriesEditFromAnOccurrenceChangesEveryOne)
{
    saveGuest(timed(QStringLiteral("E"), "2026-04-01T01:00:00.000Z", "2026-04-01T02:00:00.000Z"));
    const CalendarEvent source = *service().getById(QStringLiteral("E"));
    const AiCalendarProposal edit(QStringLiteral("edit"), QStringLiteral("guest"),
                                  source.copyWith({.title = QStringLiteral("Dentist")}), source);
    // The edit only touches the title and this change only the location, yet the edit is refused:
    // the saved event must still match the source the proposal was made from.
    saveGuest(source.copyWith({.location = QStringLiteral("elsewhere")}));
    expectApplyRefused<StateError>(edit, service(), AiCalendarProposal::eventChangedMessage);

    const CalendarEvent series = weeklyOfTen();
    const CalendarEvent second = occurrences().at(1);
    // Edits the second occurrence but also passes the series as its source. With the default
    // series scope, the new title goes to all ten.
    const AiCalendarProposal retitle(QStringLiteral("edit"), QStringLiteral("guest"),
                                     second.copyWith({.title = QStringLiteral("Team sync")}), second, series);
    applied(retitle);
    const auto all = occurrences();
    ASSERT_EQ(all.size(), 10u);
    for (const CalendarEvent &o : all)
        EXPECT_EQ(o.title(), QStringLiteral("Team sync"));
    // The edited occurrence starts on 9 March. Had its times been copied to the series along with
    // the title, the first start would have moved from 2 March to 9 March.
    EXPECT_EQ(all.front().start(), series.start()) << "the series keeps its times";
}

TEST_F(ProposalApplyTest, RefusalsAndNothingLeftToDelete)
{
    saveGuest(timed(QStringLiteral("G"), "2026-04-01T01:00:00.000Z", "2026-04-01T02:00:00.000Z"));
    const CalendarEvent target = *service().getById(QStringLiteral("G"));
    // An unknown action is a FormatError, while a proposal that no longer fits the current state
    // is a StateError.
    expectApplyRefused<FormatError>(AiCalendarProposal(QStringLiteral("move"), QStringLiteral("guest"), target),
                                    service(), AiCalendarProposal::unknownActionMessage);
    // The proposal was made for account:7 but is applied to the guest calendar, so it is refused
    // even though the event itself is unchanged.
    expectApplyRefused<StateError>(
        AiCalendarProposal(QStringLiteral("delete"), QStringLiteral("account:7"), target, target), service(),
        AiCalendarProposal::accountChangedMessage);

    // The same event under the right identity: the refusals above must have left it in place for
    // this delete.
    const AiCalendarProposal remove(QStringLiteral("delete"), QStringLiteral("guest"), target, target);
    applied(remove);
    EXPECT_FALSE(service().getById(QStringLiteral("G")));
    const qint64 revision = repo->revision();
    EXPECT_EQ(applied(remove), AiCalendarProposal::Outcome::notFound);
    EXPECT_EQ(repo->revision(), revision) << "already gone";
}

TEST_F(ProposalApplyTest, ProposalsAndRepliesKeepTheirStoredForm)
{
    const CalendarEvent series = weeklyOfTen();
    const CalendarEvent third = occurrences().at(2);
    const AiCalendarProposal edit(QStringLiteral("edit"), QStringLiteral("guest"),
                                  third.copyWith({.title = QStringLiteral("x")}), third, series);
    // The occurrence key and the series source must survive the round trip, as a stored proposal
    // needs both to find its occurrence and check the series.
    const AiCalendarProposal back = AiCalendarProposal::fromJson(edit.toJson());
    EXPECT_EQ(back.action(), QStringLiteral("edit"));
    EXPECT_EQ(back.source()->occurrenceKey(), third.occurrenceKey());
    EXPECT_EQ(back.seriesSource()->toJson().dump(), series.toJson().dump());

    AiConversationReply reply;
    reply.text = QStringLiteral("Found it");
    reply.proposals = {edit};
    reply.feature = QStringLiteral("memo");
    const Json message = reply.toMessage();
    EXPECT_EQ(message["role"], "assistant");
    EXPECT_EQ(message["proposals"].size(), 1u);
    EXPECT_EQ(message["feature"], "memo");
    EXPECT_FALSE(message.contains("events")) << "no result list without a search";
}

TEST(AiConversationHistory, TheLastEightMessagesWithContentOrACardBecomeTheHistory)
{
    // Ten messages go in and the last eight are read, from "old 2" on. Three of those drop out:
    // the failed answer, the system message and the empty one without a card. That leaves five.
    // Filtering before cutting would have left seven.
    Json messages = Json::array();
    for (int i = 0; i < 4; ++i)
        messages.push_back({{"role", "user"}, {"text", json::toStd(QStringLiteral("old %1").arg(i))}});
    messages.push_back({{"role", "user"}, {"text", "  what is on Friday?  "}});
    messages.push_back({{"role", "assistant"}, {"text", "It failed"}, {"error", true}});
    messages.push_back({{"role", "system"}, {"text", "ignored"}});
    messages.push_back({{"role", "assistant"}, {"text", ""}});
    messages.push_back({{"role", "assistant"}, {"text", ""}, {"feature", "memo"}});
    messages.push_back({{"role", "assistant"},
                        {"text", "Two found"},
                        {"resultCount", 2},
                        {"search", {{"query", "dentist"}, {"identity", "guest"}}}});
    const Json history = AiConversationService::buildHistory(messages);
    ASSERT_EQ(history.size(), 5u) << history.dump();
    EXPECT_EQ(history[0]["content"], "old 2") << "only the last eight are read";
    // The text is trimmed on its way into the history.
    EXPECT_EQ(history[2]["content"], "what is on Friday?");
    // This message has no text and is kept only for its card.
    EXPECT_EQ(history[3]["cardJSON"], R"({"feature":"memo"})");
    // Compared as text, so the key order counts too: search comes before resultCount, though the
    // message has them the other way round. The search's identity is left out of the card.
    EXPECT_EQ(history[4]["cardJSON"], R"({"search":{"query":"dentist"},"resultCount":2})");
}

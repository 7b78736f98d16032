/*
 * Checks the functions that build sharing requests and judge the answers to them. Paths and bodies
 * are compared as exact text, and bad input must end in a CalendarSyncFailure, which failureText
 * turns into a comparable message and code. Answers are tested by starting from one valid JSON
 * object and changing a single member, while list pages are merged step by step into one ShareList
 * whose cursor carries over to the next call. The last test maps invitation states and failures to
 * the text keys shown for them.
 */
#include "shared/services/account/calendar_sharing_requests.h"

#include "shared/services/calendar_sync/calendar_sync_failure.h"
#include "shared/models/shared_json.h"
#include "shared/utils/json.h"

#include <gtest/gtest.h>

using namespace sharing_requests;

namespace sharing_requests_test {

// Upper case on purpose: a parsed link returns its id in upper case, so the paths built from
// link() can be compared with this constant directly.
const QString kSharedId = QStringLiteral("3F2C8A1E-5B7D-4C9A-8E21-0A1B2C3D4E5F");
const QString kSharedToken = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123_-4");

// Returns the message of a CalendarSyncFailure, or nullopt when the call returns normally. Any
// other exception passes through and fails the test, so a match also proves the exception type.
// The code is written only when the failure is caught.
std::optional<QString> failureText(const std::function<void()> &call, std::optional<int> *code = nullptr)
{
    try {
        call();
    } catch (const CalendarSyncFailure &failure) {
        if (code)
            *code = failure.code();
        return failure.message();
    }
    return std::nullopt;
}

// The result is dereferenced without a check, so the constants above must form a link that parse
// accepts: a version 4 id and a token of 43 characters.
CalendarShareLink link()
{
    return *CalendarShareLink::parse("https://share.mirvo.app/calendar/share/" + kSharedId + "#token=" + kSharedToken,
                                     {QStringLiteral("share.mirvo.app")});
}

Json item(const char *type, const char *id) { return {{"resourceType", type}, {"resourceId", id}}; }

} // namespace sharing_requests_test

using namespace sharing_requests_test;

TEST(CalendarSharingRequests, PathsTakeOnlyCheckedIds)
{
    // The id keeps the case in which it was given; only its form is checked.
    EXPECT_EQ(detailPath("EVENT", kSharedId.toLower()), "/sharing/EVENT/" + kSharedId.toLower());
    EXPECT_EQ(leavePath("CALENDAR", kSharedId), "/sharing/CALENDAR/" + kSharedId + "/membership");
    EXPECT_EQ(stopPath(kSharedId), "/share-invitations/" + kSharedId);
    EXPECT_EQ(acceptPath(link()), "/share-invitations/" + kSharedId + "/accept");
    // Member ids need not be UUIDs, so they are percent-encoded instead: the space, ?, # and %
    // become %20, %3F, %23 and %25. Left as they are, ? or # would end the path early.
    EXPECT_EQ(memberPath("S-1 a?b#c%d"), "/shares/S-1%20a%3Fb%23c%25d");
    EXPECT_EQ(listPath("OWNED", std::nullopt), "/sharing?direction=OWNED&limit=50");
    EXPECT_EQ(listPath("RECEIVED", (ShareCursor{"EVENT", kSharedId})),
              "/sharing?direction=RECEIVED&limit=50&afterType=EVENT&afterId=" + kSharedId);
    // The bodies are compared as text, so the order of the members counts as well as their values.
    EXPECT_EQ(json::dump(previewBody(link())),
              R"({"contractVersion":1,"invitationId":")" + kSharedId.toUtf8() + R"(","token":")" + kSharedToken.toUtf8() + "\"}");
    EXPECT_EQ(json::dump(createBody("CALENDAR", kSharedId, "EDITOR", 3)),
              R"({"resourceType":"CALENDAR","resourceId":")" + kSharedId.toUtf8() + R"(","role":"EDITOR","maxRecipients":3})");

    // Each call breaks one of the builders' input rules. A dot or two dots alone is refused as a
    // member id because encoding leaves dots unchanged and they would still act as path steps. The
    // cursor id with an ampersand is refused, not encoded, so it cannot add a second direction to
    // the query.
    const std::function<void()> refused[] = {
        [] { detailPath("TODO", kSharedId); },
        [] { detailPath("CALENDAR", "3F2C8A1E-5B7D-1C9A-8E21-0A1B2C3D4E5F"); },
        [] { detailPath("CALENDAR", "../../auth/logout"); },
        [] { leavePath("EVENT", kSharedId + "/x"); },
        [] { stopPath("x"); },
        [] { memberPath(""); },
        [] { memberPath("."); },
        [] { memberPath(".."); },
        [] { memberPath("../../auth/logout"); },
        [] { memberPath("a\\b"); },
        [] { listPath("ALL", std::nullopt); },
        [] { listPath("OWNED", ShareCursor{"EVENT", "x&direction=RECEIVED"}); },
        [] { createBody("EVENT", "e1", "VIEWER", 1); },
    };
    for (const auto &call : refused) {
        // Declared inside the loop so that a code from an earlier call cannot make a later one
        // pass.
        std::optional<int> code;
        EXPECT_EQ(failureText(call, &code), "Invalid sharing resource.");
        EXPECT_EQ(code, 7103);
    }
}

TEST(CalendarSharingRequests, PreviewAndDetailChecks)
{
    // The id is in lower case here and in upper case in link(), so the accepted preview shows that
    // the invitation id is compared without regard to case.
    const Json good = {{"invitationId", kSharedId.toLower().toStdString()},
                       {"resourceType", "EVENT"},
                       {"resourceId", kSharedId.toStdString()},
                       {"role", "VIEWER"}};
    EXPECT_FALSE(failureText([&] { validatePreview(good, link()); }));
    // The replacement invitation id is a well-formed version 4 id, so only the comparison with the
    // link can refuse it. The number 5 as an id must give the same failure as a bad string, not a
    // JSON type error.
    const std::function<void(Json &)> changes[] = {
        [](Json &p) { p["invitationId"] = "1A000000-0000-4000-8000-000000000001"; },
        [](Json &p) { p.erase("invitationId"); },
        [](Json &p) { p["resourceType"] = "TODO"; },
        [](Json &p) { p["resourceId"] = 5; },
        [](Json &p) { p["resourceId"] = "../../auth/logout"; },
        [](Json &p) { p["role"] = "OWNER"; },
    };
    for (const auto &change : changes) {
        Json preview = good;
        change(preview);
        EXPECT_EQ(failureText([&] { validatePreview(preview, link()); }), "Invalid invitation preview.")
            << preview.dump();
    }
    EXPECT_EQ(failureText([] { validatePreview(Json::array(), link()); }), "Invalid invitation preview.");

    const Json detail = {{"resourceType", "CALENDAR"}, {"resourceId", kSharedId.toStdString()}};
    EXPECT_FALSE(failureText([&] { validateDetail(detail, "CALENDAR", kSharedId); }));
    EXPECT_EQ(failureText([&] { validateDetail(detail, "EVENT", kSharedId); }), "The sharing resource changed.");
    // Unlike the invitation id in a preview, the resource id must match in case too, so callers
    // have to compare with the id exactly as they requested it.
    EXPECT_EQ(failureText([&] { validateDetail(detail, "CALENDAR", kSharedId.toLower()); }), "The sharing resource changed.");
}

TEST(CalendarSharingRequests, ListPagesMergeWithTheCursorCheck)
{
    ShareList list;
    // Four entries leave two items: the 7 is not an object, and the second A repeats the first.
    // The page names no cursor of its own, so its last entry supplies one, here A, although that
    // entry was not added.
    mergePage(list, {{"items", {item("CALENDAR", "A"), 7, item("EVENT", "B"), item("CALENDAR", "A")}}, {"hasMore", true}},
              std::nullopt);
    ASSERT_EQ(list.items.size(), 2u) << "a non-object entry and a repeat are skipped";
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(list.cursor, (ShareCursor{"CALENDAR", "A"})) << "the page's last item gives the cursor";
    EXPECT_TRUE(list.hasMore);

    // B is already in the list, so only C is added and the count goes from 2 to 3. The cursor
    // named by the page, Z, takes precedence over its last item, C.
    mergePage(list, {{"items", {item("EVENT", "B"), item("EVENT", "C")}}, {"hasMore", true},
                     {"nextAfterType", "EVENT"}, {"nextAfterId", "Z"}}, list.cursor);
    ASSERT_EQ(list.items.size(), 3u) << "an item of an earlier page is skipped";
    EXPECT_EQ(list.cursor, (ShareCursor{"EVENT", "Z"}));

    // A page that fails must leave both the items and the cursor as they were, so the same request
    // can be repeated. This copy is what the loop compares with.
    const Json before = list.items;
    // A cursor equal to the one just sent would request the same page again without end, so it
    // counts as missing. A null message means that any text will do, as long as the failure is a
    // CalendarSyncFailure.
    const struct {
        const char *name;
        Json answer;
        const char *message;
    } failures[] = {
        {"the cursor just sent", {{"items", Json::array()}, {"hasMore", true}, {"nextAfterType", "EVENT"}, {"nextAfterId", "Z"}},
         "The sharing continuation cursor is missing."},
        {"no cursor and no items", {{"items", Json::array()}, {"hasMore", true}}, "The sharing continuation cursor is missing."},
        {"items not a list", {{"items", {{"a", 1}}}, {"hasMore", false}}, nullptr},
        {"no items", {{"hasMore", false}}, nullptr},
    };
    for (const auto &c : failures) {
        SCOPED_TRACE(c.name);
        const auto failure = failureText([&] { mergePage(list, c.answer, ShareCursor{"EVENT", "Z"}); });
        // Must be an ASSERT, since the message is dereferenced below.
        ASSERT_TRUE(failure);
        if (c.message)
            EXPECT_EQ(*failure, c.message);
        EXPECT_EQ(list.items, before);
        EXPECT_EQ(list.cursor, (ShareCursor{"EVENT", "Z"}));
    }

    // When the list does not continue, no cursor is needed, so the empty page is no failure and
    // the old cursor Z is cleared.
    mergePage(list, {{"items", Json::array()}, {"hasMore", "yes"}}, list.cursor);
    EXPECT_FALSE(list.hasMore) << "only a boolean true continues";
    EXPECT_FALSE(list.cursor);
}

TEST(CalendarSharingRequests, ShareableInvitations)
{
    // A fixed time keeps the expiry checks independent of the clock.
    const QDateTime now = QDateTime::fromString("2026-12-17T10:00:00Z", Qt::ISODate);
    const std::string url = "https://share.mirvo.app/calendar/share/velmora/" + kSharedId.toStdString() + "#token=" +
                            kSharedToken.toStdString();
    const Json good = {{"invitationId", kSharedId.toLower().toStdString()}, {"token", kSharedToken.toStdString()},
                       {"shareUrl", url},     {"status", "ACTIVE"},
                       {"expiresAt", "2026-12-18T10:00:00Z"}};
    EXPECT_TRUE(canShareInvitation(good, now, "share.mirvo.app"));
    EXPECT_FALSE(canShareInvitation(good, now, "share.mirvo.cn")) << "another region's host";
    // An expiry equal to the current time already refuses the invitation; it has to be later. In
    // the last change the link's token ends in 5 instead of 4: it is still well formed, but it no
    // longer equals the token member, so link and members must agree.
    const std::function<void(Json &)> changes[] = {
        [](Json &i) { i["status"] = "FULL"; },
        [](Json &i) { i["expiresAt"] = "2026-12-17T10:00:00Z"; },
        [](Json &i) { i["expiresAt"] = "soon"; },
        [](Json &i) { i.erase("expiresAt"); },
        [](Json &i) { i["token"] = kSharedToken.left(42).toStdString(); },
        [](Json &i) { i["token"] = 5; },
        [](Json &i) { i.erase("shareUrl"); },
        [](Json &i) { i["shareUrl"] = "https://evil.example/calendar/share/" + kSharedId.toStdString() + "#token=" + kSharedToken.toStdString(); },
        [](Json &i) { i["invitationId"] = "1A000000-0000-4000-8000-000000000001"; },
        [url](Json &i) { i["shareUrl"] = url.substr(0, url.size() - 1) + "5"; },
    };
    for (const auto &change : changes) {
        Json invitation = good;
        change(invitation);
        EXPECT_FALSE(canShareInvitation(invitation, now, "share.mirvo.app")) << invitation.dump();
    }

    const QString link = shareLinkOf("https://share.mirvo.app", "velmora", kSharedId, kSharedToken);
    // The built link equals the one that canShareInvitation accepted above, which ties the two
    // functions to one format.
    EXPECT_EQ(link.toStdString(), url);
    EXPECT_EQ(sharedText("Mirvo", "Team", "Viewer", "Open the link", link),
              QStringLiteral("Mirvo \u00B7 Team\nViewer\nOpen the link\n") + link);
}

TEST(CalendarSharingRequests, StatusAndErrorKeys)
{
    const QDateTime now = QDateTime::fromString("2026-12-17T10:00:00Z", Qt::ISODate);
    // Only ACTIVE depends on the expiry in these rows: an unreadable, past or absent time turns it
    // into expired. The first time has an offset and equals 2026-12-31T15:00:00Z, two weeks after
    // now. An unknown status, or one that is not a string, gives the unavailable key.
    const struct {
        Json status;
        const char *expires;
        const char *key;
    } statuses[] = {
        {"ACTIVE", "2027-01-01T00:00:00+09:00", "ui.calendar.sharing.active"},
        {"FULL", "2027-01-01T00:00:00Z", "ui.calendar.sharing.full"},
        {"REVOKED", "2027-01-01T00:00:00Z", "ui.calendar.sharing.stopped"},
        {"EXPIRED", "2027-01-01T00:00:00Z", "ui.calendar.sharing.expired"},
        {"CONSUMED", "2027-01-01T00:00:00Z", "ui.calendar.sharing.already_used"},
        {"PAUSED", "2027-01-01T00:00:00Z", "ui.calendar.sharing.unavailable"},
        {5, "2027-01-01T00:00:00Z", "ui.calendar.sharing.unavailable"},
        {"ACTIVE", "soon", "ui.calendar.sharing.expired"},
        {"ACTIVE", "2026-12-17T09:59:59Z", "ui.calendar.sharing.expired"},
        {"ACTIVE", nullptr, "ui.calendar.sharing.expired"},
    };
    for (const auto &c : statuses) {
        Json object = {{"status", c.status}};
        if (c.expires)
            object["expiresAt"] = c.expires;
        EXPECT_EQ(statusKey(object, now), c.key) << object.dump();
    }

    // Builds the exception pointer that errorKey takes. Without an errors argument, the field
    // errors are JSON null, so the key depends on the code and the retryable flag.
    const auto failure = [](std::optional<int> code, bool retryable = false, Json errors = nullptr) {
        CalendarSyncFailure::Details details;
        details.code = code;
        details.retryable = retryable;
        details.fieldErrors = shared_json::share(std::move(errors));
        return std::make_exception_ptr(CalendarSyncFailure(QStringLiteral("x"), details));
    };
    // The first entry names another field and a reason that has its own key. A lookup that ignored
    // the field name would answer full for each of these failures.
    const auto reason = [](const char *field, const char *why) {
        return Json::array({Json{{"field", "other"}, {"reason", "INVITATION_FULL"}}, Json{{"field", field}, {"reason", why}}});
    };
    // A known reason on invitationId goes before the code and the flag: 500 with retryable set
    // gives changed, not a network failure. An unknown reason falls back to the code, so 403 gives
    // owner only. The flag decides for 503 and for a missing code, and what remains, including a
    // foreign exception type, gives the general failed key.
    const struct {
        std::exception_ptr failure;
        const char *key;
    } errors[] = {
        {std::make_exception_ptr(std::runtime_error("x")), "sharing.failed"},
        {failure(409, false, reason("invitationId", "INVITATION_EXPIRED")), "sharing.invitation.expired"},
        {failure(409, false, reason("invitationId", "INVITATION_FULL")), "sharing.invitation.full"},
        {failure(409, false, reason("invitationId", "INVITATION_REVOKED")), "sharing.invitation.revoked"},
        {failure(409, false, reason("invitationId", "INVITATION_CONSUMED")), "sharing.invitation.consumed"},
        {failure(500, true, reason("invitationId", "INVITATION_INVALID")), "sharing.changed"},
        {failure(403, false, reason("invitationId", "SOMETHING")), "sharing.owner.only"},
        {failure(7101), "sharing.sign.in"},
        {failure(401), "sharing.sign.in"},
        {failure(7102), "sharing.owner.only"},
        {failure(-3), "sharing.sync.first"},
        {failure(-4), "sharing.working"},
        {failure(7103), "sharing.changed"},
        {failure(7113), "sharing.changed"},
        {failure(404), "sharing.changed"},
        {failure(503, true), "sharing.network.failed"},
        {failure(std::nullopt, true), "sharing.network.failed"},
        {failure(500), "sharing.failed"},
        {failure(std::nullopt), "sharing.failed"},
    };
    for (const auto &c : errors)
        EXPECT_EQ(errorKey(c.failure), c.key);
}

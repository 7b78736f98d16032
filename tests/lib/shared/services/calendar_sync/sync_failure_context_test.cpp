#include "shared/services/calendar_sync/calendar_diagnostic_redactor.h"
#include "shared/services/calendar_sync/calendar_sync_diagnostics.h"
#include "shared/services/calendar_sync/sync_failure_context.h"
#include "shared/utils/json.h"

#include <gtest/gtest.h>
#include <random>

namespace {

qsizetype contextUtf8Bytes(const QString &text) { return text.toUtf8().size(); }

// One log entry of an exchange, with bodies of `bodyBytes` each when not 0.
Json loggedExchange(int n, bool failed, int bodyBytes)
{
    Json metadata = {{"requestID", "R" + std::to_string(n)},
                     {"endpoint", "/api/v1/calendar/sync/pull"},
                     {"httpStatus", failed ? 503 : 200}};
    if (bodyBytes > 0) {
        metadata["requestBody"] = std::string(std::size_t(bodyBytes), 'q');
        metadata["responseBody"] = std::string(std::size_t(bodyBytes), 'r');
    }
    return {{"at", "2026-01-01T00:00:00.000Z"}, {"event", "HTTP_COMPLETED"}, {"metadata", std::move(metadata)}};
}

Json reportContextOf(Json events, int fieldErrors, int queueFailures)
{
    Json errors = Json::array();
    for (int i = 0; i < fieldErrors; ++i)
        errors.push_back({{"field", "f" + std::to_string(i)}, {"code", std::string(200, 'e')}});
    Json failures = Json::array();
    for (int i = 0; i < queueFailures; ++i)
        failures.push_back({{"entityID", "E" + std::to_string(i)}, {"padding", std::string(300, 'p')}});
    const Json module = {{"schemaVersion", 1},
                         {"queueFailures", std::move(failures)},
                         {"omittedQueueFailures", 0},
                         {"recentEvents", std::move(events)},
                         {"droppedEvents", 0}};
    return {{"schemaVersion", 1},
            {"fieldErrors", std::move(errors)},
            {"diagnostics", {{"module", module}, {"app", {{"hasGuestData", true}}}}}};
}

// The shrinking order as written, measuring the whole text after every step:
// what the encoder's counted sizes must agree with.
QString encodingMeasuredEachStep(Json context)
{
    auto failed = [](const Json &event) { return CalendarSyncDiagnostics::isFailureMetadata(event["metadata"]); };
    auto hasBodies = [](const Json &event) {
        return event["metadata"].contains("requestBody") || event["metadata"].contains("responseBody");
    };
    while (json::dump(context).size() > sync_failure_context::maxBytes) {
        Json &module = context["diagnostics"]["module"];
        Json &events = module["recentEvents"];
        bool done = false;
        for (Json &event : events)
            if (!done && hasBodies(event) && !failed(event)) {
                event["metadata"].erase("requestBody");
                event["metadata"].erase("responseBody");
                event["metadata"]["bodiesOmitted"] = true;
                done = true;
            }
        if (!done && !context["fieldErrors"].empty()) {
            context["fieldErrors"].erase(context["fieldErrors"].size() - 1);
            context["omittedFieldErrors"] = context.value("omittedFieldErrors", 0) + 1;
            done = true;
        }
        if (!done && !module["queueFailures"].empty()) {
            module["queueFailures"].erase(module["queueFailures"].size() - 1);
            module["omittedQueueFailures"] = module["omittedQueueFailures"].get<int>() + 1;
            done = true;
        }
        if (!done && events.size() < 2) {
            if (events.empty() || !hasBodies(events[0]))
                return json::dumpString({{"schemaVersion", 1},
                                         {"fieldErrors", Json::array()},
                                         {"diagnostics", {{"reportTruncated", true}, {"captureError", "SIZE_LIMIT"}}}});
            Json &metadata = events[0]["metadata"];
            for (const std::string key : {"requestBody", "responseBody"}) {
                if (!metadata.contains(key))
                    continue;
                const QString body = QString::fromStdString(metadata[key].get<std::string>());
                if (contextUtf8Bytes(body) <= 1024) {
                    metadata.erase(key);
                    metadata["bodiesOmitted"] = true;
                } else {
                    metadata[key] = CalendarDiagnosticRedactor::prefix(body, 1024).toStdString();
                    metadata[key + "Truncated"] = true;
                }
            }
            done = true;
        }
        if (!done) {
            std::size_t victim = 0;
            for (std::size_t i = 0; i < events.size(); ++i)
                if (!failed(events[i])) {
                    victim = i;
                    break;
                }
            events.erase(victim);
            module["droppedEvents"] = module["droppedEvents"].get<int>() + 1;
        }
        context["diagnostics"]["reportTruncated"] = true;
    }
    return json::dumpString(context);
}

TEST(SyncFailureContext, AContextWithinTheLimitIsKeptAsItIs)
{
    const Json context = reportContextOf(Json::array({loggedExchange(1, false, 1000)}), 3, 2);
    EXPECT_EQ(encodeSyncFailureContext(context), json::dumpString(context));
}

TEST(SyncFailureContext, ShrinksInTheOrderThatKeepsWhatExplainsTheFailure)
{
    struct Case {
        const char *name;
        Json context;
        std::function<void(const Json &out)> expect;
    };
    Json bodies = Json::array();
    for (int i = 0; i < 8; ++i)
        bodies.push_back(loggedExchange(i, i % 2 == 1, i % 2 == 1 ? 3000 : 8000));
    Json failedBodies = Json::array();
    for (int i = 0; i < 3; ++i)
        failedBodies.push_back(loggedExchange(i, true, 6000));
    // One event without bodies, and an epoch no step can shrink.
    Json unshrinkable = reportContextOf(Json::array({loggedExchange(1, true, 0)}), 0, 0);
    unshrinkable["diagnostics"]["module"]["state"] = {{"dataEpoch", std::string(70000, 'x')}};
    Json manyEvents = Json::array();
    for (int i = 0; i < 128; ++i) {
        manyEvents.push_back(loggedExchange(i, i % 3 == 0, 0));
        manyEvents.back()["metadata"]["note"] = std::string(400, 'n');
    }
    const std::vector<Case> cases = {
        {"bodies of successes go first", reportContextOf(bodies, 40, 24),
         [](const Json &out) {
             const Json &events = out["diagnostics"]["module"]["recentEvents"];
             EXPECT_EQ(events.size(), 8u);
             // Three successes' bodies were enough, oldest first.
             for (int i = 0; i < 8; i += 2)
                 EXPECT_EQ(events[std::size_t(i)]["metadata"].contains("bodiesOmitted"), i < 6) << i;
             for (int i = 1; i < 8; i += 2)
                 EXPECT_TRUE(events[std::size_t(i)]["metadata"].contains("requestBody"))
                     << "a failure keeps its bodies";
             EXPECT_EQ(out["fieldErrors"].size(), 40u);
             EXPECT_FALSE(out.contains("omittedFieldErrors"));
         }},
        {"then field errors from the end", reportContextOf(failedBodies, 300, 24),
         [](const Json &out) {
             const std::size_t kept = out["fieldErrors"].size();
             EXPECT_GT(kept, 0u);
             EXPECT_LT(kept, 300u);
             EXPECT_EQ(out["fieldErrors"].back()["field"], "f" + std::to_string(kept - 1));
             EXPECT_EQ(out["omittedFieldErrors"], 300 - int(kept));
             EXPECT_EQ(out["diagnostics"]["module"]["queueFailures"].size(), 24u);
         }},
        {"then queue failures", reportContextOf(failedBodies, 2, 100),
         [](const Json &out) {
             EXPECT_TRUE(out["fieldErrors"].empty());
             EXPECT_EQ(out["omittedFieldErrors"], 2);
             const Json &module = out["diagnostics"]["module"];
             EXPECT_EQ(module["omittedQueueFailures"], 100 - int(module["queueFailures"].size()));
             EXPECT_GT(module["queueFailures"].size(), 0u);
             EXPECT_EQ(module["recentEvents"].size(), 3u);
         }},
        {"then whole events, successes first", reportContextOf(manyEvents, 0, 0),
         [](const Json &out) {
             const Json &module = out["diagnostics"]["module"];
             const int dropped = module["droppedEvents"].get<int>();
             EXPECT_GT(dropped, 0);
             EXPECT_EQ(module["recentEvents"].size(), std::size_t(128 - dropped));
             EXPECT_EQ(module["recentEvents"][0]["metadata"]["requestID"], "R0") << "a failure stays longest";
         }},
        {"the last event's bodies cut to 1 KiB", reportContextOf(Json::array({loggedExchange(1, true, 40000)}), 0, 0),
         [](const Json &out) {
             const Json &metadata = out["diagnostics"]["module"]["recentEvents"][0]["metadata"];
             EXPECT_EQ(metadata["requestBody"].get<std::string>().size(), 1024u);
             EXPECT_EQ(metadata["requestBodyTruncated"], true);
             EXPECT_EQ(metadata["responseBodyTruncated"], true);
         }},
        {"nothing left to take", unshrinkable, [](const Json &) {}},
    };
    // A last event whose bodies are no texts cannot be cut: the fallback, not an endless loop.
    Json uncuttable = reportContextOf(Json::array({loggedExchange(1, true, 0)}), 0, 0);
    uncuttable["diagnostics"]["module"]["recentEvents"][0]["metadata"]["requestBody"] = 12345;
    uncuttable["diagnostics"]["module"]["state"] = {{"dataEpoch", std::string(70000, 'x')}};
    EXPECT_EQ(json::parse(encodeSyncFailureContext(uncuttable))["diagnostics"]["captureError"], "SIZE_LIMIT");

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = encodeSyncFailureContext(c.context);
        EXPECT_LE(contextUtf8Bytes(text), sync_failure_context::maxBytes);
        EXPECT_EQ(text, encodingMeasuredEachStep(c.context));
        const Json out = json::parse(text);
        EXPECT_EQ(out["diagnostics"]["reportTruncated"], true);
        c.expect(out);
    }
    EXPECT_EQ(json::parse(encodeSyncFailureContext(unshrinkable)),
              (Json{{"schemaVersion", 1},
                    {"fieldErrors", Json::array()},
                    {"diagnostics", {{"reportTruncated", true}, {"captureError", "SIZE_LIMIT"}}}}));
}

// The encoder counts each step's change of size instead of encoding again:
// on contexts of every mix it ends where measuring after each step ends.
TEST(SyncFailureContext, CountedSizesAgreeWithMeasuringAfterEachStep)
{
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int round = 0; round < 60; ++round) {
        Json events = Json::array();
        const int count = pick(0, 40);
        for (int i = 0; i < count; ++i) {
            Json entry = loggedExchange(i, pick(0, 2) == 0, pick(0, 3) == 0 ? pick(1, 9000) : 0);
            if (pick(0, 4) == 0)
                entry["metadata"]["note"] =
                    QStringLiteral("\u65E5\u672C %1").arg(i).repeated(pick(1, 300)).toStdString();
            events.push_back(std::move(entry));
        }
        Json context = reportContextOf(std::move(events), pick(0, 200), pick(0, 30));
        if (pick(0, 3) == 0)
            context["omittedFieldErrors"] = pick(0, 20);
        if (pick(0, 5) == 0)
            context["diagnostics"]["reportTruncated"] = false;
        SCOPED_TRACE(round);
        const QString text = encodeSyncFailureContext(context);
        ASSERT_EQ(text, encodingMeasuredEachStep(context));
        EXPECT_LE(contextUtf8Bytes(text), sync_failure_context::maxBytes);
    }
}

TEST(SyncFailureContext, TheContextOfAReportIsRedactedThrough)
{
    const Json diagnostics = {{"accountID", "1001"},
                              {"state", {{"dataEpoch", "https://evil.example/x"}, {"roundSessionID", "S1"}}},
                              {"recentEvents", Json::array({{{"metadata", {{"title", "Dentist"}}}}})}};
    const Json context = sync_failure_context::build(
        {{"hasGuestData", "bob@example.org"}, {"guestImportPending", false}},
        Json::array({{{"field", "title"}, {"Value", "x"}, {"detail", "Bearer t"}}}), diagnostics);
    EXPECT_EQ(json::dump(context),
              json::dump(Json{{"schemaVersion", 1},
                              {"fieldErrors",
                               Json::array({{{"field", "title"}, {"Value", "<redacted>"}, {"detail", "<redacted>"}}})},
                              {"diagnostics",
                               {{"module",
                                 {{"accountID", "1001"},
                                  {"state", {{"dataEpoch", "<redacted>"}, {"roundSessionID", "S1"}}},
                                  {"recentEvents", Json::array({{{"metadata", {{"title", "<redacted>"}}}}})}}},
                                {"app", {{"hasGuestData", "<redacted>"}, {"guestImportPending", false}}}}}}));
    EXPECT_EQ(sync_failure_context::build(Json::object(), Json("not a list"), Json::object())["fieldErrors"],
              Json::array());
}

} // namespace

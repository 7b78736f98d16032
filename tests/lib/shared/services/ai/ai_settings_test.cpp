/*
 * Checks the value types behind the AI settings: the model chosen from a stored setting, guidance
 * prompts, voice profiles and voice samples. The tests feed in JSON or plain values and check the
 * normalised result, the type of error thrown, or the exact text written back.
 */
#include "shared/models/ai_settings.h"

#include "shared/services/platform/api_configuration.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"

#include <gtest/gtest.h>

namespace {

// These differ only in region, which decides the models allowed and the fallback.
const ApiConfiguration overseas(MirvoRegion::overseas, MirvoBackend::production);
const ApiConfiguration domestic(MirvoRegion::domestic, MirvoBackend::production);

} // namespace

TEST(AiModel, FromStoredFollowsTheRegion)
{
    // Stored text is trimmed, and gpt-5.2 is read as gpt-5.5. A model of the other region, a null
    // or a number gives the region's default: gpt-4.1 overseas, qwen-plus domestic.
    struct Case {
        Json stored;
        const ApiConfiguration *config;
        AiModel expected;
    } cases[] = {
        {"  gpt-5.2 ", &overseas, AiModel::gpt55},
        {"gpt-5.5", &overseas, AiModel::gpt55},
        {"qwen-max", &overseas, AiModel::gpt41},
        {nullptr, &overseas, AiModel::gpt41},
        {42, &overseas, AiModel::gpt41},
        {"qwen-max", &domestic, AiModel::qwenMax},
        {"gpt-4.1", &domestic, AiModel::qwenPlus},
        {nullptr, &domestic, AiModel::qwenPlus},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ai_model::fromStored(c.stored, c.config->region()), c.expected) << c.stored.dump();
    EXPECT_EQ(ai_model::descriptionKey(AiModel::qwenPlus), "settings.ai.model.qwen_plus.description");
    EXPECT_EQ(ai_model::modelId(AiModel::gpt41), "gpt-4.1");
}

TEST(AiGuidancePrompt, JsonAndCopy)
{
    const AiGuidancePrompt p(QStringLiteral("Be brief"), 2);
    // The length of a hyphenated UUID without braces.
    EXPECT_EQ(p.id().size(), 36);
    const AiGuidancePrompt copy = p.copyWith(QStringLiteral("Be kind"));
    EXPECT_EQ(copy.id(), p.id());
    EXPECT_EQ(copy.order(), 2);
    EXPECT_EQ(copy.text(), "Be kind");
    EXPECT_EQ(AiGuidancePrompt::fromJson(p.toJson()), p);
    // Compared as text because the id has to be written first.
    EXPECT_EQ(json::dump(p.toJson()).left(6), "{\"id\":");
    // The order must be a whole number; 1.5 is refused, not rounded.
    EXPECT_THROW(AiGuidancePrompt::fromJson(Json{{"id", "a"}, {"text", "t"}, {"order", 1.5}}), TypeError);
    EXPECT_THROW(AiGuidancePrompt::fromJson(Json{{"id", 1}, {"text", "t"}, {"order", 1}}), TypeError);
}

TEST(AiVoiceProfile, ReadingAndTitle)
{
    // A try block, because the message is checked as well as the type. A voice of spaces counts as
    // missing.
    try {
        AiVoiceProfile::fromJson(Json{{"voice", "   "}, {"displayName", nullptr}, {"createdAt", "2026-01-01T00:00:00Z"}});
        ADD_FAILURE();
    } catch (const FormatError &e) {
        EXPECT_EQ(e.message(), "Missing voice identifier");
    }
    EXPECT_THROW(AiVoiceProfile::fromJson(Json{{"voice", "v"}, {"displayName", 3}, {"createdAt", "2026-01-01"}}),
                 TypeError);
    EXPECT_THROW(AiVoiceProfile::fromJson(Json{{"voice", "v"}, {"createdAt", "soon"}}), FormatError);

    // The voice is trimmed, but a blank display name is kept as it came; only title() falls back
    // to the voice.
    const AiVoiceProfile p =
        AiVoiceProfile::fromJson(Json{{"voice", " v1 "}, {"displayName", "  "}, {"createdAt", "2026-03-01T09:00:00+09:00"}});
    EXPECT_EQ(p.voice(), "v1");
    EXPECT_EQ(p.title(), "v1");
    EXPECT_EQ(p.displayName(), QStringLiteral("  "));
    // A creation time written with an offset is stored in UTC.
    EXPECT_EQ(p.toJson()["createdAt"], "2026-03-01T00:00:00.000Z");
    // 1500 microseconds is 1.5 ms, so six decimals are written; the whole-millisecond time above
    // gets three.
    EXPECT_EQ(AiVoiceProfile(QStringLiteral("v"), std::nullopt, Instant::fromMicros(1500)).toJson()["createdAt"],
              "1970-01-01T00:00:00.001500Z");
    EXPECT_TRUE(AiVoiceProfile(QStringLiteral("v")).toJson()["displayName"].is_null());
}

TEST(AiVoiceSample, Bounds)
{
    using std::chrono::microseconds;
    // Both limits are inclusive: 5 to 60 seconds, and 1 byte to 12 × 1024 × 1024 = 12,582,912
    // bytes. Each invalid row breaks just one of them.
    struct Case {
        qint64 micros;
        qint64 bytes;
        bool valid;
    } cases[] = {
        {5'000'000, 12'582'912, true},  {60'000'000, 1, true},        {4'999'999, 100, false},
        {60'000'001, 100, false},       {10'000'000, 0, false},       {10'000'000, 12'582'913, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ((AiVoiceSample{QStringLiteral("a.wav"), microseconds(c.micros), c.bytes}.isValid()), c.valid)
            << c.micros << " " << c.bytes;
}

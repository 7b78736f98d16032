/*
 * Pins down how program arguments become a startup plan, which share links are taken, and how text
 * is converted between UTF-8 and UTF-16. Reading, planning, link checking and conversion are each
 * called directly, so a failure points to one stage. The planning and refusal tests share one link
 * that must pass the acceptance rule. The environment test changes process-wide variables and
 * clears them before it ends, because the accepted origins depend on them.
 */
#include "runner/command_line.h"
#include "runner/startup.h"
#include "runner/text_conversion.h"

#include <QByteArray>
#include <gtest/gtest.h>

using namespace runner;
using Args = std::vector<std::string>;

namespace {

// Must stay acceptable under the rule tested below: the plan and refusal tests expect it back
// unchanged.
const std::string kLink = "mirvocalendar://share-invitation?token=abc";

// One argument list and the plan it must give. An empty exitCode means that startup goes on; entry
// holds the arguments left over for the application.
struct PlanCase {
    const char *name;
    Args args;
    std::optional<int> exitCode;
    std::string link;
    Args entry;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PlanCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const PlanCase &c, std::ostream *os) { *os << c.name; }

class StartupPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(StartupPlanTest, FollowsTheSwitchRules)
{
    const PlanCase &c = GetParam();
    const StartupPlan plan = PlanStartup(c.args);
    EXPECT_EQ(plan.exitCode, c.exitCode);
    EXPECT_EQ(plan.shareLink, c.link);
    EXPECT_EQ(plan.entryArguments, c.entry);
}

// A switch counts only in first place and in exact case; otherwise the whole list passes through
// to entry. A share switch in first place uses up all its arguments even when the link is refused,
// and startup still goes on. The clear and embedding switches must stand alone to take effect. The
// case names become test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Arguments, StartupPlanTest,
    ::testing::Values(
        PlanCase{"none", {}, std::nullopt, "", {}},
        PlanCase{"plain", {"--foo", "bar"}, std::nullopt, "", {"--foo", "bar"}},
        PlanCase{"shareLink", {"--share-invitation", kLink}, std::nullopt, kLink, {}},
        PlanCase{"shareLinkRefused", {"--share-invitation", "https://elsewhere.example/x"}, std::nullopt, "", {}},
        PlanCase{"shareTwoValues", {"--share-invitation", kLink, kLink}, std::nullopt, "", {}},
        PlanCase{"shareAlone", {"--share-invitation"}, std::nullopt, "", {}},
        PlanCase{"shareLater", {"x", "--share-invitation", kLink}, std::nullopt, "", {"x", "--share-invitation", kLink}},
        PlanCase{"shareCaseMatters", {"--Share-Invitation", kLink}, std::nullopt, "", {"--Share-Invitation", kLink}},
        // No toast activator is registered for this executable: nothing was cleared.
        PlanCase{"clearAlone", {"--clear-windows-reminders"}, 1, "", {}},
        PlanCase{"clearWithOther", {"--clear-windows-reminders", "x"}, std::nullopt, "", {"--clear-windows-reminders", "x"}},
        PlanCase{"unregister", {"--unregister-windows-integration"}, 0, "", {}},
        PlanCase{"embeddingAlone", {"-Embedding"}, std::nullopt, "", {}},
        PlanCase{"embeddingWithOther", {"-Embedding", "x"}, std::nullopt, "", {"-Embedding", "x"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ShareLink, AcceptanceRule)
{
    struct Case {
        std::string link;
        bool accepted;
    };
    const std::string id = "ABCDEF12-3456-4789-8ABC-DEF012345678";
    // The scheme prefix with its question mark is 33 bytes long, so 32768 - 33 further letters
    // reach exactly 32768 bytes and pass, while one more letter is refused.
    const std::vector<Case> cases = {
        {"mirvocalendar://share-invitation?", true},
        {"MirvoCalendar://Share-Invitation?code=1", true},
        {"mirvocalendar://share-invitation", false},
        {"mirvocalendar://share-invitation?a b", false},
        {"mirvocalendar://share-invitation?a\"b", false},
        {"mirvocalendar://share-invitation?<x>", false},
        {"mirvocalendar://share-invitation?a\\b", false},
        {"mirvocalendar://share-invitation?\xC3\xA9", false},
        {"mirvocalendar://share-invitation?\xFF\xFE", false},
        {"", false},
        {"mirvocalendar://share-invitation?" + std::string(32768 - 33, 'a'), true},
        {"mirvocalendar://share-invitation?" + std::string(32768 - 32, 'a'), false},
        // The web share links of both regions, in any case.
        {"https://share.mirvo.app/calendar/share/" + id, true},
        {"HTTPS://SHARE.MIRVO.APP/Calendar/Share/" + id, true},
        {"https://share.mirvo.cn/calendar/share/" + id + "?t=1", true},
        {"https://share.mirvo.app/calendar/share/", true},
        {"http://share.mirvo.app/calendar/share/" + id, false},
        {"https://share.mirvo.app:443/calendar/share/" + id, false},
        {"https://user@share.mirvo.app/calendar/share/" + id, false},
        {"https://share.mirvo.app/calendar/share" + id, false},
        {"https://share.mirvo.app/calendar/share", false},
        {"https://share.mirvo.app.example/calendar/share/" + id, false},
        {"https://elsewhere.example/calendar/share/" + id, false},
    };
    // The printed link is cut to 60 characters because two of the cases are over 32,000 bytes
    // long.
    for (const Case &c : cases)
        EXPECT_EQ(IsAcceptedShareLink(c.link.data(), c.link.size()), c.accepted) << c.link.substr(0, 60);
}

// The origins come from the environment when it names them, as the application reads them.
TEST(ShareLink, OriginsFollowTheEnvironment)
{
    const std::string link = "https://127.0.0.1:8443/calendar/share/x";
    EXPECT_FALSE(IsAcceptedShareLink(link.data(), link.size()));
    // The trailing slash must not be doubled in the prefix expected below. The same link is
    // refused, taken and refused again within one process, so the origins cannot be read once and
    // cached.
    qputenv("MIRVO_OVERSEAS_SHARE_ORIGIN", QByteArray("https://127.0.0.1:8443/"));
    qputenv("MIRVO_DOMESTIC_SHARE_ORIGIN", QByteArray("http://plain.example"));
    EXPECT_TRUE(IsAcceptedShareLink(link.data(), link.size()));
    EXPECT_EQ(AcceptedShareLinkPrefixes(),
              (std::vector<std::string>{"mirvocalendar://share-invitation?", "https://127.0.0.1:8443/calendar/share/"}))
        << "an origin over plain http gives no prefix";
    // The checks above are EXPECT, which does not leave the test on failure, so this cleanup still
    // runs and later tests see the default origins.
    qunsetenv("MIRVO_OVERSEAS_SHARE_ORIGIN");
    qunsetenv("MIRVO_DOMESTIC_SHARE_ORIGIN");
    EXPECT_FALSE(IsAcceptedShareLink(link.data(), link.size()));
}

// Each refusal names its rule, for the line on standard error.
TEST(ShareLink, RefusalsNameTheirRule)
{
    const struct {
        Args args;
        const char *mentions; // nullptr: taken
    } cases[] = {
        {{"--share-invitation", kLink}, nullptr},
        {{"--share-invitation"}, "exactly one link"},
        {{"--share-invitation", kLink, kLink}, "exactly one link"},
        {{"--share-invitation", kLink + std::string(32768, 'a')}, "1 to 32768 bytes"},
        {{"--share-invitation", "mirvocalendar://share-invitation?\xC3\xA9"}, "printable ASCII"},
        {{"--share-invitation", "ftp://share.mirvo.app/calendar/share/x"}, "begins with"},
    };
    for (const auto &c : cases) {
        // A copy, because the extraction empties the list it is given, whether the link is taken
        // or refused.
        Args args = c.args;
        std::string refusal;
        const std::string link = ExtractShareInvitation(args, &refusal);
        EXPECT_TRUE(args.empty());
        if (c.mentions) {
            EXPECT_TRUE(link.empty());
            // Only a fragment is matched, so the rest of the message may be reworded freely.
            EXPECT_NE(refusal.find(c.mentions), std::string::npos) << refusal;
        } else {
            EXPECT_EQ(link, kLink);
            EXPECT_TRUE(refusal.empty()) << refusal;
        }
    }
}

TEST(CommandLine, ReadSkipsProgramAndCutsLongArguments)
{
    std::string longArg(40000, 'x');
    std::string accented = "caf\xC3\xA9";
    // The lone byte E9 opens a three-byte UTF-8 sequence that never continues, so the argument is
    // invalid.
    std::string latin1 = "caf\xE9";
    char prog[] = "new_mirvo_calendar";
    char *argv[] = {prog, longArg.data(), accented.data(), latin1.data(), nullptr};
    const Args args = ReadCommandLine(4, argv);
    // ASSERT stops the test here, since the indexing below would run past a shorter list. Indexes
    // are one lower than in argv because the program name is dropped; the invalid argument keeps
    // its place as an empty string.
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0].size(), kMaxWideScan);
    EXPECT_EQ(args[1], accented);
    EXPECT_EQ(args[2], "") << "text that is not UTF-8 arrives empty";
}

// The folder replaces everything after the last separator. Repeated slashes collapse, a program in
// the root gives "/data", and a backslash path is split correctly but joined with a forward slash.
TEST(CommandLine, DataFolderBesideTheExecutable)
{
    EXPECT_EQ(DataFolderFor("/opt/mirvo/new_mirvo_calendar"), "/opt/mirvo/data");
    EXPECT_EQ(DataFolderFor("/opt/mirvo//new_mirvo_calendar"), "/opt/mirvo/data");
    EXPECT_EQ(DataFolderFor("/new_mirvo_calendar"), "/data");
    EXPECT_EQ(DataFolderFor("C:\\Apps\\Mirvo\\new_mirvo_calendar.exe"), "C:\\Apps\\Mirvo/data");
    EXPECT_FALSE(ExecutablePath().empty());
}

TEST(TextConversion, WideToUtf8)
{
    EXPECT_EQ(WideToUtf8(nullptr), "");
    EXPECT_EQ(WideToUtf8(u""), "");
    EXPECT_EQ(WideToUtf8(u"Mirvo \u65E5\u672C"), "Mirvo \xE6\x97\xA5\xE6\x9C\xAC");
    // The surrogate pair D83D DE00 must join into one four-byte sequence, not two of three bytes.
    EXPECT_EQ(WideToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
    // One unpaired surrogate empties the whole result, including the valid letters around it.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(WideToUtf8(lone), "");
    const char16_t loneLow[] = {0xDC00, 0};
    EXPECT_EQ(WideToUtf8(loneLow), "");
    // Overlong wide text is cut at the limit, whereas Utf8ToWide refuses overlong input
    // altogether.
    std::u16string longText(kMaxWideScan + 5, u'a');
    EXPECT_EQ(WideToUtf8(longText.c_str()).size(), kMaxWideScan);
}

// Failure is reported as an empty result, so empty input looks the same as refused input.
TEST(TextConversion, Utf8ToWideLimits)
{
    struct Case {
        const char *name;
        std::string input;
        bool converts;
    };
    // The embedded NUL needs the explicit length 3, or the string would end after "a". C0 AF is an
    // overlong form of "/", ED A0 80 encodes the surrogate D800, and F4 90 80 80 would be 110000
    // hex, one past the last Unicode code point.
    const std::vector<Case> cases = {
        {"empty", "", false},
        {"ascii", "abc", true},
        {"embeddedNul", std::string("a\0b", 3), false},
        {"invalidLead", "a\xFF", false},
        {"truncated", "\xE6\x97", false},
        {"overlong", "\xC0\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"beyondUnicode", "\xF4\x90\x80\x80", false},
        {"exactLimit", std::string(kMaxUtf8Bytes, 'a'), true},
        {"overLimit", std::string(kMaxUtf8Bytes + 1, 'a'), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(!Utf8ToWide(c.input).empty(), c.converts) << c.name;
    EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80"), std::u16string(u"\U0001F600"));
    // The limit counts UTF-8 bytes; each ASCII byte gives one UTF-16 unit, so the sizes match at
    // the limit.
    EXPECT_EQ(Utf8ToWide(std::string(kMaxUtf8Bytes, 'a')).size(), kMaxUtf8Bytes);
}

} // namespace

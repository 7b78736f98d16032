/*
 * Checks how base, local and remote values become a merge plan, and the pieces the plan rests on:
 * JSON equality, the line diff and the note text merge. A table of cases states for each data type
 * what is to be uploaded, installed and archived. The line diff is tested apart, both for its
 * matches and for the bounds at which it gives up, since giving up turns a note merge into one
 * whole conflict. Clean note merges of random texts are then compared with those of the diff3
 * program, which has to be installed.
 */
#include "shared/services/account/personal_data_merge.h"
#include "shared/services/account/personal_note_text_merge.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// Order: base, local, remote. The conflict blocks expected in planCases spell these texts out, so
// a change here has to be made there too.
const PersonalMergeLabels kMergeLabels{QStringLiteral("Original (common version)"),
                                       QStringLiteral("Changed (this device)"),
                                       QStringLiteral("Changed (email account)")};

// Joins with newlines and adds none at the end. The flag, and not an empty result, marks the first
// part, so that a leading empty line still gets its newline: "" and "a" give "\na".
std::string lines(std::initializer_list<const char *> parts)
{
    std::string out;
    bool first = true;
    for (const char *p : parts) {
        if (!first)
            out += '\n';
        out += p;
        first = false;
    }
    return out;
}

SharedJson memo(const std::string &text) { return shared_json::share(Json{{"text", text}}); }
// A null text gives a null pointer, which stands for "no value" throughout these tests.
SharedJson parsed(const char *text) { return text ? shared_json::share(Json::parse(text)) : nullptr; }
// Long values are shown by their size and a digest.
std::string shown(const SharedJson &value)
{
    if (!value)
        return "none";
    const QByteArray text = json::dump(*value);
    if (text.size() <= 400)
        return text.toStdString();
    // Two long texts of the same size and beginning still differ by their hash, so comparing the
    // shown forms does not overlook a change further on.
    return std::to_string(text.size()) + " bytes, " + std::to_string(qHash(text)) + ": " + text.left(80).toStdString();
}

// A text of exactly `bytes` UTF-8 bytes: two-byte letters, then ASCII.
std::string utf8Padding(size_t bytes)
{
    std::string out;
    // Two-byte letters fill up to half of the size and single bytes the rest. For 7 bytes the half
    // is 3, so one letter takes 2 and five x follow. As bytes and characters then differ in
    // number, a limit counted in characters would not pass for one counted in bytes.
    while (out.size() + 2 <= bytes / 2)
        out += "\xC3\xA9"; // é
    out.append(bytes - out.size(), 'x');
    return out;
}

// One row of the table: the three inputs, then the three expected parts of the plan. A null among
// the expected ones means that the plan leaves that step out.
struct PlanCase {
    const char *name;
    PersonalDataType type;
    SharedJson base;
    SharedJson local; // none: no local value
    bool localIsDefault;
    SharedJson remote;
    SharedJson upload, install, archive;
    bool noteTooLarge = false;
};

std::vector<PlanCase> planCases()
{
    using T = PersonalDataType;
    // The device adds a long line, the service changes the first one.
    const std::string bigBase = lines({"a", "m", "z"});
    // The 6 bytes are those around the padding in the merged text: "b\nm\n" has 4 and "\nz" has 2.
    // The merge so comes to exactly 256,000 bytes here and to 256,001 below.
    const std::string pad256000 = utf8Padding(256'000 - 6);
    const std::string pad256001 = utf8Padding(256'001 - 6);
    // More than 1000 lines, changed apart on each side: the lower bound gives up.
    std::string longBase, longLocal, longRemote;
    for (int i = 0; i < 1200; ++i) {
        const std::string n = std::to_string(i);
        const auto add = [](std::string &text, const std::string &line) { text += (text.empty() ? "" : "\n") + line; };
        add(longBase, "base " + n);
        add(longLocal, i < 600 ? "local " + n : "base " + n);
        add(longRemote, i >= 600 ? "remote " + n : "base " + n);
    }
    // The block written when the diff gives up: the full remote text, then the full local one,
    // without the base section that an ordinary conflict block has when there is a base.
    const std::string wholeConflict = "<<<<<<< Changed (email account)\n" + longRemote + "\n=======\n" + longLocal
                                      + "\n>>>>>>> Changed (this device)";
    // Upload is absent where the service already has the outcome, install where the device has it;
    // untouched defaults and notes over the limit upload nothing either. Archive keeps the
    // device's value where the service's wins over it. Take the month changed on both sides: day
    // 01 was red, is blue here and green there, so green stays; 03 comes from the service and 02
    // from the device. The result is both uploaded and installed, and the device's own month is
    // archived.
    return {
        {"memo: each side's line is kept", T::note, memo(lines({"x", "a", "y", "b", "z"})),
         memo(lines({"x", "A", "y", "b", "z"})), false, memo(lines({"x", "a", "y", "B", "z"})),
         memo(lines({"x", "A", "y", "B", "z"})), memo(lines({"x", "A", "y", "B", "z"})), nullptr},
        {"memo: no base line kept by both sides is one block", T::note, memo(lines({"a", "b"})),
         memo(lines({"a", "B"})), false, memo(lines({"A", "b"})),
         memo(lines({"<<<<<<< Changed (email account)", "A", "b", "||||||| Original (common version)", "a", "b",
                     "=======", "a", "B", ">>>>>>> Changed (this device)"})),
         memo(lines({"<<<<<<< Changed (email account)", "A", "b", "||||||| Original (common version)", "a", "b",
                     "=======", "a", "B", ">>>>>>> Changed (this device)"})),
         nullptr},
        {"memo: without a base the common lines are the base", T::note, nullptr, memo(lines({"a", "b"})), false,
         memo(lines({"a", "c"})),
         memo(lines({"a", "<<<<<<< Changed (email account)", "c", "=======", "b", ">>>>>>> Changed (this device)"})),
         memo(lines({"a", "<<<<<<< Changed (email account)", "c", "=======", "b", ">>>>>>> Changed (this device)"})),
         nullptr},
        {"memo: a blank local memo without a base takes the remote", T::note, nullptr, memo(" \n\t "), false,
         memo("theirs"), nullptr, memo("theirs"), nullptr},
        {"memo: over 1000 differing lines is the whole conflict", T::note, memo(longBase), memo(longLocal), false,
         memo(longRemote), memo(wholeConflict), memo(wholeConflict), nullptr},
        {"memo: 256,000 bytes merged are uploaded", T::note, memo(bigBase), memo("a\nm\n" + pad256000 + "\nz"), false,
         memo(lines({"b", "m", "z"})), memo("b\nm\n" + pad256000 + "\nz"), memo("b\nm\n" + pad256000 + "\nz"),
         nullptr},
        {"memo: 256,001 bytes merged are installed only", T::note, memo(bigBase), memo("a\nm\n" + pad256001 + "\nz"),
         false, memo(lines({"b", "m", "z"})), nullptr, memo("b\nm\n" + pad256001 + "\nz"), nullptr, true},
        {"memo: 256,001 bytes of its own are not uploaded", T::note, nullptr, memo(utf8Padding(256'001)), false,
         nullptr, nullptr, nullptr, nullptr, true},
        {"memo: a seeded default is never uploaded", T::note, nullptr, memo("Notes"), true, nullptr, nullptr,
         nullptr, nullptr},
        {"memo: the default gives way to the remote", T::note, nullptr, memo("Notes"), true, memo("theirs"), nullptr,
         memo("theirs"), nullptr},
        {"memo: only the remote changed", T::note, memo("a"), memo("a"), false, memo("b"), nullptr, memo("b"),
         nullptr},
        {"memo: only the device changed", T::note, memo("a"), memo("b"), false, memo("a"), memo("b"), nullptr,
         nullptr},
        {"memo: no local value installs the remote", T::note, nullptr, nullptr, false, memo("b"), nullptr,
         memo("b"), nullptr},

        {"templates without a base: the remote's, then the device's own", T::templates, nullptr,
         parsed(R"({"templates":[{"id":"a","title":"mine"},{"id":"c","title":"only here"}]})"), false,
         parsed(R"({"templates":[{"id":"A","title":"theirs"},{"id":"b"}]})"),
         parsed(R"({"templates":[{"id":"A","title":"theirs"},{"id":"B"},{"id":"C","title":"only here"}]})"),
         parsed(R"({"templates":[{"id":"A","title":"theirs"},{"id":"B"},{"id":"C","title":"only here"}]})"),
         nullptr},
        {"templates without a base and nothing of its own: the remote", T::templates, nullptr,
         parsed(R"({"templates":[{"id":"a","title":"mine"}]})"), false,
         parsed(R"({"templates":[{"id":"A","title":"theirs"}]})"), nullptr,
         parsed(R"({"templates":[{"id":"A","title":"theirs"}]})"), nullptr},
        {"templates with a base: the service wins, the device's is archived", T::templates,
         parsed(R"({"templates":[{"id":"A","title":"old"}]})"), parsed(R"({"templates":[{"id":"a","title":"mine"}]})"),
         false, parsed(R"({"templates":[{"id":"A","title":"theirs"}]})"), nullptr,
         parsed(R"({"templates":[{"id":"A","title":"theirs"}]})"),
         parsed(R"({"templates":[{"id":"A","title":"mine"}]})")},
        {"templates: the untouched defaults never upload", T::templates, nullptr,
         parsed(R"({"templates":[{"id":"d1"}]})"), true, nullptr, nullptr, nullptr, nullptr},
        {"templates: a custom colour keeps the base's hex; the remote's hex is installed", T::templates,
         parsed(R"({"templates":[{"id":"a","customColorId":"c1","colorHex":"#111111"}]})"),
         parsed(R"({"templates":[{"id":"A","customColorId":"C1"}]})"), false,
         parsed(R"({"templates":[{"id":"a","customColorId":"c1","colorHex":"#111111"}]})"), nullptr,
         parsed(R"({"templates":[{"id":"A","customColorId":"C1","colorHex":"#111111"}]})"), nullptr},

        {"colour settings changed on both sides", T::dateColorSettings,
         parsed(R"({"names":{},"order":[],"opacity":null})"), parsed(R"({"names":{"red":"Mine"},"order":[]})"), false,
         parsed(R"({"names":{"red":"Theirs"},"order":[],"opacity":0.5})"), nullptr,
         parsed(R"({"names":{"red":"Theirs"},"order":[],"opacity":0.5})"),
         parsed(R"({"names":{"red":"Mine"},"order":[],"opacity":null})")},
        {"colour settings: a missing opacity is a null one", T::dateColorSettings, nullptr,
         parsed(R"({"names":{},"order":[]})"), false, parsed(R"({"names":{},"order":[],"opacity":null})"), nullptr,
         nullptr, nullptr},
        {"colour settings: 1 is 1.0 and key order is free", T::dateColorSettings, nullptr,
         parsed(R"({"names":{"a":"x","b":"y"},"order":["a"],"opacity":1})"), false,
         parsed(R"({"opacity":1.0,"order":["a"],"names":{"b":"y","a":"x"}})"), nullptr, nullptr, nullptr},
        {"colour settings: the default palette never uploads", T::dateColorSettings, nullptr,
         parsed(R"({"names":{},"order":[],"opacity":null})"), true, nullptr, nullptr, nullptr, nullptr},

        {"month: different days changed on each side are all kept", T::dateColorMonth,
         parsed(R"({"days":{"01":"red"}})"), parsed(R"({"days":{"01":"red","02":"blue"}})"), false,
         parsed(R"({"days":{"01":"red","03":"green"}})"), parsed(R"({"days":{"01":"red","03":"green","02":"blue"}})"),
         parsed(R"({"days":{"01":"red","03":"green","02":"blue"}})"), nullptr},
        {"month: a day changed on both sides keeps the service's and archives the month", T::dateColorMonth,
         parsed(R"({"days":{"01":"red"}})"), parsed(R"({"days":{"01":"blue","02":"blue"}})"), false,
         parsed(R"({"days":{"01":"green","03":"green"}})"), parsed(R"({"days":{"01":"green","03":"green","02":"blue"}})"),
         parsed(R"({"days":{"01":"green","03":"green","02":"blue"}})"),
         parsed(R"({"days":{"01":"blue","02":"blue"}})")},
        {"month: the same day changed alike is no conflict", T::dateColorMonth, parsed(R"({"days":{"01":"red"}})"),
         parsed(R"({"days":{"01":"blue"}})"), false, parsed(R"({"days":{"01":"blue"}})"), nullptr, nullptr, nullptr},
        {"month: a day cleared on the device is removed", T::dateColorMonth,
         parsed(R"({"days":{"01":"red","02":"red"}})"), parsed(R"({"days":{"02":"red"}})"), false,
         parsed(R"({"days":{"01":"red","02":"red"}})"), parsed(R"({"days":{"02":"red"}})"), nullptr, nullptr},
        {"month: the whole month cleared on the device uploads no days", T::dateColorMonth,
         parsed(R"({"days":{"01":"red"}})"), nullptr, false, parsed(R"({"days":{"01":"red"}})"),
         parsed(R"({"days":{}})"), nullptr, nullptr},
        {"month: without a remote the device's days go up", T::dateColorMonth, nullptr,
         parsed(R"({"days":{"05":"teal"}})"), false, nullptr, parsed(R"({"days":{"05":"teal"}})"), nullptr, nullptr},
        {"month: without a remote and without days nothing happens", T::dateColorMonth, nullptr,
         parsed(R"({"days":{}})"), false, nullptr, nullptr, nullptr, nullptr},
    };
}

TEST(PersonalDataMerge, PlansEachTypeFromBaseLocalAndRemote)
{
    for (const PlanCase &c : planCases()) {
        // The planner learns that the device has no value from a null pointer, and not from a
        // value with null data.
        std::optional<PersonalLocalValue> local;
        if (c.local)
            local = PersonalLocalValue{c.local, c.localIsDefault, {}};
        const PersonalMergePlan plan = planPersonalData(c.base, {QStringLiteral("MAIN"), c.type},
                                                        local ? &*local : nullptr, kMergeLabels, c.remote);
        // Comparing the shown forms keeps a failure readable even for the cases of 256,000 bytes.
        EXPECT_EQ(shown(plan.upload), shown(c.upload)) << c.name;
        EXPECT_EQ(shown(plan.install), shown(c.install)) << c.name;
        EXPECT_EQ(shown(plan.archive), shown(c.archive)) << c.name;
        EXPECT_EQ(plan.noteTooLarge, c.noteTooLarge) << c.name;
    }
}

TEST(PersonalDataMerge, ValuesOfTheWrongShapeAreTypeErrors)
{
    struct Case {
        PersonalDataType type;
        const char *local, *remote;
    };
    // Either side may be the malformed one: the first three rows and the fifth break the local
    // value, the fourth and sixth the remote one. The fault may sit deep, as in an id that is a
    // number or a day whose colour is one.
    const Case cases[] = {
        {PersonalDataType::templates, R"({"templates":{}})", R"({"templates":[]})"},
        {PersonalDataType::templates, R"({"templates":[1]})", R"({"templates":[]})"},
        {PersonalDataType::templates, R"({"templates":[{"id":7}]})", R"({"templates":[]})"},
        {PersonalDataType::note, R"({"text":"a"})", R"({"text":3})"},
        {PersonalDataType::dateColorMonth, R"({"days":{"01":1}})", R"({"days":{}})"},
        {PersonalDataType::dateColorMonth, R"({"days":{}})", R"({"days":[]})"},
    };
    for (const Case &c : cases) {
        const PersonalLocalValue local{parsed(c.local), false, {}};
        EXPECT_THROW(planPersonalData(parsed(R"({"text":"b"})"), {QStringLiteral("MAIN"), c.type}, &local,
                                      kMergeLabels, parsed(c.remote)),
                     TypeError)
            << c.local << " " << c.remote;
    }
}

TEST(PersonalDataMerge, JsonEqualityComparesNumbersByValueAndKeysInAnyOrder)
{
    struct Case {
        const char *a, *b;
        bool equal;
    };
    // The third row holds the largest unsigned 64-bit number and -1, which have the same bits once
    // converted to a signed type; they must not compare equal. Numbers equal neither booleans nor
    // null, and the order of an array counts while that of an object's keys does not.
    const Case cases[] = {
        {"1", "1.0", true},
        {"-3", "-3.0", true},
        {"18446744073709551615", "-1", false},
        {"1", "true", false},
        {"null", "0", false},
        {R"({"a":1,"b":[1,{"c":null}]})", R"({"b":[1.0,{"c":null}],"a":1})", true},
        {R"({"a":1})", R"({"a":1,"b":2})", false},
        {"[1,2]", "[2,1]", false},
        {R"("x")", R"("x")", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(personal_merge::jsonEquals(Json::parse(c.a), Json::parse(c.b)), c.equal) << c.a << " " << c.b;
    // Large objects in another order compare through an index.
    Json a = Json::object(), b = Json::object();
    // The second object gets its keys in the opposite order and its numbers as doubles, so neither
    // insertion order nor number type may matter.
    for (int i = 0; i < 100; ++i) {
        a[std::to_string(i)] = i;
        b[std::to_string(99 - i)] = double(99 - i);
    }
    EXPECT_TRUE(personal_merge::jsonEquals(a, b));
    // One wrong value among a hundred has to be enough.
    b["50"] = 51;
    EXPECT_FALSE(personal_merge::jsonEquals(a, b));
}

// Lines numbered as the diff takes them.
std::vector<qint32> numbered(std::initializer_list<int> values) { return std::vector<qint32>(values); }

// Each part is built to stay within the other bounds, so that the result depends on the one being
// tried. A result without matches means that the diff gave up, which is not the same as finding no
// common line.
TEST(PersonalLineDiff, GivesUpAtEachOfItsBounds)
{
    // A reversed list keeps the same lines (no lower bound) but needs an edit
    // per line and side: 400 lines stay within 500 edits on a side, 600 do not.
    for (const auto &[count, gives] : {std::pair{400, false}, std::pair{600, true}}) {
        std::vector<qint32> a, b;
        for (int i = 0; i < count; ++i) {
            a.push_back(i);
            // Inserting at the front makes b the reverse of a.
            b.insert(b.begin(), i);
        }
        // The last argument is the number of different line numbers, which run from 0: here count,
        // below 1 + extra and 801.
        const LineDiff::Result result = LineDiff::run(a, b, count);
        EXPECT_EQ(!result.matches, gives) << count;
        // Only one line of a reversed list can keep its place in the order, so 400 lines leave 399
        // to delete and 399 to insert, and exactly one match.
        if (result.matches)
            EXPECT_EQ(std::count_if(result.matches->begin(), result.matches->end(), [](qint32 m) { return m >= 0; }), 1);
    }

    // The lower bound is taken once, of the first box after trimming: 1000
    // lines only on one side still diff, 1001 do not; common ends are free.
    for (const auto &[extra, gives] : {std::pair{1000, false}, std::pair{1001, true}}) {
        std::vector<qint32> a(3000, 0), b(3000, 0);
        // The new lines go in after the first 1500 zeros. Trimming takes 1500 equal lines from
        // each end, which uses up all of a and leaves only the extra lines of b.
        for (int i = 0; i < extra; ++i)
            b.insert(b.begin() + 1500, 1 + i);
        const LineDiff::Result result = LineDiff::run(a, b, 1 + extra);
        EXPECT_EQ(!result.matches, gives) << extra;
        // Trimmed lines do not count as comparisons, and with one side empty nothing is left to
        // compare, whether the diff goes on or gives up.
        EXPECT_EQ(result.comparisons, 0) << extra;
    }

    // Long runs of equal lines between unequal ones make the comparisons the
    // bound: 4,000,000 equal pairs followed, counted over every box.
    std::vector<qint32> a, b;
    // Each block has 4000 equal lines, with the unequal one after them in a and before them in b,
    // so neither end can be trimmed. The 400 unequal lines on each side make 800, below the 1000
    // of the lower bound, and 400 edits a side stay below 500. That leaves the comparisons as the
    // bound that is met.
    for (int block = 0; block < 400; ++block) {
        a.insert(a.end(), 4000, 0);
        a.push_back(1 + block);
        b.push_back(401 + block);
        b.insert(b.end(), 4000, 0);
    }
    const LineDiff::Result heavy = LineDiff::run(a, b, 801);
    EXPECT_FALSE(heavy.matches);
    // The count stops at the first comparison over the limit, which shows that the diff ended
    // there and did not run on to the end.
    EXPECT_EQ(heavy.comparisons, LineDiff::maxComparisons + 1);
}

TEST(PersonalLineDiff, MatchesFollowALongestCommonSubsequence)
{
    // The expected matches have one entry for each line of a: its index in b, or -1 if it has no
    // partner.
    struct Case {
        std::vector<qint32> a, b;
        std::vector<qint32> matches;
    };
    const Case cases[] = {
        {numbered({0, 1, 2}), numbered({0, 1, 2}), numbered({0, 1, 2})},
        {numbered({0, 1, 2}), numbered({}), numbered({-1, -1, -1})},
        {numbered({0, 1, 2, 3}), numbered({0, 2, 3}), numbered({0, -1, 1, 2})},
        {numbered({4, 0, 1, 2}), numbered({0, 1, 5, 2}), numbered({-1, 0, 1, 3})},
        {numbered({0, 1}), numbered({1, 0}), numbered({-1, 0})},
    };
    for (const Case &c : cases) {
        const LineDiff::Result result = LineDiff::run(c.a, c.b, 6);
        // Stops here if the diff gave up, as the next line dereferences the matches.
        ASSERT_TRUE(result.matches);
        EXPECT_EQ(*result.matches, c.matches);
    }
}

// Random edits of a base of distinct lines: a line replaced, removed or
// inserted here and there, each side on its own.
std::vector<std::string> editedLines(const std::vector<std::string> &base, QRandomGenerator &random, int side)
{
    std::vector<std::string> out;
    int fresh = 0;
    for (const std::string &line : base) {
        // One roll for each base line: 0 to 3 drops it, 4 to 7 replaces it, 8 to 10 puts a new
        // line before it, and from 11 on it is kept as it is. About one line in nine is touched,
        // which leaves room for clean merges.
        const int roll = random.bounded(100);
        // The side, a running number and the base line make the mark unique, so a new line never
        // equals a base line or one from the other side by chance.
        const std::string mark = "s" + std::to_string(side) + "-" + std::to_string(fresh++) + "-" + line;
        if (roll < 4)
            continue;
        if (roll < 8) {
            out.push_back(mark);
            continue;
        }
        if (roll < 11)
            out.push_back(mark + "+");
        out.push_back(line);
    }
    return out;
}

// Leaves out a final newline, which the merge would take for one more, empty line.
std::string joinedLines(const std::vector<std::string> &lines)
{
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i)
        out += (i ? "\n" : "") + lines[i];
    return out;
}

// Ends the file with a newline, so that diff3 sees a complete last line. An assertion that fails
// here leaves only this helper, not the test that called it.
void writeLines(const QString &path, const std::string &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(text + "\n"));
}

TEST(PersonalNoteTextMerge, CleanMergesOfRandomTextsAgreeWithDiff3)
{
    const QDir folder(testing_support::tempDir());
    // A fixed seed gives the same texts on every run, so a round named in a failure can be
    // repeated.
    QRandomGenerator random(9301);
    const PersonalNoteTextMerge merge(kMergeLabels);
    int clean = 0;
    for (int round = 0; round < 120; ++round) {
        std::vector<std::string> base;
        // Between 5 and 64 lines.
        const int count = 5 + random.bounded(60);
        for (int i = 0; i < count; ++i)
            base.push_back("line " + std::to_string(round) + "." + std::to_string(i));
        const std::string b = joinedLines(base);
        const std::string l = joinedLines(editedLines(base, random, 1));
        const std::string r = joinedLines(editedLines(base, random, 2));
        writeLines(folder.filePath(QStringLiteral("base")), b);
        writeLines(folder.filePath(QStringLiteral("local")), l);
        writeLines(folder.filePath(QStringLiteral("remote")), r);
        QProcess diff3;
        // diff3 takes the local file, the base and the remote file in this order; with -m it
        // prints the merged text.
        diff3.start(QStringLiteral("diff3"), {QStringLiteral("-m"), folder.filePath(QStringLiteral("local")),
                                              folder.filePath(QStringLiteral("base")),
                                              folder.filePath(QStringLiteral("remote"))});
        // Fails as well when diff3 cannot be started, so a machine without it does not pass this
        // test unnoticed.
        ASSERT_TRUE(diff3.waitForFinished(10000));
        const std::string expected = diff3.readAllStandardOutput().toStdString();
        const std::string_view baseView = b;
        const std::string merged = merge.mergeUtf8(&baseView, l, r);
        // diff3 exits with 0 for a clean merge, 1 for conflicts and 2 for trouble. Rounds with
        // conflicts are left out of the comparison, while trouble fails the test.
        if (diff3.exitCode() != 0) {
            ASSERT_EQ(diff3.exitCode(), 1) << diff3.readAllStandardError().toStdString();
            continue;
        }
        ++clean;
        // The newline makes up for the one that writeLines added to the files, which diff3 prints
        // again.
        EXPECT_EQ(merged + "\n", expected) << "round " << round;
    }
    // Enough clean merges to mean something.
    EXPECT_GE(clean, 30);
}

// The first two calls have one side equal to the base, so the other side is the answer; in the
// third both sides are alike and no base is needed. The last merges "Café" from the local text
// with "fin" from the remote one, which takes the place of the empty line after the base's final
// newline.
TEST(PersonalNoteTextMerge, QuickAnswersAndQtTexts)
{
    const PersonalNoteTextMerge merge(kMergeLabels);
    EXPECT_EQ(merge.merge(QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("b")), "b");
    EXPECT_EQ(merge.merge(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")), "b");
    EXPECT_EQ(merge.merge(std::nullopt, QStringLiteral("same"), QStringLiteral("same")), "same");
    // A final newline is a last, empty line; non-ASCII text survives the trip.
    EXPECT_EQ(merge.merge(QStringLiteral("café\nthé\n"), QStringLiteral("Café\nthé\n"), QStringLiteral("café\nthé\nfin")),
              QStringLiteral("Café\nthé\nfin"));
}

} // namespace

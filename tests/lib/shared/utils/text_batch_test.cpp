/*
 * Checks that TextBatch collects texts and hands them out as separate QStrings. Texts go in with
 * add, may be looked at or dropped by index, and leave through take, which empties the batch for
 * its next use.
 */
#include "shared/utils/text_batch.h"

#include <gtest/gtest.h>

namespace {

std::vector<QString> made(const std::vector<QString> &parts)
{
    TextBatch batch;
    for (const QString &p : parts)
        batch.add(p);
    std::vector<QString> out;
    batch.take(out);
    EXPECT_TRUE(batch.isEmpty());
    return out;
}

TEST(TextBatch, HandsOutTheTextsInOrderEachTerminated)
{
    const std::vector<QString> cases[] = {
        {QStringLiteral("2025-03-01T00:00:00.000Z"), QString(), QStringLiteral("E1/20250301T090000/Asia/Tokyo")},
        {QString(), QString()},
        {QStringLiteral("x")},
        {QString()},
        {QStringLiteral("日本"), QStringLiteral("\U0001F600"), QStringLiteral("a")},
    };
    for (const auto &parts : cases) {
        const std::vector<QString> out = made(parts);
        ASSERT_EQ(out.size(), parts.size());
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(out[i], parts[i]) << i;
            // Reads one unit past the text on purpose, so a missing terminator between neighbours
            // shows up here.
            EXPECT_EQ(out[i].utf16()[out[i].size()], u'\0') << i; // readers of utf16() stop there
        }
    }
}

TEST(TextBatch, EachTextChangesAndLivesOnItsOwn)
{
    std::vector<QString> out = made({QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")});
    QString first = out[0];
    first.append(QStringLiteral("!!!!!!!!!!"));
    // Growing and writing the copy must not reach out[0] or the text beside it.
    first[0] = u'F';
    EXPECT_EQ(first, QStringLiteral("First!!!!!!!!!!"));
    EXPECT_EQ(out[0], QStringLiteral("first"));
    EXPECT_EQ(out[1], QStringLiteral("second"));

    // The last one standing owns the buffer and may grow over its old neighbours.
    QString last = out[2];
    // Drops the other strings while last still refers to its text, which must stay readable.
    out.clear();
    last.append(QString(200, u'z'));
    last.prepend(QStringLiteral(">"));
    EXPECT_EQ(last, QStringLiteral(">third") + QString(200, u'z'));
}

TEST(TextBatch, PeeksAndDropsWhatIsNotKept)
{
    TextBatch batch;
    batch.add(QStringLiteral("kept"));
    // This add takes a length and returns room for that many UTF-16 units, which the caller fills.
    char16_t *p = batch.add(3);
    std::copy_n(u"abc", 3, p);
    EXPECT_EQ(batch.peek(1), QStringLiteral("abc"));
    EXPECT_EQ(batch.peek(0), QStringLiteral("kept"));
    // Keeps the first text and drops "abc", so "then" becomes the second.
    batch.truncate(1);
    batch.add(QStringLiteral("then"));
    // take appends: the entry already in the vector stays in front.
    std::vector<QString> out{QStringLiteral("before")};
    batch.take(out);
    EXPECT_EQ(out, (std::vector<QString>{QStringLiteral("before"), QStringLiteral("kept"), QStringLiteral("then")}));

    batch.add(QStringLiteral("again")); // the batch is reused after take
    batch.clear();
    batch.take(out);
    // The cleared batch had nothing to give, so the three earlier entries remain.
    EXPECT_EQ(out.size(), 3u);
}

} // namespace

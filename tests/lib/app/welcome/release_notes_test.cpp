/*
 * Pins down how ReleaseNotes::parse() cuts a text into heading, intro, numbered items and closing.
 * The first test compares the four parts for whole texts; the second varies a single character
 * around the number and looks whether the line still counts as an item. A text without a numbered
 * line comes back whole as one item, and both tests use that as the sign that nothing matched.
 */
#include "app/welcome/release_notes.h"

#include <gtest/gtest.h>

TEST(ReleaseNotesTest, SplitsPreambleItemsAndClosing)
{
    // The last line before the first number is the heading and what stands above it the intro. An
    // unnumbered line directly after an item joins it, indent included, while a blank line ends
    // the items and begins the closing.
    const struct {
        const char *name;
        QString text;
        std::optional<QString> heading;
        QString intro;
        QStringList items;
        QString closing;
    } cases[] = {
        {"heading, two items, continuation, closing",
         QStringLiteral("What's new\n1. Faster start\n2) Week view\n   with numbers\n\nThanks!"),
         QStringLiteral("What's new"), QString(),
         {QStringLiteral("Faster start"), QStringLiteral("Week view\n   with numbers")}, QStringLiteral("Thanks!")},
        {"no numbered line: one item of the whole text", QStringLiteral("Just a note\nand more"), std::nullopt,
         QString(), {QStringLiteral("Just a note\nand more")}, QString()},
        {"two preamble lines: intro and heading", QStringLiteral("Hello\n\nHeading\n1. One"),
         QStringLiteral("Heading"), QStringLiteral("Hello"), {QStringLiteral("One")}, QString()},
        {"ideographic comma and fullwidth full stop count",
         QStringLiteral("1\u3001\u65B0\u6A5F\u80FD\n2\uFF0E\u6539\u5584"), std::nullopt, QString(),
         {QStringLiteral("\u65B0\u6A5F\u80FD"), QStringLiteral("\u6539\u5584")}, QString()},
        {"fullwidth digits are not numbers", QStringLiteral("\uFF11. item"), std::nullopt, QString(),
         {QStringLiteral("\uFF11. item")}, QString()},
        {"closing spans the rest, trimmed", QStringLiteral("1. A\n\n  See you\nsoon  \n"), std::nullopt, QString(),
         {QStringLiteral("A")}, QStringLiteral("See you\nsoon")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ReleaseNotes notes = ReleaseNotes::parse(c.text);
        EXPECT_EQ(notes.heading, c.heading);
        EXPECT_EQ(notes.intro, c.intro);
        EXPECT_EQ(notes.items, c.items);
        EXPECT_EQ(notes.closing, c.closing);
    }
}

// The number prefix's white space, before the number and after its mark: the
// characters "\s" stands for (Unicode's space separators and line ends, tab,
// vertical tab, form feed, U+FEFF), and nothing else.
TEST(ReleaseNotesTest, WhiteSpaceAroundTheNumber)
{
    const struct {
        char16_t space;
        bool counts;
    } cases[] = {
        {u' ', true},     {u'\t', true},    {u'\v', true},    {u'\f', true},    {u'\r', true},
        {u'\u00A0', true}, {u'\u1680', true}, {u'\u2000', true}, {u'\u2005', true}, {u'\u200A', true},
        {u'\u2028', true}, {u'\u2029', true}, {u'\u202F', true}, {u'\u205F', true}, {u'\u3000', true},
        {u'\uFEFF', true},
        {u'\u0085', false}, {u'\u180E', false}, {u'\u200B', false}, {u'\u2060', false}, {u'\u3164', false},
    };
    for (const auto &c : cases) {
        const QString s(QChar{c.space});
        // Names the row by its code point in at least four hex digits: 0x85 reads "U+0085".
        SCOPED_TRACE(QStringLiteral("U+%1").arg(uint(c.space), 4, 16, QLatin1Char('0')).toStdString());
        // The character stands twice before the number and once after its mark, so a row that
        // counts must be accepted in both places.
        const QString text = QStringLiteral("Heading\n") + s + s + QStringLiteral("1.") + s + QStringLiteral("item");
        const ReleaseNotes notes = ReleaseNotes::parse(text);
        if (c.counts) {
            EXPECT_EQ(notes.heading, QStringLiteral("Heading"));
            EXPECT_EQ(notes.items, QStringList{QStringLiteral("item")});
        } else {
            // Without a numbered line the "Heading" line is part of the single item, so no heading
            // is left over.
            EXPECT_EQ(notes.heading, std::nullopt);
            EXPECT_EQ(notes.items, QStringList{text});
        }
    }
}

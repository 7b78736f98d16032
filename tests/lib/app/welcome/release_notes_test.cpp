#include "app/welcome/release_notes.h"

#include <gtest/gtest.h>

TEST(ReleaseNotesTest, SplitsPreambleItemsAndClosing)
{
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

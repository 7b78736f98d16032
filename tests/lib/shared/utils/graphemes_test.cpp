/*
 * Checks graphemeLengths against the Unicode break test file and against a few hand-made texts.
 * The file lists boundaries, so graphemeBoundaries turns lengths into running offsets before the
 * two are compared.
 */
#include "shared/utils/graphemes.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// The boundaries (UTF-16 offsets after the first) that the lengths make.
QList<int> graphemeBoundaries(const QString &text)
{
    QList<int> out;
    // Lengths {2, 1} become the offsets {2, 3}, so the last entry is the size of the text.
    int at = 0;
    for (int length : graphemeLengths(text))
        out.append(at += length);
    return out;
}

// Every case of the Unicode Character Database's test of grapheme cluster
// boundaries (Debian's unicode-data): "÷ 0061 × 0308 ÷ 0062 ÷ # comment".
TEST(Graphemes, EveryBoundaryOfTheUnicodeGraphemeBreakTest)
{
    QFile file(QStringLiteral("/usr/share/unicode/auxiliary/GraphemeBreakTest.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << "the unicode-data package is missing";
    int cases = 0;
    int failures = 0;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine());
        const QString body = line.section(QLatin1Char('#'), 0, 0).trimmed();
        if (body.isEmpty())
            continue;
        QString text;
        QList<int> expected;
        for (const QString &token : body.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (token == QStringLiteral("÷")) {
                // The leading ÷ stands before any text and is skipped. For the sample line above,
                // the later marks record 2 and 3, because size() counts UTF-16 units.
                if (!text.isEmpty())
                    expected.append(int(text.size()));
            } else if (token != QStringLiteral("×")) {
                bool ok = false;
                const char32_t cp = token.toUInt(&ok, 16);
                ASSERT_TRUE(ok) << line.toStdString();
                text += QString::fromUcs4(&cp, 1);
            }
        }
        ++cases;
        const QList<int> actual = graphemeBoundaries(text);
        // The order matters: failures goes up on each mismatch, but only the first 20 are printed.
        if (actual != expected && ++failures <= 20) {
            QStringList a, e;
            for (int v : actual)
                a << QString::number(v);
            for (int v : expected)
                e << QString::number(v);
            ADD_FAILURE() << line.trimmed().toStdString() << "\n  boundaries " << a.join(u' ').toStdString()
                          << ", expected " << e.join(u' ').toStdString();
        }
    }
    // With no cases read, the failure count would be 0 and the test would pass without checking
    // anything.
    EXPECT_GT(cases, 500) << "the file was not read whole";
    EXPECT_EQ(failures, 0);
}

TEST(Graphemes, LengthsCountUtf16Units)
{
    // Lengths are in UTF-16 units, not code points: the family is three emoji of 2 units and two
    // joiners of 1, 2 + 1 + 2 + 1 + 2 = 8.
    const struct {
        const char *name;
        QString text;
        QList<int> lengths;
    } cases[] = {
        {"empty", QString(), {}},
        {"letters", QStringLiteral("ab"), {1, 1}},
        {"a combining accent", QStringLiteral("e\u0301x"), {2, 1}},
        {"an emoji of two units", QStringLiteral("\U0001F600a"), {2, 1}},
        {"a family joined by zero-width joiners", QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467!"), {8, 1}},
        {"a flag of two regional indicators", QStringLiteral("\U0001F1EF\U0001F1F5"), {4}},
        {"carriage return and line feed", QStringLiteral("\r\nx"), {2, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(graphemeLengths(c.text), c.lengths);
    }
}

} // namespace

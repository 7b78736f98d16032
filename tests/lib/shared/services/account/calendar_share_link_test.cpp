/*
 * Checks which texts CalendarShareLink::parse accepts and what id and token it returns. A fixed
 * table covers web and app-scheme links one rule at a time, and a second test covers skipped
 * candidates and the size limit. The third builds random fragments, sends them all to one Python
 * process, and compares its answers line by line with those of parse. The tests share one id, one
 * token and a list of two accepted hosts, so a case differs from a good link only in the part that
 * it spells out.
 */
#include "shared/services/account/calendar_share_link.h"

#include <QProcess>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

const QString kId = QStringLiteral("3f2c8a1e-5b7d-4c9a-8e21-0a1b2c3d4e5f");
// Exactly 43 characters from A-Z, a-z, 0-9, underscore and hyphen. The tables cut it to 42 to get
// a refused token, so a change of length here would break those cases.
const QString kToken = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123_-4");
const QStringList kHosts = {QStringLiteral("share.mirvo.app"), QStringLiteral("share.mirvo.cn")};

QString web(const QString &rest) { return QStringLiteral("https://share.mirvo.app/calendar/share/") + rest; }

} // namespace

TEST(CalendarShareLinkTest, FindsTheFirstAcceptableLinkInAnyText)
{
    // Punctuation matters: a closing angle bracket ends the link, but a full stop or comma stays
    // part of it and makes the token invalid. A port is accepted only as 443 in these cases, and
    // an app key needs 2 to 16 characters with no digit first. The app scheme takes its parameters
    // in any order and may omit the host, but a host that is given must be in the list.
    const struct {
        const char *name;
        QString text;
        bool found;
    } cases[] = {
        {"web form with app key", web("velmora/" + kId + "#token=" + kToken), true},
        {"web form without app key", web(kId + "#token=" + kToken), true},
        {"inside a message", "Join: " + web("velmora/" + kId + "#token=" + kToken) + " thanks", true},
        {"in angle brackets", "<" + web(kId + "#token=" + kToken) + ">", true},
        {"other region's host", "https://share.mirvo.cn/calendar/share/dunrika/" + kId + "#token=" + kToken, true},
        {"scheme in upper case", "HTTPS://share.mirvo.app/calendar/share/" + kId + "#token=" + kToken, true},
        {"token repeated: the last counts", web(kId + "#token=short&token=" + kToken), true},
        {"app scheme", "mirvocalendar://share-invitation?token=" + kToken + "&id=" + kId + "&app=velmora", true},
        {"app scheme with a share host", "mirvocalendar://share-invitation?id=" + kId + "&token=" + kToken +
                                             "&host=share.mirvo.cn", true},
        {"foreign host", "https://evil.example/calendar/share/" + kId + "#token=" + kToken, false},
        {"explicit port", "https://share.mirvo.app:8443/calendar/share/" + kId + "#token=" + kToken, false},
        {"user info", "https://me@share.mirvo.app/calendar/share/" + kId + "#token=" + kToken, false},
        {"plain http", "http://share.mirvo.app/calendar/share/" + kId + "#token=" + kToken, false},
        {"wrong path", "https://share.mirvo.app/calendar/shared/" + kId + "#token=" + kToken, false},
        {"five segments", web("a/b/" + kId + "#token=" + kToken), false},
        {"token in the query only", web(kId + "?token=" + kToken), false},
        {"token of 42", web(kId + "#token=" + kToken.left(42)), false},
        {"not version 4", web("3f2c8a1e-5b7d-3c9a-8e21-0a1b2c3d4e5f#token=" + kToken), false},
        {"bad app key", web("Velmora/" + kId + "#token=" + kToken), false},
        {"app scheme, foreign host", "mirvocalendar://share-invitation?id=" + kId + "&token=" + kToken +
                                         "&host=evil.example", false},
        {"app scheme, other host part", "mirvocalendar://open?id=" + kId + "&token=" + kToken, false},
        {"bad escape in the fragment", web(kId + "#x=%FF&token=" + kToken), false},
        {"no link", QStringLiteral("see you tomorrow"), false},
        {"second link valid after an invalid one", web(kId + "#token=" + kToken.left(42)) + " " + web(kId + "#token=" + kToken), true},
        {"full stop after the link", web(kId + "#token=" + kToken) + ".", false},
        {"comma after the link", web(kId + "#token=" + kToken) + ", see you", false},
        {"explicit default port", "https://share.mirvo.app:443/calendar/share/" + kId + "#token=" + kToken, true},
        {"capital C", "https://share.mirvo.app/Calendar/share/" + kId + "#token=" + kToken, false},
        {"app key with a digit first", web("1velmora/" + kId + "#token=" + kToken), false},
        {"app key of 17", web("abcdefghijklmnopq/" + kId + "#token=" + kToken), false},
        {"app key of 16", web("abcdefghijklmnop/" + kId + "#token=" + kToken), true},
        {"two-letter app key", web("ab/" + kId + "#token=" + kToken), true},
        {"one-letter app key", web("a/" + kId + "#token=" + kToken), false},
        {"lower-case id", web(kId.toLower() + "#token=" + kToken), true},
        {"version-1 id", web("3f2c8a1e-5b7d-1c9a-8e21-0a1b2c3d4e5f#token=" + kToken), false},
        {"escaped token", web(kId + "#token=" + QString(kToken).replace(QLatin1Char('a'), QStringLiteral("%61"))), true},
        {"app scheme without an id", "mirvocalendar://share-invitation?token=" + kToken, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto link = CalendarShareLink::parse(c.text, kHosts);
        // An ASSERT here ends the whole test at the first mismatch, so later rows are not run; the
        // trace tells which row failed.
        ASSERT_EQ(link.has_value(), c.found);
        if (link) {
            // The id is written in lower case in the links and comes back in upper case, so
            // callers can compare ids in one form.
            EXPECT_EQ(link->invitationId(), kId.toUpper());
            EXPECT_EQ(link->token(), kToken);
        }
    }
}

TEST(CalendarShareLinkTest, SkipsBadCandidatesAndLimitsTheTextSize)
{
    const QString good = web(kId + "#token=" + kToken);
    const auto link = CalendarShareLink::parse("https://evil.example/x " + good, kHosts);
    ASSERT_TRUE(link);

    // The good link has 125 characters, so the filler is 32768 - 125 - 1 = 32642 letters, and with
    // the space the text is exactly 32768 bytes of ASCII. The space keeps the filler from running
    // into the link's scheme.
    QString padded = QString(32768 - good.size() - 1, QLatin1Char('a')) + QLatin1Char(' ') + good;
    EXPECT_TRUE(CalendarShareLink::parse(padded, kHosts)) << "32768 bytes are accepted";
    padded.prepend(QStringLiteral("é")); // two bytes in UTF-8
    EXPECT_FALSE(CalendarShareLink::parse(padded, kHosts));
}

// The fragment's form decoding agrees with Python's urllib.parse on random links.
// Python keeps a broken escape ("%4&") as it stands; here it is a decoding error
// that skips the candidate, so the script counts it as one too.
TEST(CalendarShareLinkTest, FragmentDecodingAgreesWithPython)
{
    // A fixed seed repeats the same random sequence on each run, so a failing fragment can be
    // reproduced.
    QRandomGenerator random(9517);
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-");
    // In the pattern the first percent sign is literal and %1 is the placeholder, so J (0x4A)
    // becomes %4a, or %4A when the random bit is set. Both spellings must decode alike.
    const auto escape = [&](QChar c) {
        const QString hex = QStringLiteral("%%1").arg(int(c.unicode()), 2, 16, QLatin1Char('0'));
        return random.bounded(2) ? hex.toUpper() : hex;
    };
    QStringList fragments;
    for (int i = 0; i < 400; ++i) {
        QString token;
        // Lengths run from 41 to 44 decoded characters, and only 43 is valid, so about a quarter
        // of the tokens can be found. An escaped character still counts as one, although it takes
        // three in the fragment.
        const int length = 41 + int(random.bounded(4));
        for (int k = 0; k < length; ++k) {
            const QChar c = alphabet.at(int(random.bounded(alphabet.size())));
            token += random.bounded(5) == 0 ? escape(c) : QString(c);
        }
        QStringList pairs;
        // This short token comes before the full one and must lose to it, because the last token
        // counts. The cut at 10 characters is made after escaping, so it can split an escape and
        // leave a broken one before the ampersand.
        if (random.bounded(3) == 0)
            pairs << QStringLiteral("token=") + token.left(10);
        pairs << QStringLiteral("token=") + token;
        // %74 is the letter t, so that entry is a token only once its key is decoded. %FF and the
        // cut-off sequence %E2%82 are not valid UTF-8 and must spoil the whole fragment, while
        // %C3%A9 is valid. The empty entry yields doubled, leading or trailing ampersands.
        const QStringList extras = {QStringLiteral("x=a+b"), QStringLiteral("y=%20"), QStringLiteral("z"),
                                    QStringLiteral("w=%FF"), QStringLiteral("v=%C3%A9"), QStringLiteral("%74oken=") + token,
                                    QStringLiteral("u=%E2%82"), QString()};
        const int extraCount = int(random.bounded(3));
        for (int k = 0; k < extraCount; ++k)
            pairs.insert(int(random.bounded(pairs.size() + 1)), extras.at(int(random.bounded(extras.size()))));
        fragments << pairs.join(QLatin1Char('&'));
    }
    QProcess python;
    // The script prints one line for each input line, a hyphen where no link is expected, so that
    // line i of the output belongs to fragment i.
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral(
        "import sys, re, urllib.parse\n"
        "for line in sys.stdin.read().split('\\n'):\n"
        "    if re.search(r'%(?![0-9A-Fa-f]{2})', line):\n"
        "        print('-'); continue\n"
        "    try:\n"
        "        pairs = urllib.parse.parse_qsl(line, keep_blank_values=True, errors='strict')\n"
        "    except UnicodeDecodeError:\n"
        "        print('-'); continue\n"
        "    tokens = [v for k, v in pairs if k == 'token']\n"
        "    t = tokens[-1] if tokens else ''\n"
        "    print(t if re.fullmatch(r'[A-Za-z0-9_-]{43}', t) else '-')\n")});
    ASSERT_TRUE(python.waitForStarted());
    python.write(fragments.join(QLatin1Char('\n')).toUtf8());
    // The script reads its input to the end before it prints anything. Without this close it would
    // keep waiting and the test would run into the 60-second limit.
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished(60000));
    const QStringList expected = QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'));
    // The output ends with a line break, so the split gives one empty entry more than there are
    // fragments. The check also keeps expected[i] in range if the script stops early.
    ASSERT_GE(expected.size(), fragments.size());
    int found = 0;
    for (int i = 0; i < fragments.size(); ++i) {
        const auto link = CalendarShareLink::parse(web(kId + "#" + fragments[i]), kHosts);
        SCOPED_TRACE(fragments[i].toStdString());
        EXPECT_EQ(link ? link->token() : QStringLiteral("-"), expected[i]);
        found += link ? 1 : 0;
    }
    // Agreement would prove little if nearly all fragments were refused or nearly all accepted.
    // With 400 fragments, both outcomes must occur more than 50 times.
    EXPECT_GT(found, 50);
    EXPECT_LT(found, fragments.size() - 50);
}

#include "shared/services/account/calendar_share_link.h"

#include <gtest/gtest.h>

namespace {

const QString kId = QStringLiteral("3f2c8a1e-5b7d-4c9a-8e21-0a1b2c3d4e5f");
const QString kToken = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123_-4");
const QStringList kHosts = {QStringLiteral("share.mirvo.app"), QStringLiteral("share.mirvo.cn")};

QString web(const QString &rest) { return QStringLiteral("https://share.mirvo.app/calendar/share/") + rest; }

} // namespace

TEST(CalendarShareLinkTest, FindsTheFirstAcceptableLinkInAnyText)
{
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
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto link = CalendarShareLink::parse(c.text, kHosts);
        ASSERT_EQ(link.has_value(), c.found);
        if (link) {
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

    QString padded = QString(32768 - good.size() - 1, QLatin1Char('a')) + QLatin1Char(' ') + good;
    EXPECT_TRUE(CalendarShareLink::parse(padded, kHosts)) << "32768 bytes are accepted";
    padded.prepend(QStringLiteral("é")); // two bytes in UTF-8
    EXPECT_FALSE(CalendarShareLink::parse(padded, kHosts));
}

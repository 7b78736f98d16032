/*
 * Checks the lines, icon and role texts of the banner that tells who shares an event and who
 * worked on it. Each test fills a summary, sometimes signs an account in, and has the fixture put
 * a fresh banner on the home page. The visible lines are then read back as one list, so a line
 * that should be hidden fails the comparison just like a wrong text. The last test saves pictures
 * of the main states in two languages.
 */
#include "shared/presentation/calendar/event/event_collaboration_banner.h"

#include "event_page_fixture.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/labels.h"

using event_page_testing::EventPageFixture;

namespace {

// Leaving out the name gives a person known only by id, which is how the tests reach the fallback
// texts.
CollaborationPerson bannerPerson(const char *id, std::optional<QString> name = std::nullopt)
{
    return CollaborationPerson{QString::fromLatin1(id), std::move(name)};
}

class CollaborationBannerTest : public EventPageFixture {
protected:
    // A banner on the home page, as the editor places it above a shared event.
    EventCollaborationBanner *show(const EventCollaborationSummary &summary, bool editable, bool deletable)
    {
        QWidget *home = nav->routes().first()->content();
        // A widget takes a new layout only while it has none, so the old one must go before the
        // column is made. Deleting a layout does not delete the widgets in it; the next line
        // removes the earlier banner, and pointers returned by earlier calls end there.
        delete home->layout();
        qDeleteAll(home->findChildren<EventCollaborationBanner *>(Qt::FindDirectChildrenOnly));
        auto *column = new QVBoxLayout(home);
        column->setContentsMargins(16, 16, 16, 16);
        auto *banner = new EventCollaborationBanner(summary, editable, deletable, home);
        column->addWidget(banner);
        column->addStretch(1);
        settle();
        return banner;
    }
    static QStringList linesOf(const EventCollaborationBanner *b)
    {
        QStringList lines;
        // Visibility is asked relative to the banner, so the answer does not depend on whether the
        // window itself is on screen. Hidden lines are skipped, and the rest keep their order from
        // top to bottom.
        for (const PlainLabel *line : {b->titleLine(), b->roleLine(), b->editorsLine(), b->completedLine()})
            if (line->isVisibleTo(b))
                lines << line->text();
        return lines;
    }
};

} // namespace

// The signed-in id is 7, so the creator reads as You although the summary names them Me. The
// owner's name is trimmed, and a person with neither a name nor the user's id becomes A member.
TEST_F(CollaborationBannerTest, GuestRolesOwnerNamesAndPeople)
{
    account.signIn(QVariant(7));
    EventCollaborationSummary guest;
    guest.sharedWithMe = true;
    guest.owner = bannerPerson("3", QStringLiteral("  Bea  "));
    guest.createdBy = bannerPerson("7", QStringLiteral("Me"));
    guest.updatedBy = bannerPerson("3", QStringLiteral("Bea"));
    guest.operatedBy = bannerPerson("9");
    // The right to edit decides first: without it the banner shows the view text and the lock,
    // even when deleting is allowed. The right to delete only widens the text of someone who may
    // edit.
    const struct {
        bool editable, deletable;
        const char *role;
        Glyph icon;
    } roles[] = {
        {true, true, "You can edit and delete events in this calendar", Glyph::people},
        {true, false, "You can edit this event", Glyph::people},
        {false, false, "You can view this event", Glyph::lock},
        {false, true, "You can view this event", Glyph::lock},
    };
    for (const auto &r : roles) {
        SCOPED_TRACE(r.role);
        const auto *banner = show(guest, r.editable, r.deletable);
        EXPECT_EQ(linesOf(banner), (QStringList{QStringLiteral("Shared by Bea"), QString::fromLatin1(r.role),
                                                QStringLiteral("Created by You · Edited by Bea"),
                                                QStringLiteral("Completed by A member")}));
        EXPECT_EQ(banner->icon()->glyph(), r.icon);
        EXPECT_EQ(banner->titleLine()->font().weight(), QFont::DemiBold);
    }

    // An owner without a name, people without names, and markup shown as it is.
    EventCollaborationSummary unnamed;
    // A name of spaces counts as no name, so the title falls back to the general text. No editor
    // or completer is set, so the third line has the creator alone and the fourth is hidden.
    unnamed.sharedWithMe = true;
    unnamed.owner = bannerPerson("3", QStringLiteral("   "));
    unnamed.createdBy = bannerPerson("4", QStringLiteral("<b>Cy</b>"));
    const auto *banner = show(unnamed, false, false);
    EXPECT_EQ(linesOf(banner), (QStringList{QStringLiteral("Shared with you"), QStringLiteral("You can view this event"),
                                            QStringLiteral("Created by <b>Cy</b>")}));
    // The label must not interpret markup, because names are typed by other people and have to
    // appear letter for letter.
    EXPECT_EQ(banner->editorsLine()->textFormat(), Qt::PlainText);
}

// An event the user shares out has a title with the number of people and no role line, even with
// both rights given. All three people carry id 7, so only the session changes what they are
// called.
TEST_F(CollaborationBannerTest, SharedOutCountsPeopleAndNamesTheUserOnlyWhenSignedIn)
{
    EventCollaborationSummary out;
    out.peopleCount = 3;
    out.owner = bannerPerson("7");
    out.updatedBy = bannerPerson("7", QStringLiteral("Me"));
    out.operatedBy = bannerPerson("7");
    // Without a session nobody is "you".
    EXPECT_EQ(linesOf(show(out, true, true)),
              (QStringList{QStringLiteral("Shared with 3 people"), QStringLiteral("Edited by Me"),
                           QStringLiteral("Completed by A member")}));
    // The session id is text here and a number in the test above; both must match the person's id
    // 7.
    account.signIn(QVariant(QStringLiteral("7")));
    EXPECT_EQ(linesOf(show(out, true, true)),
              (QStringList{QStringLiteral("Shared with 3 people"), QStringLiteral("Edited by You"),
                           QStringLiteral("Completed by You")}));
    // A session whose id is unreadable names nobody "you" either.
    account.signIn(QVariant(QStringLiteral("07")));
    // Only the completed line is checked, as this person has no name and so shows plainly whether
    // the id matched. Leading zeros are not dropped to make 07 equal to 7.
    EXPECT_EQ(show(out, true, true)->completedLine()->text(), QStringLiteral("Completed by A member"));
}

TEST_F(CollaborationBannerTest, Renders)
{
    account.signIn(QVariant(7));
    EventCollaborationSummary summary;
    summary.owner = bannerPerson("3", QStringLiteral("Bea Sato"));
    summary.createdBy = bannerPerson("3", QStringLiteral("Bea Sato"));
    summary.updatedBy = bannerPerson("7", QStringLiteral("Me"));
    summary.operatedBy = bannerPerson("12", QStringLiteral("Cy"));
    // The language is set before the banners are built. One summary serves all states, so the
    // shared-with-me flag is set again at the start of each pass, after the previous one has
    // cleared it.
    for (const char *code : {"en", "ja"}) {
        settings(Json{{"language", code}});
        const QString suffix = QLatin1Char('-') + QString::fromLatin1(code);
        summary.sharedWithMe = true;
        show(summary, true, true);
        saveRender(QStringLiteral("banner-calendar-editor") + suffix);
        show(summary, true, false);
        saveRender(QStringLiteral("banner-event-editor") + suffix);
        show(summary, false, false);
        saveRender(QStringLiteral("banner-viewer") + suffix);
        summary.sharedWithMe = false;
        summary.peopleCount = 3;
        show(summary, true, true);
        saveRender(QStringLiteral("banner-shared-out") + suffix);
    }
}

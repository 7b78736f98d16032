/*
 * Checks settings rows, the section heading and the empty state as real widgets: which parts they
 * build, which theme colours their text takes and which input they answer. Each test builds its
 * own TileWindow, whose root carries a theme made from a fixed seed, and puts the widgets under
 * that root. Expected colours are read from the same scheme, so a changed seed needs no new
 * numbers here.
 */
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/settings_tiles.h"
#include "support/test_support.h"

#include <QKeyEvent>
#include <QLayout>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A themed window to hold one piece of furniture.
struct TileWindow {
    TileWindow()
    {
        ui::ThemeData data = ui::Theme::fallback();
        data.theme.scheme = schemeFromSeed(0xFF3F6FD8u, Brightness::light, SchemeVariant::tonalSpot);
        theme = new ui::Theme(&root, data);
        root.resize(360, 400);
    }
    const ColorScheme &scheme() const { return theme->value().scheme(); }
    // Qt deletes child widgets with their parent, so the tests hold raw pointers and delete
    // nothing.
    QWidget root;
    ui::Theme *theme;
};

QColor textColorOf(const QWidget *w) { return w->palette().color(QPalette::WindowText); }

} // namespace

TEST(SettingsValueTile, TheChevronFollowsTheCallbackAndTapsOnlyTheEnabledFlag)
{
    // The callback alone decides the chevron, while a tap needs the enabled flag too: the second
    // row keeps its chevron but counts 0.
    const struct {
        const char *name;
        bool hasCallback;
        bool enabled;
        bool chevron;
        int taps;
    } rows[] = {
        {"enabled with a callback", true, true, true, 2},
        {"disabled with a callback: chevron, no taps", true, false, true, 0},
        {"no callback: no chevron", false, true, false, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TileWindow w;
        int taps = 0;
        SettingsValueTile::Config config{QStringLiteral("Week starts on"), QStringLiteral("Monday")};
        if (row.hasCallback)
            config.onTap = [&taps] { ++taps; };
        config.enabled = row.enabled;
        auto *tile = new SettingsValueTile(std::move(config), &w.root);
        tile->resize(360, 56);
        w.root.show();
        EXPECT_EQ(tile->chevron() != nullptr, row.chevron);
        // One click and one Space press each count once, which gives the 2 taps of the enabled
        // row.
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(100, 28));
        QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        // Sent straight to the tile, so the key arrives without the tile having focus.
        QCoreApplication::sendEvent(tile, &space);
        EXPECT_EQ(taps, row.taps);
        // The colour follows the enabled flag, not the callback: the third row cannot be tapped
        // yet keeps the full colour. A disabled value is onSurface at 38% opacity.
        const QColor expected = row.enabled ? ui::roleColor(w.scheme().onSurfaceVariant) : [&] {
            QColor c = ui::roleColor(w.scheme().onSurface);
            c.setAlphaF(0.38f);
            return c;
        }();
        EXPECT_EQ(textColorOf(tile->valueLabel()), expected);
    }
}

TEST(SettingsValueTile, AValueViewStandsInForTheTextWithItsStyle)
{
    TileWindow w;
    // Made without a parent; the tile adopts it, as the parentWidget check below confirms.
    auto *zone = new PlainLabel(QStringLiteral("Tokyo (GMT+9)"));
    auto *tile = new SettingsValueTile({QStringLiteral("Time zone"), QStringLiteral("ignored"), zone}, &w.root);
    EXPECT_EQ(tile->valueLabel(), nullptr);
    EXPECT_EQ(tile->valueView(), zone);
    EXPECT_EQ(zone->parentWidget(), tile);
    // The mask drops the vertical flags, so only the horizontal side is compared.
    EXPECT_EQ(zone->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(zone->font().pixelSize(), w.theme->value().font(ui::TextTheme::bodyMedium).pixelSize());
    EXPECT_EQ(textColorOf(zone), ui::roleColor(w.scheme().onSurfaceVariant));
    tile->setTileEnabled(false);
    // Checks only that the colour leaves the enabled role, not which one replaces it.
    EXPECT_NE(textColorOf(zone), ui::roleColor(w.scheme().onSurfaceVariant));
}

TEST(SectionLabelAndEmptyState, TakeTheirRolesAndLeaveOutWhatIsNotGiven)
{
    TileWindow w;
    auto *section = new SectionLabel(QStringLiteral("Calendars"), &w.root);
    EXPECT_EQ(section->layout()->contentsMargins(), QMargins(20, 24, 20, 8));
    EXPECT_EQ(textColorOf(section->label()), ui::roleColor(w.scheme().primary));

    auto *bare = new EmptyState(Glyph::calendar, QStringLiteral("No calendars"), {}, nullptr, &w.root);
    EXPECT_EQ(bare->messageLabel(), nullptr);
    EXPECT_EQ(bare->action(), nullptr);
    EXPECT_EQ(bare->badge()->size(), QSize(72, 72));

    auto *button = new FilledButton(QStringLiteral("Add"));
    auto *full = new EmptyState(Glyph::calendar, QStringLiteral("No calendars"), QStringLiteral("Add one to begin."),
                                button, &w.root);
    ASSERT_NE(full->messageLabel(), nullptr);
    EXPECT_EQ(textColorOf(full->messageLabel()), ui::roleColor(w.scheme().onSurfaceVariant));
    // Holds at any depth, so the button may sit in a nested container.
    EXPECT_TRUE(full->isAncestorOf(button));
    // Outside text stays plain.
    EXPECT_EQ(full->titleLabel()->textFormat(), Qt::PlainText);
}

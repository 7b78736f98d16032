/*
 * Checks where the calendar's action bar lands in its overlay and which part of the window it
 * takes from the pointer. ActionOverlayWindow builds an 800 by 600 window with a coloured view and
 * the bar's overlay, shows it and drains events, so the tests can read settled geometry straight
 * after construction. The expected place depends on the platform, on whether the view's layout was
 * passed in and, on Windows, on the main rectangle the popover service learns from a fake host.
 * QRect's right and bottom are inclusive, hence the + 1 in the edge checks.
 */
#include "shared/presentation/calendar/decorations/calendar_action_panel.h"

#include "shared/app/host_calls.h"
#include "shared/app/overlay.h"
#include "shared/app/theme.h"
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/card.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/popover/windows_popover_service.h"
#include "support/fake_popover_host.h"
#include "support/test_support.h"

#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <gtest/gtest.h>
#include <memory>

using testing_support::await;
using testing_support::drainEvents;

namespace {

ui::ThemeData actionBarTheme(TargetPlatform platform)
{
    ui::ThemeData data = ui::Theme::fallback();
    data.theme.platform = platform;
    return data;
}

// The bar a view shows while the user paints date colours: a count and two buttons.
QWidget *paintingBar(int extraHeight = 0)
{
    auto *bar = new Card;
    auto *row = new QHBoxLayout(bar);
    // The extra height goes into the top margin, so the bar grows taller while its width and row
    // of controls stay the same.
    row->setContentsMargins(16, 12 + extraHeight, 12, 12);
    row->addWidget(new PlainLabel(QStringLiteral("3 days")));
    row->addStretch();
    row->addWidget(new TextButton(QStringLiteral("Cancel")));
    row->addWidget(new FilledButton(QStringLiteral("Done")));
    return bar;
}

// A calendar view and the overlay above it, in a window.
struct ActionOverlayWindow {
    QWidget window;
    ui::Theme *theme;
    // Members initialise in declaration order: the window first, then the theme from the
    // constructor's list, then this overlay, which needs the window's address.
    ui::Overlay *overlay = new ui::Overlay(&window);
    QWidget *calendar = new QWidget;
    CalendarActionPanel *panel;
    CalendarActionOverlay *actions;

    // calendarRect feeds both the widget's geometry and, with a layout, the size and translation
    // given to the overlay, so the two agree at the start.
    ActionOverlayWindow(TargetPlatform platform, QRect calendarRect, bool withLayout, int extraHeight = 0)
        : theme(new ui::Theme(&window, actionBarTheme(platform)))
    {
        window.resize(800, 600);
        overlay->resize(800, 600);
        auto *base = new QWidget;
        base->setAutoFillBackground(true);
        overlay->setBase(base);
        calendar->setParent(base);
        calendar->setGeometry(calendarRect);
        calendar->setAutoFillBackground(true);
        QPalette p = calendar->palette();
        // A colour unlike the card's, so a sampled pixel can tell the bar from the view.
        p.setColor(QPalette::Window, QColor(0xE8, 0xEC, 0xF2));
        calendar->setPalette(p);
        panel = new CalendarActionPanel(paintingBar(extraHeight), QMargins(8, 8, 8, 8), SizeLimits{{360, 0}, {360, 120}});
        // Left empty, this stands for a view whose layout is not known, and the bar must fall back
        // to another rectangle.
        std::optional<CalendarActionOverlay::LayoutInfo> info;
        if (withLayout)
            info = CalendarActionOverlay::LayoutInfo{QSizeF(calendarRect.size()),
                                                     QTransform::fromTranslate(calendarRect.x(), calendarRect.y())};
        actions = new CalendarActionOverlay(panel, info);
        overlay->insert(actions);
        window.show();
        drainEvents();
    }
};

} // namespace

// Renders the bar over a view narrower than it. With MIRVO_RENDER_DIR set the
// image is written there.
TEST(CalendarActionOverlay, OnADesktopTheBarIs512WideCentredOnTheViewAndRestsOnItsBottom)
{
    // The view spans x 200 to 600 and y 100 to 400. A 512 wide bar centred on x 400 runs from 144
    // to 656, so it overhangs the view by 56 on each side.
    ActionOverlayWindow w(TargetPlatform::windows, QRect(200, 100, 400, 300), true);
    const QRect bar = w.panel->geometry();
    EXPECT_EQ(bar.width(), 512);
    // With left 144 and right 655, center() rounds 399.5 down to 399, and the 1 brings it to the
    // true middle.
    EXPECT_EQ(bar.center().x() + 1, 400); // centred on the view (an even width)
    EXPECT_EQ(bar.bottom() + 1, 400);
    // 480 is 512 less 16 of padding on each side. There is padding below the card too, but none
    // above it.
    EXPECT_EQ(w.panel->child()->width(), 480);
    EXPECT_EQ(w.panel->child()->geometry().left(), 16);
    EXPECT_EQ(w.panel->child()->geometry().bottom() + 1, bar.height() - 16);
    EXPECT_EQ(w.panel->child()->geometry().top(), 0);

    // Only the bar takes the pointer; the view below gets the rest.
    EXPECT_EQ(w.overlay->childAt(QPoint(300, 150)), w.calendar);
    // childAt() returns the deepest widget, which may be a control inside the bar or the panel
    // itself, so both are accepted.
    EXPECT_TRUE(w.panel->isAncestorOf(w.overlay->childAt(bar.center())) || w.overlay->childAt(bar.center()) == w.panel);

    const QImage image = w.window.grab().toImage();
    const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
    if (!dir.isEmpty())
        image.save(QDir(dir).filePath("calendar-action-bar-desktop.png"));
    // The bar's card is drawn over both the view and beyond its sides.
    const QColor card = image.pixelColor(bar.left() + 20, bar.top() + 4);
    // 20 from the bar's left is 4 inside the card, at x 164, which is still left of the view's
    // edge at 200.
    EXPECT_NE(card, QColor(0xE8, 0xEC, 0xF2));
    // 8 from the left falls in the 16 wide side padding, so the base beside the view must show
    // through there.
    EXPECT_EQ(image.pixelColor(bar.left() + 8, bar.top() + 4), image.pixelColor(150, 100)); // the padding is see-through

    // The view moved: the bar follows it.
    w.actions->setLayoutInfo(CalendarActionOverlay::LayoutInfo{QSizeF(400, 300), QTransform::fromTranslate(300, 150)});
    // No events are drained before this, so setLayoutInfo has to place the bar at once. The new
    // centre is 300 + 400 / 2 = 500 and the new bottom 150 + 300 = 450.
    EXPECT_EQ(w.panel->geometry().center().x() + 1, 500);
    EXPECT_EQ(w.panel->geometry().bottom() + 1, 450);
}

TEST(CalendarActionOverlay, WherePlacesTheBarOnEachHost)
{
    const struct {
        const char *name;
        TargetPlatform platform;
        bool withLayout;
        int extraHeight;
        // A height of 0 means the height is not checked. The tall case expects 256: the card's
        // limit of 240 plus 16 of padding below it. The touch width of 376 is the 360 limit plus
        // the 8 margins.
        QSize size;
        // x is 400 in each row because the view's centre is also the middle of the overlay; y
        // tells resting on the view (400) from resting on the overlay's bottom (600).
        QPoint bottomCentre; // one past the bottom edge
    } cases[] = {
        {"desktop beside its view", TargetPlatform::macOS, true, 0, {512, 0}, {400, 400}},
        {"desktop without the view's layout", TargetPlatform::windows, false, 0, {512, 0}, {400, 600}},
        {"a tall bar is cut to 240", TargetPlatform::windows, true, 400, {512, 256}, {400, 400}},
        {"touch: compact, at the overlay's bottom", TargetPlatform::other, true, 0, {376, 0}, {400, 600}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ActionOverlayWindow w(c.platform, QRect(200, 100, 400, 300), c.withLayout, c.extraHeight);
        const QRect bar = w.panel->geometry();
        EXPECT_EQ(bar.width(), c.size.width());
        if (c.size.height())
            EXPECT_EQ(bar.height(), c.size.height());
        EXPECT_EQ((bar.left() + bar.right() + 1) / 2, c.bottomCentre.x());
        EXPECT_EQ(bar.bottom() + 1, c.bottomCentre.y());
    }
}

TEST(CalendarActionOverlay, OnWindowsTheBarSitsAtTheBottomOfTheMainRectangle)
{
    app::HostCalls hostCalls;
    testing_support::FakePopoverHost host(hostCalls);
    host.main = QRectF(100, 50, 600, 400);
    app::HostCalls::setInstance(&hostCalls);
    MethodChannelClient::setInstance(&host);
    // The host calls and the channel client are installed before the service is made and
    // initialised. The inner scopes destroy each window while the service still exists.
    auto service = std::make_unique<WindowsPopoverService>();
    WindowsPopoverService::setInstance(service.get());
    {
        ActionOverlayWindow w(TargetPlatform::windows, QRect(200, 100, 400, 300), false);
        EXPECT_EQ(w.panel->geometry().bottom() + 1, 600); // nothing known yet: the overlay's bottom
        ASSERT_TRUE(await(service->initialize()));
        drainEvents();
        // The main rectangle runs from x 100 to 700 and ends at y 50 + 400, which gives the centre
        // 400 and the bottom 450.
        EXPECT_EQ((w.panel->geometry().left() + w.panel->geometry().right() + 1) / 2, 400);
        EXPECT_EQ(w.panel->geometry().bottom() + 1, 450);
        host.moveMainWindow(QPointF(100, 0));
        drainEvents();
        EXPECT_EQ((w.panel->geometry().left() + w.panel->geometry().right() + 1) / 2, 500);
        // A main rectangle narrower than the bar: it overhangs both sides evenly.
        host.main = QRectF(100, 50, 400, 400);
        host.relayout();
        drainEvents();
        // The rectangle's centre is 100 + 400 / 2 = 300, so the bar starts at 300 - 256 = 44. It
        // keeps its 512 width instead of shrinking to 400.
        EXPECT_EQ(w.panel->geometry(), QRect(44, 450 - w.panel->height(), 512, w.panel->height()));
    }
    {
        // Elsewhere the main rectangle means nothing.
        ActionOverlayWindow w(TargetPlatform::macOS, QRect(200, 100, 400, 300), false);
        // The service still knows a main rectangle ending at 450, yet on macOS the bar stays at
        // the overlay's bottom.
        EXPECT_EQ(w.panel->geometry().bottom() + 1, 600);
    }
    // The instance pointer is cleared before the service it points to is destroyed. The other two
    // point at locals of this test and must not outlast it.
    WindowsPopoverService::setInstance(nullptr);
    service.reset();
    MethodChannelClient::setInstance(nullptr);
    app::HostCalls::setInstance(nullptr);
}

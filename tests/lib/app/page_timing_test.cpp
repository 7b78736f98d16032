/*
 * Turns page timing on through its environment variable and reads what opening a route prints to
 * standard output. Frames are held, so `open` pushes a route, runs one frame by hand and returns
 * whatever was printed meanwhile. The variable takes effect at `install`, so the test calls that
 * again after changing it.
 */
#include "app/page_timing.h"

#include "shared/app/frame_scheduler.h"
#include "shared/app/navigator.h"
#include "support/test_support.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <gtest/gtest.h>

// The report prints one line per page opened, pages only, and nothing at all
// unless the variable asks for it.
TEST(PageTiming, PrintsOneLinePerPageOpenedOnlyWhenAskedFor)
{
    // The variable, the hook and the held scheduler are process-wide and would otherwise reach
    // later tests.
    const auto restore = qScopeGuard([] {
        qunsetenv(app::PageTiming::environmentVariable);
        ui::Navigator::setPushTimingHook({});
        ui::FrameScheduler::instance().setHeld(false);
    });
    ui::FrameScheduler::instance().setHeld(true);
    ui::Navigator nav;
    nav.resize(300, 200);
    // This page goes in before timing is installed, so the routes opened later come on top of an
    // existing one.
    nav.pushRoute(ui::pageRoute(QStringLiteral("/"), [](QWidget *parent) { return new QLabel(parent); }));
    nav.show();
    const auto open = [&nav](ui::Route *route) {
        testing::internal::CaptureStdout();
        nav.pushRoute(route);
        ui::FrameScheduler::instance().runFrame();
        return QString::fromStdString(testing::internal::GetCapturedStdout());
    };
    const auto page = [](const QString &name) {
        return ui::pageRoute(name, [](QWidget *parent) { return new QLabel(parent); });
    };

    qunsetenv(app::PageTiming::environmentVariable);
    app::PageTiming::install();
    EXPECT_FALSE(ui::Navigator::hasPushTimingHook());
    EXPECT_EQ(open(page(QStringLiteral("/data-sync"))), QString());

    qputenv(app::PageTiming::environmentVariable, "1");
    app::PageTiming::install();
    const QString line = open(page(QStringLiteral("/account-deletion")));
    // Matches the whole output, such as page-open-ms /account-deletion 12.3 and a line feed: one
    // decimal, nothing before or after.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^page-open-ms /account-deletion \\d+\\.\\d\n$")).match(line).hasMatch())
        << line.toStdString();
    EXPECT_EQ(open(ui::dialogRoute(QStringLiteral("confirm"), [](QWidget *parent) { return new QPushButton(parent); })),
              QString());
}

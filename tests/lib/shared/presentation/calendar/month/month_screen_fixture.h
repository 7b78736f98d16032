#pragma once

#include "lib/shared/presentation/calendar/week/week_screen_fixture.h"

#include "shared/presentation/calendar/month/month_calendar_screen.h"

#include "support/host_frames.h"

#include <QScreen>

namespace month_screen_testing {

// The month screen on the home page of a window like the application's, on
// the fake clock, with 10 March 2026 selected; no weather.
class MonthScreenFixture : public week_screen_testing::WeekScreenFixture {
public:
    void TearDown() override
    {
        hostFrames.reset();
        month = nullptr;
        WeekScreenFixture::TearDown();
    }

    void openMonth(bool desktop, QSize size = QSize(1000, 760))
    {
        openWith(desktop, CivilDate{2026, 3, 10}, size, [this](QWidget *home) {
            MonthCalendarScreenInputs in;
            in.controller = controller.get();
            in.decorations = store.get();
            in.selected = true;
            MonthCalendarScreen::Services s;
            s.clock = &clock;
            s.weather = [](QString, QString, AppSettings) -> Task<MonthWeatherByDate> { co_return {}; };
            s.floatingStorage = std::make_shared<testing_support::MemoryStorage>();
            month = new MonthCalendarScreen(in, home, s);
            return month;
        });
    }

    // What the window's backing store holds after the updates Qt delivered.
    QImage painted() const
    {
        return QGuiApplication::primaryScreen()
            ->grabWindow(window->winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    // The window drawn afresh, every widget painted now.
    QImage fresh() const { return window->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // Where the two differ: the part a step changed without asking to repaint it.
    static QRect difference(const QImage &a, const QImage &b)
    {
        if (a.size() != b.size())
            return QRect(QPoint(), a.size());
        QRect stale;
        for (int y = 0; y < a.height(); ++y) {
            const auto *left = reinterpret_cast<const QRgb *>(a.constScanLine(y));
            const auto *right = reinterpret_cast<const QRgb *>(b.constScanLine(y));
            for (int x = 0; x < a.width(); ++x)
                if (left[x] != right[x])
                    stale |= QRect(x, y, 1, 1);
        }
        return stale;
    }
    // The stale part after the updates, as text; empty when none is.
    QString stale() const
    {
        const QRect r = difference(painted(), fresh());
        return r.isEmpty() ? QString()
                           : QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }

    // Frames served as the application's host view serves them, for the window now.
    void serveFramesAsTheHost() { hostFrames = std::make_unique<testing_support::HostFrames>(window.get()); }

    MonthCalendarScreen *month = nullptr;
    std::unique_ptr<testing_support::HostFrames> hostFrames;
};

} // namespace month_screen_testing

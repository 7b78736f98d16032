#include "runner/host_window.h"

#include "fake_window_system.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

using runner::HostWindow;
using testing_runner::FakeServices;

namespace {

// The data folder of this build: the real application module and its assets.
QString builtDataFolder() { return QDir(QStringLiteral(MIRVO_BINARY_DIR)).filePath("bin/data"); }

bool create(HostWindow &window, QString *error = nullptr)
{
    return window.create(QString::fromUtf8(runner::kMainWindowTitle), runner::kMainWindowOrigin,
                         runner::kMainWindowSize, error);
}

// Counts how often the native window is shown (mapped) and when it first paints.
struct MapCounter : QObject {
    int shows = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            ++shows;
        return false;
    }
};

} // namespace

// The window maps once, at the engine's first frame, already drawn: the
// module's splash with its caption, which the application shows once the host
// has told it the chrome state.
TEST(HostWindow, ShowsOnceWithTheSplashDrawnAtItsPlace)
{
    FakeServices fakes;
    HostWindow window({builtDataFolder(), {"--a"}}, "mirvocalendar://share/abc", std::move(fakes.services));
    QSignalSpy firstFrames(&window, &HostWindow::firstFrameShown);
    QString error;
    ASSERT_TRUE(create(window, &error)) << error.toStdString();
    MapCounter maps;
    window.windowHandle()->installEventFilter(&maps);
    EXPECT_FALSE(window.isVisible()) << "shown before its first frame";
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);

    ASSERT_TRUE(firstFrames.wait(5000));
    testing_support::drainEvents();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(maps.shows, 1);
    EXPECT_EQ(firstFrames.count(), 1);
    EXPECT_EQ(window.windowTitle(), "Mirvo Calendar");
    EXPECT_EQ(window.geometry(), QRect(10, 10, 1280, 720));
    ASSERT_NE(window.links(), nullptr) << "the links host exists from creation on";
    ASSERT_NE(window.engine(), nullptr);
    EXPECT_EQ(window.engine()->view()->geometry(), window.rect()); // the view fills the window

    // The splash inside its caption: the title, and the logo's green below the bar.
    const auto *bar = window.findChild<QWidget *>(QStringLiteral("windows-title-bar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->mapTo(&window, QPoint(0, 0)), QPoint(0, 0));
    const auto *title = window.findChild<QWidget *>(QStringLiteral("windows-window-title"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->accessibleName().contains("Calendar")) << title->accessibleName().toStdString(); // the app's name
    const QImage shot = window.grab().toImage();
    const auto *logo = window.findChild<QWidget *>(QStringLiteral("splash-logo"));
    ASSERT_NE(logo, nullptr);
    const QRect box(logo->mapTo(&window, QPoint(0, 0)), logo->size());
    EXPECT_GE(box.top(), bar->height());
    EXPECT_TRUE(window.rect().contains(box)) << box.x() << "," << box.y();
    const QColor inside = shot.pixelColor(box.left() + 4, box.center().y()); // the green rim
    EXPECT_GT(inside.green(), inside.red() + 40) << inside.name().toStdString();
    EXPECT_EQ(shot.pixelColor(shot.width() - 5, shot.height() - 5), QColor(0xF9, 0xF9, 0xF9));
    const QDir renders(QDir(QStringLiteral(MIRVO_BINARY_DIR)).filePath("renders"));
    renders.mkpath(".");
    shot.save(renders.filePath("host-window-splash.png"));
}

TEST(HostWindow, CreationFailsWithoutTheModule)
{
    const QString empty = testing_support::tempDir();
    FakeServices fakes;
    HostWindow window({empty, {}}, "", std::move(fakes.services));
    QString error;
    EXPECT_FALSE(create(window, &error));
    EXPECT_EQ(window.engine(), nullptr);
    EXPECT_TRUE(error.startsWith("cannot load the application module " + QDir(empty).filePath("app.so") + ": "))
        << error.toStdString();
}

TEST(HostWindow, ClosingTheWindowEndsTheLoopNormally)
{
    FakeServices fakes;
    HostWindow window({builtDataFolder(), {}}, "", std::move(fakes.services));
    ASSERT_TRUE(create(window));
    window.setQuitOnClose(true);
    // Another top-level window left open does not keep the program running.
    QWidget other;
    other.show();
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&window, &HostWindow::firstFrameShown, &window, &QWidget::close, Qt::QueuedConnection);
    // Only a guard against a hang: a close that does not quit fails with 7.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(window.isVisible());
}

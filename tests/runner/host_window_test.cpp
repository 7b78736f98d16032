#include "runner/host_window.h"

#include "support/test_support.h"

#include <QDir>
#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

using runner::HostWindow;

namespace {

// The data folder of this build: the real application module and its assets.
QString builtDataFolder() { return QDir(QStringLiteral(MIRVO_BINARY_DIR)).filePath("bin/data"); }

bool create(HostWindow &window, QString *error = nullptr)
{
    return window.create(QString::fromUtf8(runner::kMainWindowTitle), runner::kMainWindowOrigin,
                         runner::kMainWindowSize, error);
}

} // namespace

TEST(HostWindow, opensTitledAtItsOriginAndSizeWithTheModuleInside)
{
    HostWindow window({builtDataFolder(), {"--a"}}, "mirvocalendar://share/abc");
    QString error;
    ASSERT_TRUE(create(window, &error)) << error.toStdString();
    window.show();
    testing_support::drainEvents();
    EXPECT_EQ(window.windowTitle(), "Mirvo Calendar");
    EXPECT_EQ(window.pos(), QPoint(10, 10));
    EXPECT_EQ(window.size(), QSize(1280, 720));
    EXPECT_EQ(window.shareLink(), "mirvocalendar://share/abc");
    ASSERT_NE(window.engine(), nullptr);
    EXPECT_EQ(window.engine()->view()->geometry(), window.rect()); // the view fills the window

    // The module's splash: the logo's green in the middle, the surface colour around it.
    const QImage shot = window.grab().toImage();
    const QColor centre = shot.pixelColor(shot.width() / 2 - 20, shot.height() / 2 + 20);
    EXPECT_EQ(centre, QColor(0x1F, 0x80, 0x3F)) << centre.name().toStdString();
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(0xFC, 0xFC, 0xFC));
    EXPECT_EQ(shot.pixelColor(shot.width() - 5, shot.height() - 5), QColor(0xFC, 0xFC, 0xFC));
}

TEST(HostWindow, creationFailsWithoutTheModule)
{
    const QString empty = testing_support::tempDir();
    HostWindow window({empty, {}}, "");
    QString error;
    EXPECT_FALSE(create(window, &error));
    EXPECT_EQ(window.engine(), nullptr);
    EXPECT_TRUE(error.startsWith("cannot load the application module " + QDir(empty).filePath("app.so") + ": "))
        << error.toStdString();
}

TEST(HostWindow, closingTheWindowEndsTheLoopNormally)
{
    HostWindow window({builtDataFolder(), {}}, "");
    ASSERT_TRUE(create(window));
    window.show();
    QTimer::singleShot(0, &window, &QWidget::close);
    // Only a guard against a hang: a close that does not quit fails with 7.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(10000);
    QApplication::setQuitOnLastWindowClosed(true);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(window.isVisible());
}

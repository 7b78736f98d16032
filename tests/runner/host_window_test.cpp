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

    // The module's splash: the logo's green inside its box, the surface colour around it.
    const QImage shot = window.grab().toImage();
    const auto *logo = window.findChild<QWidget *>(QStringLiteral("splash-logo"));
    ASSERT_NE(logo, nullptr);
    const QRect box(logo->mapTo(&window, QPoint(0, 0)), logo->size());
    EXPECT_TRUE(window.rect().contains(box)) << box.x() << "," << box.y();
    const QColor inside = shot.pixelColor(box.left() + 4, box.center().y()); // the green rim
    EXPECT_GT(inside.green(), inside.red() + 40) << inside.name().toStdString();
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(0xF9, 0xF9, 0xF9));
    EXPECT_EQ(shot.pixelColor(shot.width() - 5, shot.height() - 5), QColor(0xF9, 0xF9, 0xF9));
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

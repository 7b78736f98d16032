/*
 * Pumps Qt's event queue, hands out temporary folders and resolves source paths for the tests.
 */
#include "support/test_support.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace testing_support {

void drainEvents()
{
    // Capped at 100 rounds, so work that keeps posting more work cannot hang a test.
    for (int i = 0; i < 100; ++i) {
        QCoreApplication::sendPostedEvents();
        if (!QCoreApplication::eventDispatcher() || !QCoreApplication::eventDispatcher()->processEvents(QEventLoop::AllEvents))
            break;
    }
}

QString tempDir()
{
    // Static, because a QTemporaryDir deletes its folder when destroyed.
    static std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    dirs.push_back(std::make_unique<QTemporaryDir>());
    return dirs.back()->path();
}

QString sourcePath(const QString &relative)
{
    return QDir(QStringLiteral(MIRVO_SOURCE_DIR)).filePath(relative);
}

} // namespace testing_support

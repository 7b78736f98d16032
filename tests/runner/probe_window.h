#pragma once

// A main window over the fakes with the probe module inside: calls reach the
// desktop-window channel through the module, as the application's do.

#include "fake_window_system.h"
#include "runner/host_window.h"
#include "support/test_support.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>

namespace testing_runner {

// A data folder whose app.so is the probe module; one per test process (the
// engine never unloads a module).
inline QString probeDataFolder()
{
    static const QString folder = [] {
        const QString dir = testing_support::tempDir();
        QFile::copy(QStringLiteral(MIRVO_WINDOW_PROBE_MODULE), QDir(dir).filePath(QStringLiteral("app.so")));
        return dir;
    }();
    return folder;
}

struct ProbeWindow {
    FakeServices fakes;
    std::unique_ptr<runner::HostWindow> window;

    // `setUp` readies the fakes before the window is created.
    explicit ProbeWindow(const std::function<void(FakeServices &)> &setUp = {})
    {
        if (setUp)
            setUp(fakes);
        window = std::make_unique<runner::HostWindow>(engine::EngineProject{probeDataFolder(), {}}, std::string(),
                                                      std::move(fakes.services));
        QString error;
        created = window->create(QString::fromUtf8(runner::kMainWindowTitle), runner::kMainWindowOrigin,
                                 runner::kMainWindowSize, &error);
        EXPECT_TRUE(created) << error.toStdString();
        testing_support::drainEvents();
    }

    // The desktop-window call as the module made it, and the host's answer.
    engine::MethodReply call(const std::string &method, engine::EncodableValue arguments = {}) const
    {
        const engine::MethodReply reply = QCoro::waitFor(probe().invokeMethod(
            "call", engine::makeMap({{"method", method}, {"arguments", std::move(arguments)}})));
        const engine::EncodableValue &answer = reply.value();
        const std::string kind = answer.find("kind") ? *answer.find("kind")->toString() : "";
        if (kind == "success")
            return engine::MethodReply::success(*answer.find("value"));
        if (kind == "error")
            return engine::MethodReply::failure(*answer.find("code")->toString(), *answer.find("message")->toString());
        return engine::MethodReply::missing();
    }

    // What the host pushed to the module since the last clear.
    engine::EncodableList pushes() const
    {
        const engine::MethodReply reply = QCoro::waitFor(probe().invokeMethod("pushes"));
        const engine::EncodableList *list = reply.value().toList();
        return list ? *list : engine::EncodableList();
    }
    void clearPushes() const { QCoro::waitFor(probe().invokeMethod("clearPushes")); }

    QWidget *pad() const { return window->findChild<QWidget *>(QStringLiteral("probe-pad")); }

    bool created = false;

private:
    engine::MethodChannel probe() const { return engine::MethodChannel(window->engine()->messenger(), "test/probe"); }
};

} // namespace testing_runner

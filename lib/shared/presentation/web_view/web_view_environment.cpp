/*
 * Makes the browser profile on demand and hands the same one to each caller. The first request
 * stores a pending result and starts a detached creation, which checks the engine's files, finds
 * the cache folder and then builds the profile. Callers wait on that stored result, finished or
 * not. The state has no lock, so calls belong on one thread.
 */
#include "shared/presentation/web_view/web_view_environment.h"

#include "shared/presentation/web_view/web_view_gl_context.h"
#include "shared/utils/completion.h"
#include "shared/utils/errors.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <QWebEngineProfile>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>
#include <memory>

namespace {

using PendingProfile = Completion<QWebEngineProfile *>;

struct EnvironmentState {
    WebViewRuntime runtime = WebViewRuntime::system();
    // Null before the first request and after a failure or reset. Once completed it stays here and
    // serves as the cached profile.
    std::shared_ptr<PendingProfile> pending;
};

EnvironmentState &environment()
{
    static EnvironmentState state;
    return state;
}

bool anyExists(const QStringList &candidates)
{
    for (const QString &path : candidates) {
        if (QFileInfo::exists(path))
            return true;
    }
    return false;
}

// The places the engine itself looks for its helper process and resources;
// finding neither, it ends the program instead of failing.
bool engineFilesPresent()
{
#ifdef Q_OS_WIN
    const QString process = QStringLiteral("QtWebEngineProcess.exe");
#else
    const QString process = QStringLiteral("QtWebEngineProcess");
#endif
    const QString appDir = QCoreApplication::applicationDirPath();
    // This variable replaces the usual places: if it names a missing file, the answer is no, even
    // with a helper beside the application.
    const QString processFromEnv = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    const QStringList processes = processFromEnv.isEmpty()
        ? QStringList{QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + u'/' + process, appDir + u'/' + process}
        : QStringList{processFromEnv};

    const QString pak = QStringLiteral("/qtwebengine_resources.pak");
    const QString data = QLibraryInfo::path(QLibraryInfo::DataPath);
    QStringList resources{data + QStringLiteral("/resources") + pak, data + pak, appDir + pak};
    const QString resourcesFromEnv = qEnvironmentVariable("QTWEBENGINE_RESOURCES_PATH");
    // Unlike the helper's variable, this one only adds a first candidate; the usual places still
    // count.
    if (!resourcesFromEnv.isEmpty())
        resources.prepend(resourcesFromEnv + pak);
    return anyExists(processes) && anyExists(resources);
}

Task<std::optional<QString>> systemInstalledVersion()
{
    if (!engineFilesPresent())
        co_return std::nullopt;
    co_return QString::fromLatin1(qWebEngineChromiumVersion());
}

// Turns any exception, including the one from an unset function, into "no version", so the caller
// has one failure to handle. The runtime comes by value because the task may outlive the caller's
// copy.
Task<std::optional<QString>> askVersion(WebViewRuntime runtime)
{
    try {
        auto asked = runtime.installedVersion();
        co_return co_await std::move(asked);
    } catch (...) {
        co_return std::nullopt;
    }
}

// Runs detached with nobody awaiting it, so success and failure alike must reach the waiters
// through `pending`.
Task<> createEnvironment(std::shared_ptr<PendingProfile> pending, WebViewRuntime runtime)
{
    try {
        auto asked = askVersion(runtime);
        const std::optional<QString> version = co_await std::move(asked);
        if (!version)
            throw StateError(QStringLiteral("WebView2 Runtime is unavailable"));
        const QString cache = runtime.cacheFolder ? runtime.cacheFolder() : QString();
        if (cache.isEmpty())
            throw StateError(QStringLiteral("Windows application cache directory is unavailable"));
        // With a cache folder of /c, page data goes to /c/WebView2 and cached files to
        // /c/WebView2/Cache. Both paths are set before the profile is handed out, so no page
        // starts on other ones.
        const QString folder = cache + QStringLiteral("/WebView2");
        // The engine's pages draw through the global context: made now, at the first web view.
        ensureWebViewGlContext();
        // Lives until the application goes: pages must never outlive their profile.
        auto *profile = new QWebEngineProfile(QStringLiteral("WebView2"), QCoreApplication::instance());
        profile->setPersistentStoragePath(folder);
        profile->setCachePath(folder + QStringLiteral("/Cache"));
        pending->complete(profile);
    } catch (...) {
        EnvironmentState &state = environment();
        // A reset may have emptied the slot, or a newer creation filled it; only this creation's
        // own entry is cleared. That happens before the waiters hear of the failure, so one that
        // asks again starts afresh.
        if (state.pending == pending)
            state.pending.reset();
        pending->fail(std::current_exception());
    }
}

} // namespace

WebViewRuntime WebViewRuntime::system()
{
    return WebViewRuntime{
        .installedVersion = [] { return systemInstalledVersion(); },
        .cacheFolder = [] { return QStandardPaths::writableLocation(QStandardPaths::CacheLocation); },
    };
}

Task<QWebEngineProfile *> WebViewEnvironment::obtain()
{
    EnvironmentState &state = environment();
    std::shared_ptr<PendingProfile> pending = state.pending;
    if (!pending) {
        pending = std::make_shared<PendingProfile>();
        // Stored before creation starts: if that fails before runDetached returns, it must find
        // this entry to clear it. Stored afterwards, the failure would answer every later request.
        state.pending = pending;
        runDetached(createEnvironment(pending, state.runtime));
    }
    auto result = pending->wait();
    co_return co_await std::move(result);
}

void WebViewEnvironment::setRuntimeForTesting(WebViewRuntime runtime) { environment().runtime = std::move(runtime); }

// A creation under way keeps its own pointer and runtime copy, so its waiters still get their
// result.
void WebViewEnvironment::resetForTesting()
{
    EnvironmentState &state = environment();
    state.pending.reset();
    state.runtime = WebViewRuntime::system();
}

#pragma once

#include "shared/utils/async.h"

#include <QString>
#include <functional>
#include <optional>

class QWebEngineProfile;

// What the browser environment needs of the machine. Tests replace it.
struct WebViewRuntime {
    // The browser engine's version when it can run here; none when its helper
    // process or its resources are missing (the engine would abort the program).
    std::function<Task<std::optional<QString>>()> installedVersion;
    // The per-user application cache folder; empty when there is none.
    std::function<QString()> cacheFolder;

    static WebViewRuntime system();
};

// The one browser environment (a profile with its data in the cache folder
// + "/WebView2") that every web view of the process shares. It is created on
// first use; views that ask meanwhile wait for the same result. A failed
// creation is forgotten, so the next view tries anew; a created one stays for
// the rest of the process.
class WebViewEnvironment {
public:
    // The shared profile; fails with StateError "WebView2 Runtime is
    // unavailable" or "Windows application cache directory is unavailable".
    static Task<QWebEngineProfile *> obtain();

    // Tests: the runtime later creations use, and forgetting the shared
    // environment (its profile stays alive for views that still use it).
    static void setRuntimeForTesting(WebViewRuntime runtime);
    static void resetForTesting();
};

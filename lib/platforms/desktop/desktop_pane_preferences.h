#pragma once

#include "shared/models/target_platform.h"
#include "shared/utils/async.h"
#include "shared/utils/lifetime.h"

#include <QString>
#include <functional>
#include <optional>

namespace app {

// The remembered layout of the desktop panes: whether the inspector is open and
// which tool panel is. The workspace reads and changes it; the start-up loads it.
class DesktopPanePreferences {
public:
    struct Layout {
        bool inspectorOpen = false;
        std::optional<QString> tool;
    };
    // Reads the stored layout; none when nothing is stored.
    using Loader = std::function<Task<std::optional<Layout>>()>;

    explicit DesktopPanePreferences(TargetPlatform platform, Loader loader = {})
        : platform_(platform), loader_(std::move(loader))
    {
    }

    TargetPlatform platform() const { return platform_; }
    const Layout &layout() const { return layout_; }
    int loads() const { return loads_; }

    // Reads the layout again; every error is logged and the layout kept.
    Task<> initialize();

private:
    TargetPlatform platform_;
    Loader loader_;
    Layout layout_;
    int loads_ = 0;
    Lifetime lifetime_;
};

} // namespace app

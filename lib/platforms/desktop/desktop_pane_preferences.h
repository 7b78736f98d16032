#pragma once

#include "shared/models/target_platform.h"
#include "shared/utils/async.h"

#include <QString>
#include <memory>
#include <optional>

class PreferencesStore;

namespace app {

// The remembered desktop panes: whether the inspector is open and which tool
// the tool column shows, read once at start-up and written back, one write
// after the other, whenever they change. It also carries the tool expansion
// the host kept with the saved window size, so a tool restored at start knows
// whether the window already has room for it.
class DesktopPanePreferences {
public:
    struct PaneState {
        std::optional<bool> inspectorOpen;
        std::optional<QString> tool;
        bool operator==(const PaneState &) const = default;
    };

    // The defaults; nothing is read until `initialize`.
    explicit DesktopPanePreferences(TargetPlatform platform);
    ~DesktopPanePreferences();

    // "mirvo.<platform>.workspace.panes.v1".
    static QString storageKey(TargetPlatform platform);

    TargetPlatform platform() const { return platform_; }
    QString storageKey() const { return storageKey(platform_); }
    // The per-user store the state lives in; none: nothing is read or written.
    void setStore(std::shared_ptr<PreferencesStore> store);

    const PaneState &paneState() const { return paneState_; }
    // None until something was read from or written to the store.
    const std::optional<PaneState> &savedState() const;
    double toolWindowExpansion() const { return toolWindowExpansion_; }
    void setToolWindowExpansion(double expansion) { toolWindowExpansion_ = expansion; }

    // Reads the stored state; a failure is logged and leaves the defaults.
    Task<> initialize();
    // Takes the state at once and queues its write after the earlier ones; a
    // state equal to the one stored writes nothing. A failed write is logged.
    Task<> save(std::optional<bool> inspectorOpen, std::optional<QString> tool);

    // What a queued write works on; it outlives the preferences while a write runs.
    struct Shared;

private:
    TargetPlatform platform_;
    PaneState paneState_;
    double toolWindowExpansion_ = 0;
    std::shared_ptr<Shared> shared_;
};

} // namespace app

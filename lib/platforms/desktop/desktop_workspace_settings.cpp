// The workspace's settings window: opened once at a time, as a panel of its own.

#include "platforms/desktop/desktop_calendar_workspace.h"

#include "platforms/desktop/desktop_settings_screen.h"
#include "shared/presentation/common/popover/adaptive_sheet.h"
#include "shared/presentation/settings/settings_routes.h"

namespace app {

namespace {
constexpr QSizeF kSettingsWindowSize{780, 680};
}

// Waits until the pushed page is finished, so the flag covers the whole time the settings are
// showing and not just their opening.
Task<> DesktopCalendarWorkspace::openSettings()
{
    if (settingsOpening_ || !ui::isMounted(this))
        co_return;
    settingsOpening_ = true;
    const QPointer<DesktopCalendarWorkspace> self(this);
    // Copied so that the page builder needs nothing from the workspace.
    const TargetPlatform platform = platform_;
    try {
        auto showing = pushAdaptivePage(
            this,
            [platform](QWidget *parent) -> QWidget * {
                if (platform == TargetPlatform::macOS)
                    return new MacOSSettingsScreen(desktop_settings::general, parent);
                return new DesktopSettingsScreen(platform, desktop_settings::general, parent);
            },
            settings_routes::desktopSettings(desktop_settings::hostName(platform)), kSettingsWindowSize);
        co_await std::move(showing);
    } catch (...) {
        // The flag is cleared on failure as well, else the settings could not be opened again. The
        // guarded pointer covers a workspace deleted during the wait, and the exception still
        // reaches the caller.
        if (self)
            self->settingsOpening_ = false;
        throw;
    }
    if (self)
        self->settingsOpening_ = false;
}

} // namespace app

/*
 * Each answer comes from a fresh lookup of the nearest DesktopPanelScope above the widget; its
 * platform wins over the theme's.
 */
#include "shared/presentation/common/desktop_panel_route.h"

#include "shared/app/theme.h"
#include "shared/presentation/common/desktop_panel_scope.h"

bool DesktopPanelRoute::isInside(QWidget *context) { return DesktopPanelScope::maybeOf(context) != nullptr; }

TargetPlatform DesktopPanelRoute::hostPlatformOf(QWidget *context)
{
    if (const DesktopPanelPlacement *panel = DesktopPanelScope::maybeOf(context))
        return panel->platform;
    return ui::Theme::of(context).theme.platform;
}

bool DesktopPanelRoute::isDesktopHost(QWidget *context)
{
    // Uses hostPlatformOf, so a panel that carries a platform of its own decides here too, not the
    // theme.
    const TargetPlatform platform = hostPlatformOf(context);
    return platform == TargetPlatform::windows || platform == TargetPlatform::macOS;
}

bool DesktopPanelRoute::isEventEditor(QWidget *context)
{
    const DesktopPanelPlacement *panel = DesktopPanelScope::maybeOf(context);
    return panel && panel->eventEditor;
}

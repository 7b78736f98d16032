#pragma once

#include "shared/app/navigator.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/presentation/common/popover/native_choice_window.h"
#include "shared/presentation/common/popover/nested_root_page_route.h"
#include "shared/utils/async.h"

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>
#include <type_traits>

// How `showAdaptiveFormSheet` shows a form or menu. Touch hosts use only the
// sheet's own three; desktop hosts use the rest.
struct AdaptiveFormSheetOptions {
    // Global (screen) coordinates; none: the default anchor (what was clicked).
    ChoiceAnchor anchor;
    // The content's bottom row is lined up with the anchor (and Windows shows an in-window menu).
    std::optional<double> anchorBottomRowHeight;
    bool dateContextMenu = false;
    // The height assumed before the content is measured.
    std::optional<double> initialHeight;
    bool isScrollControlled = false;
    // A context menu's fixed size, opened at the pointer.
    std::optional<QSizeF> pointerMenuSize;
    std::optional<bool> showDragHandle;
    // The view the choice belongs to (the macOS host); none: the context's.
    std::optional<int> sourceViewId;
    bool useSafeArea = false;
};

namespace adaptive_sheet {

// Makes the routes of one result type.
struct RouteFactories {
    std::function<ui::Route *(ui::Route::Builder builder, ui::SheetOptions options)> bottomSheet;
    std::function<ui::Route *(ui::Route::Builder builder)> dialog;
    NativeChoiceWindow::RootPageFactory rootPage;
};

template <typename T>
RouteFactories factoriesFor()
{
    return {[](ui::Route::Builder builder, ui::SheetOptions options) -> ui::Route * {
                return ui::bottomSheetRoute<T>(QString(), std::move(builder), options);
            },
            [](ui::Route::Builder builder) -> ui::Route * { return ui::dialogRoute<T>(QString(), std::move(builder)); },
            [](ui::Route::Builder builder, std::function<void(std::any)> onPopped) -> ui::Route * {
                return new NestedRootPageRoute<T>(QString(), std::move(builder), std::move(onPopped));
            }};
}

// The route a form sheet is shown in and the navigator it goes on.
struct Opening {
    ui::Route *route = nullptr;
    QPointer<ui::Navigator> navigator;
};
Opening openFormSheet(ui::Route::Builder builder, QWidget *context, const AdaptiveFormSheetOptions &options,
                      const RouteFactories &factories);

// A dialog route over the whole navigator whose content places itself (the
// in-window menu, a choice window, a calendar popup menu): a transparent
// barrier, fading in and out over 100 ms.
void asChoiceRoute(ui::Route *route, bool dismissOnTap);

// What a form opened by a click points at: the clicked control (or where the
// pointer went down) when that press was in this view, else the context's own
// box when it is laid out and at most 120 high; global coordinates.
std::optional<QRectF> defaultAnchor(QWidget *context);

} // namespace adaptive_sheet

// Opens a form, picker or menu beside what the user clicked: a modal bottom
// sheet on touch hosts; on Windows an in-window menu (outside panels, for a
// pointer menu or a bottom-row anchor) or a choice window (a native popover
// where the host can, else in the window); on macOS a choice window. The
// content answers by popping its own navigator; closed without a value: none.
template <typename T>
    requires(!std::is_void_v<T>)
Task<std::optional<T>> showAdaptiveFormSheet(ui::Route::Builder builder, QWidget *context,
                                             AdaptiveFormSheetOptions options = {})
{
    adaptive_sheet::Opening opening =
        adaptive_sheet::openFormSheet(std::move(builder), context, options, adaptive_sheet::factoriesFor<T>());
    if (!opening.route)
        co_return std::nullopt;
    auto answer = opening.navigator->template pushAs<T>(opening.route);
    co_return co_await std::move(answer);
}

// The route of a secondary page: a floating panel of that size and name while
// the context uses the pointer and lies outside panels, else a full page.
template <typename T = void>
ui::Route *adaptivePageRoute(QWidget *context, ui::Route::Builder builder, QString name = {},
                             QSizeF size = DesktopPanelRoute::defaultPageSize)
{
    if (CalendarInteraction::usesPointer(context) && !DesktopPanelRoute::isInside(context)) {
        DesktopPanelRoute::Options options;
        options.name = std::move(name);
        if constexpr (std::is_void_v<T>)
            return new DesktopPanelRoute(std::move(builder), size, std::move(options));
        else
            return new DesktopPanelRouteOf<T>(std::move(builder), size, std::move(options));
    }
    return ui::pageRoute<T>(std::move(name), std::move(builder));
}

// Pushes the adaptive page on the nearest navigator: inside a panel that is the
// panel's own, so the page appears inside it.
template <typename T>
    requires(!std::is_void_v<T>)
Task<std::optional<T>> pushAdaptivePage(QWidget *context, ui::Route::Builder builder, QString name = {},
                                        QSizeF size = DesktopPanelRoute::defaultPageSize)
{
    ui::Navigator *navigator = ui::Navigator::maybeOf(context);
    if (!navigator)
        co_return std::nullopt;
    ui::Route *route = adaptivePageRoute<T>(context, std::move(builder), std::move(name), size);
    auto answer = navigator->pushAs<T>(route);
    co_return co_await std::move(answer);
}

// The same for pages without an answer.
Task<> pushAdaptivePage(QWidget *context, ui::Route::Builder builder, QString name = {},
                        QSizeF size = DesktopPanelRoute::defaultPageSize);

/*
 * Decides how a form, picker or menu is presented and builds its route, leaving the push to the
 * caller. Hosts other than Windows and macOS get a bottom sheet on the nearest navigator; those
 * two get a dialog route on the root navigator, holding an in-window menu or a choice window. The
 * dialog's page and its close callbacks reach the route through one shared slot, filled right
 * after the route is made, so the page must not be built before that.
 */
#include "shared/presentation/common/popover/adaptive_sheet.h"

#include "shared/app/engine_views.h"

#include "shared/app/theme.h"
#include "shared/presentation/common/popover/desktop_panel_scope.h"
#include "shared/presentation/common/popover/desktop_panel_theme.h"
#include "shared/presentation/common/popover/windows_popover_service.h"

#include <QApplication>
#include <QVBoxLayout>
#include <memory>

namespace adaptive_sheet {

namespace {

constexpr qint64 kChoiceFadeMs = 100;

QPointF mainOrigin()
{
    // Without a main rectangle the origin counts as (0, 0), so two such readings differ by nothing
    // and the anchor stays put.
    const std::optional<QRectF> main = WindowsPopoverService::instance().mainRect();
    return main ? main->topLeft() : QPointF(0, 0);
}

// The page of a choice window: the date-menu route, the compact form theme and
// the panel scope around the window.
class ChoicePage : public QWidget {
public:
    ChoicePage(ui::Route *route, const ui::ThemeData &theme, DesktopPanelPlacement placement, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("choice-window-page"));
        // The scopes are set up before the layout receives its content, so a lookup made while
        // that content is built already finds them.
        new CalendarDateMenuRouteScope(this, route);
        new ui::Theme(this, theme);
        new DesktopPanelScope(this, placement);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
};

} // namespace

void asChoiceRoute(ui::Route *route, bool dismissOnTap)
{
    // The in-window menu passes true; the choice window passes false and closes through its own
    // onClose.
    route->setBarrierDismissible(dismissOnTap);
    route->setBarrierColor(Qt::transparent);
    route->setBarrierLabel(ui::dismissLabel());
    route->setFillsNavigator(true);
    route->setTransition({ui::RouteTransition::Style::fade, kChoiceFadeMs});
}

std::optional<QRectF> defaultAnchor(QWidget *context)
{
    const CalendarInteraction::PointerMemory &pointer = CalendarInteraction::lastPointer();
    // With no recorded position the press still counts as ours, so a remembered target rectangle
    // can be used. A press in another window is ignored and the context's box is tried instead.
    const bool ours = !pointer.position || (pointer.view && pointer.view == context->window());
    if (ours) {
        if (const std::optional<QRect> target = CalendarInteraction::lastPointerRect())
            return QRectF(*target);
        // A press without a known target gives a zero-sized rectangle at the pointer.
        if (pointer.position)
            return QRectF(*pointer.position, QSizeF(0, 0));
    }
    // A tall context would be a poor thing to point at: a 40 high button is used, a 600 high page
    // yields no anchor.
    if (context->isVisible() && context->height() <= 120)
        return QRectF(QPointF(context->mapToGlobal(QPoint(0, 0))), QSizeF(context->size()));
    return std::nullopt;
}

Opening openFormSheet(ui::Route::Builder builder, QWidget *context, const AdaptiveFormSheetOptions &options,
                      const RouteFactories &factories)
{
    const TargetPlatform host = DesktopPanelRoute::hostPlatformOf(context);
    if (host != TargetPlatform::windows && host != TargetPlatform::macOS) {
        ui::Route *sheet = factories.bottomSheet(
            std::move(builder), {options.isScrollControlled, options.showDragHandle.value_or(false), options.useSafeArea});
        sheet->setBarrierLabel(ui::dismissLabel());
        return {sheet, ui::Navigator::maybeOf(context)};
    }
    ui::Navigator *root = ui::Navigator::rootOf(context);
    // The empty opening makes showAdaptiveFormSheet answer with no value instead of pushing.
    if (!root)
        return {};

    // Both are read now because later presses overwrite the pointer memory, while the anchor
    // getter goes on being called after this function returns.
    const std::optional<QRectF> fallbackAnchor = defaultAnchor(context);
    const QPointF recordedOrigin = mainOrigin();
    ChoiceAnchor anchor = options.anchor;
    if (!anchor) {
        if (host == TargetPlatform::macOS)
            anchor = [fallbackAnchor] { return fallbackAnchor; };
        else
            // The host may move the application inside its surface: the anchor goes along.
            anchor = [fallbackAnchor, recordedOrigin]() -> std::optional<QRectF> {
                if (!fallbackAnchor)
                    return std::nullopt;
                // Shifts by how far the main rectangle has moved since opening: recorded at x 100
                // and now at 130, an anchor at 400 becomes 430.
                return fallbackAnchor->translated(mainOrigin() - recordedOrigin);
            };
    }

    // The route is made before its page, which needs it.
    auto made = std::make_shared<QPointer<ui::Route>>();
    // The anchor is asked last and must exist: a pointer menu or bottom-row form without one goes
    // on to the choice window below.
    const bool inWindowMenu = host == TargetPlatform::windows && !DesktopPanelRoute::isInside(context)
                              && (options.pointerMenuSize || options.anchorBottomRowHeight) && anchor();
    if (inWindowMenu) {
        const std::optional<double> rowHeight = options.anchorBottomRowHeight;
        const std::optional<QSizeF> menuSize = options.pointerMenuSize;
        ui::Route *route = factories.dialog([made, rowHeight, builder, menuSize, anchor](QWidget *parent) -> QWidget * {
            // Kept in the application theme, outside any panel scope.
            return new InWindowChoice({rowHeight, builder, menuSize, anchor, false,
                                       [made] {
                                           ui::Route *r = *made;
                                           // Only the current route may be popped here, since
                                           // maybePop acts on the navigator's top route and would
                                           // otherwise close something opened above.
                                           if (r && r->isCurrent())
                                               r->navigator()->maybePop();
                                       }},
                                      parent);
        });
        *made = route;
        asChoiceRoute(route, true);
        return {route, root};
    }

    ui::ThemeData theme = ui::Theme::of(context);
    // The context's theme can name another platform than its host: the event editor's panel on
    // macOS gives its content the platform `other`. The host is put back before the panel theme is
    // derived.
    theme.theme.platform = host;
    theme.theme = desktopPanelTheme(theme.theme);
    const DesktopPanelPlacement placement{host, DesktopPanelRoute::isEventEditor(context)};
    QWidget *source = options.sourceViewId ? ui::EngineViews::instance().viewFor(*options.sourceViewId) : nullptr;
    // An unknown view id falls back to the context's window, as no id does. The pointer is guarded
    // because the page is built later, when that widget may be gone.
    QPointer<QWidget> view = source ? source : context->window();
    const AdaptiveFormSheetOptions opts = options;
    const NativeChoiceWindow::RootPageFactory rootPage = factories.rootPage;
    ui::Route *route = factories.dialog([=](QWidget *parent) -> QWidget * {
        // The slot is read when the page is built, not when this lambda is made; at that earlier
        // moment it is still empty.
        auto *page = new ChoicePage(*made, theme, placement, parent);
        NativeChoiceWindow::Config config;
        config.view = view;
        config.anchor = anchor;
        config.anchorBottomRowHeight = opts.anchorBottomRowHeight;
        config.builder = builder;
        // A close that arrives after the route has ended does nothing. A current route pops with
        // its result; one covered by another route is removed without it, because a pop is meant
        // for the top route.
        config.onClose = [made](std::any result) {
            ui::Route *r = *made;
            if (!r || !r->isActive())
                return;
            if (r->isCurrent())
                r->pop(std::move(result));
            else
                r->navigator()->removeRoute(r);
        };
        // Built from the same builder, anchor and sizes as the window itself, so the choice keeps
        // its content and place when it is shown in the window instead.
        config.fallback = [opts, builder, anchor](QWidget *parent) -> QWidget * {
            return inWindowChoice_(parent, opts.anchorBottomRowHeight, builder, opts.pointerMenuSize, anchor, true);
        };
        config.initialHeight = opts.initialHeight;
        config.pointerMenuSize = opts.pointerMenuSize;
        config.dateContextMenu = opts.dateContextMenu;
        config.rootPage = rootPage;
        page->layout()->addWidget(new NativeChoiceWindow(std::move(config), page));
        return page;
    });
    *made = route;
    asChoiceRoute(route, false);
    return {route, root};
}

} // namespace adaptive_sheet

Task<> pushAdaptivePage(QWidget *context, ui::Route::Builder builder, QString name, QSizeF size)
{
    ui::Navigator *navigator = ui::Navigator::maybeOf(context);
    // Checked before the route is made, so no route is left without a navigator to take it.
    if (!navigator)
        co_return;
    ui::Route *route = adaptivePageRoute<void>(context, std::move(builder), std::move(name), size);
    auto waiting = navigator->pushAndWait(route);
    co_await std::move(waiting);
}

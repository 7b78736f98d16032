#pragma once

#include "shared/app/pointer_router.h"
#include "shared/utils/async.h"
#include "shared/utils/completion.h"
#include "shared/utils/observable.h"

#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <exception>
#include <functional>
#include <map>
#include <optional>

class CalendarEditorAnchorRegistry;
namespace ui {
class Route;
}

// Lets a right click elsewhere act on an open date menu the way desktop context
// menus behave: a right click outside the menu closes it, and when it lands on
// another date, that date's menu opens at the release once the old menu has
// gone. One session per shown date menu, from the request until the menu's
// answer; it listens to every pointer event of the application meanwhile.
class CalendarDateMenuSession {
public:
    // Around a tracked part, presses this near still count as inside the menu.
    static constexpr double insideMargin = 20;
    // A right press released this near is a click.
    static constexpr double clickSlop = 18;

    explicit CalendarDateMenuSession(QWidget *context);
    ~CalendarDateMenuSession();
    CalendarDateMenuSession(const CalendarDateMenuSession &) = delete;
    CalendarDateMenuSession &operator=(const CalendarDateMenuSession &) = delete;

    // The part (a menu entry, or the whole list) counts as the menu from now
    // on; the last one tracked tells which route and navigator the menu is in.
    QWidget *track(QWidget *part, int index);

    // Answers the menu's answer (or passes on its failure) after ending the
    // session: the pointer route goes and a reopen that waits may run.
    template <typename T>
    Task<T> completeWith(Task<T> menu)
    {
        std::exception_ptr failure;
        std::optional<T> result;
        try {
            result.emplace(co_await std::move(menu));
        } catch (...) {
            failure = std::current_exception();
        }
        finish();
        if (failure)
            std::rethrow_exception(failure);
        co_return std::move(*result);
    }

    bool isFinished() const { return finished_; }
    bool hasPendingPress() const { return pending_.has_value(); }
    bool isListening() const { return route_.isActive(); }
    // Whether a press at that place of that view lies on (or near) the menu.
    bool isInside(QPointF position, ui::ViewId view) const;

private:
    struct PendingPress {
        QPointF position;
        std::function<void(QPointF)> contextMenu;
        int pointer = 0;
    };

    void handle(const ui::PointerEvent &event);
    // The route the menu is in, while the last tracked part stands.
    ui::Route *menuRoute() const;
    bool isMenuCurrent() const;
    void closeMenu();
    void finish();

    CalendarEditorAnchorRegistry *registry_ = nullptr;
    std::map<int, QPointer<QWidget>> parts_;
    QPointer<QWidget> menuContext_;
    std::optional<PendingPress> pending_;
    Completion<> completed_;
    Subscription route_;
    bool finished_ = false;
};

#pragma once

#include "shared/app/scroll_position.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/utils/clock.h"
#include "shared/utils/observable.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace ui {
class GestureDetector;
}

// The paged month grid: one month per page, page 1,000,000 the month selected
// when it was made, pages from January of year 1 to December 9999. A drag
// turns pages and the selected date follows with its day number; navigation
// of the controller jumps far or animates near; grabbing the pager while it
// moves wins over the navigation. Each page shows one displayed date, kept
// for the page that moves away.
class MonthHorizontalViewport : public QWidget {
    Q_OBJECT

public:
    static constexpr qint64 middlePage = 1000000;
    static constexpr qint64 navigationMs = 260;
    static constexpr qint64 settleMs = 300;
    static constexpr int jumpPages = 3;

    using PageBuilder = std::function<QWidget *(const CivilDate &month, const CivilDate &displayedDate, QWidget *parent)>;

    MonthHorizontalViewport(MonthCalendarController &controller, PageBuilder builder, QWidget *parent = nullptr,
                            Clock &clock = Clock::instance());
    ~MonthHorizontalViewport() override;

    // Stops a user's drag and lets the pager settle on the nearest page.
    void cancelPageDrag();

    qint64 currentPage() const { return current_; }
    const CivilDate &displayedDate() const { return displayed_; }
    CivilDate monthAt(qint64 page) const;
    CivilDate dateAt(qint64 page) const;
    // The position in pages (fractional while it moves).
    double pagePosition() const;
    qint64 firstPage() const;
    qint64 lastPage() const;
    ui::ScrollPosition &position() const { return *scroll_; }
    bool isDragging() const { return dragging_; }
    std::optional<qint64> pendingTarget() const { return target_; }
    QWidget *pageWidget(qint64 page) const;
    // Builds every page again.
    void invalidate();

    // A drag of the pager by the user (the gestures call these; so do tests of hosts without touch).
    void beginUserDrag();
    void userDragBy(double dx);
    void endUserDrag(double velocity = 0);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void layoutPages();
    void pageChanged(qint64 page);
    void notice(const ui::ScrollNotice &notice);
    void navigate();
    void settle(std::optional<qint64> page = std::nullopt);
    void controllerChanged();

    MonthCalendarController &controller_;
    PageBuilder builder_;
    Clock &clock_;
    CivilDate anchor_;
    std::shared_ptr<ui::ScrollPosition> scroll_;
    Subscription offsetSubscription_;
    Subscription noticeSubscription_;
    Subscription controllerSubscription_;
    CivilDate displayed_;
    qint64 current_ = middlePage;
    qint64 nearest_ = middlePage;
    QHash<qint64, CivilDate> remembered_;
    bool scrolling_ = false;
    bool dragging_ = false;
    bool settling_ = false;
    std::optional<qint64> target_;
    int navigationGeneration_ = 0;
    std::optional<int> awaited_;
    int lastNavigation_ = -1;
    bool shown_ = false;
    std::map<qint64, std::pair<CivilDate, QPointer<QWidget>>> pages_;
    ui::GestureDetector *drags_ = nullptr;
    struct Sample {
        Instant at;
        double x = 0;
    };
    std::deque<Sample> samples_;
};

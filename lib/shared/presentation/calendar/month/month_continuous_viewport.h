#pragma once

#include "shared/app/scroll_position.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/month/month_week_columns.h"
#include "shared/utils/clock.h"
#include "shared/utils/observable.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace ui {
class GestureDetector;
class PointerListener;
} // namespace ui

// The vertical month grid: one list of month blocks from January of year 1 to
// December 9999 around an anchor month at offset 0. Every block's place comes
// from the month geometry, never from laying months out; the inline agenda
// under the selected week shifts what follows it (actual offsets) against the
// plain geometry (logical offsets). It follows the controller's navigation,
// reports the month under a probe line 150 px below its top, keeps the content
// still when the agenda moves or resizes, and re-anchors when the rows change
// height or a navigation goes further than a year.
class MonthContinuousViewport : public QWidget {
    Q_OBJECT

public:
    static constexpr double probeLine = 150;
    static constexpr qint64 settleMs = 150;
    static constexpr qint64 navigationMs = 260;
    static constexpr int reanchorMonths = 12;
    static constexpr double visibilityBand = 4;
    static constexpr int preparedRows = 6;

    struct Inputs {
        bool active = true;
        int firstWeekday = 1;
        bool leadingWeekInPreviousMonth = false;
        double rowHeight = 90;
        double inlineAgendaHeight = 0;
        bool agendaAnimating = false;
        bool agendaVisible = false;
        bool keepSelectionVisible = true;
        QString agendaLayoutKey;
        bool operator==(const Inputs &) const = default;
    };
    using MonthBuilder = std::function<QWidget *(const CivilDate &month, QWidget *parent)>;
    using VisibleMonthChanged = std::function<void(const CivilDate &month, bool commitSelection)>;

    MonthContinuousViewport(MonthCalendarController &controller, Inputs inputs, MonthBuilder builder,
                            VisibleMonthChanged onVisibleMonthChanged, QWidget *parent = nullptr,
                            Clock &clock = Clock::instance());
    ~MonthContinuousViewport() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return inputs_; }
    // Brings a block to a new selection or agenda height in place; false: it is built again.
    using MonthRefresher = std::function<bool(QWidget *block)>;
    void setRefresher(MonthRefresher refresher) { refresher_ = std::move(refresher); }
    // Told the months a layout is about to build, before it builds the first.
    using MonthPreparer = std::function<void(const QList<CivilDate> &months)>;
    void setPreparer(MonthPreparer preparer) { preparer_ = std::move(preparer); }
    // Builds every block again (their content changed).
    void invalidate();

    void revealSelectedDate();
    // Moves by `delta` at once unless a navigation runs (drag auto-scroll).
    void scrollBy(double delta);
    // The selected date's cell in the viewport's coordinates.
    std::optional<QRectF> selectedDateRect(const MonthWeekColumns &columns) const;

    ui::ScrollPosition &position() const { return *scroll_; }
    const CivilDate &anchor() const { return anchor_; }
    int anchorGeneration() const { return anchorGeneration_; }
    bool isNavigating() const { return navigating_; }
    bool hasPendingSettle() const;
    MonthCalendarGeometry geometry() const;
    // Offsets with and without the inline agenda, for the current selection.
    double logical(double actual) const;
    double actual(double logical) const;
    // The blocks laid out now, by month.
    QList<CivilDate> builtMonths() const;
    QWidget *monthWidget(const CivilDate &month) const;
    // The key of the list: a new anchor is a new list.
    QString listKey() const { return QStringLiteral("month-vertical-scroll-%1").arg(anchorGeneration_); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Block {
        QPointer<QWidget> widget;
    };

    std::optional<double> insertion(const CivilDate &date, double height, const MonthCalendarGeometry &g) const;
    double logicalWith(double actual, const CivilDate &date, double height, const MonthCalendarGeometry &g) const;
    double actualWith(double logical, const CivilDate &date, double height, const MonthCalendarGeometry &g) const;
    double actualTop(const CivilDate &month) const;
    double blockHeight(const CivilDate &month) const;
    void attach(std::shared_ptr<ui::ScrollPosition> position);
    void layoutMonths();
    void release(Block &block);
    void scrolled(bool commitSelection = false);
    void scrollNotice(const ui::ScrollNotice &notice);
    void navigate(std::optional<bool> animated = std::nullopt, bool ensureVisibleOnly = false, bool initial = false);
    void finishNavigation(int generation);
    void reanchor(const CivilDate &month, double initialOffset = 0);
    void changed(const Inputs &old, bool controllerChange);
    bool desktopHost() const;
    void afterFrame(std::function<void()> fn);

    MonthCalendarController &controller_;
    Clock &clock_;
    Inputs inputs_;
    MonthBuilder builder_;
    MonthRefresher refresher_;
    MonthPreparer preparer_;
    VisibleMonthChanged onVisibleMonthChanged_;
    CivilDate anchor_;
    std::shared_ptr<ui::ScrollPosition> scroll_;
    Subscription offsetSubscription_;
    Subscription noticeSubscription_;
    Subscription controllerSubscription_;
    CivilDate selection_;
    int lastNavigation_ = -1;
    int anchorGeneration_ = 0;
    int navigationGeneration_ = 0;
    std::optional<int> awaitedNavigation_;
    bool navigating_ = true;
    bool userScrolled_ = false;
    bool shown_ = false;
    bool layingOut_ = false;
    ClockTimer settle_;
    std::optional<std::pair<int, double>> pendingCorrection_;
    std::map<qint64, Block> blocks_;
    ui::PointerListener *wheel_ = nullptr;
    ui::GestureDetector *drags_ = nullptr;
};

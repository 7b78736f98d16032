#pragma once

#include "shared/app/scope.h"
#include "shared/app/theme.h"
#include "shared/app/view.h"
#include "shared/utils/observable.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class CalendarAgenda;
class LiveSettingsController;
class MonthCalendarController;
class MonthCalendarDecorationStore;
class WorkspaceRepository;

namespace ui {
class GestureDetector;
}

// The split's arithmetic, for a workspace `width` wide with a 20-pixel divider.
// A fraction is the divider's centre as a share of the whole width.
namespace adaptive_workspace {

constexpr int splitFrom = 840;
constexpr double dividerWidth = 20;
// A pane narrower than this share of the usable width snaps shut.
constexpr double snapShare = 0.2;
constexpr double step = 0.05;
constexpr QSize handleSize{44, 76};

// The calendar pane's width.
double leading(double fraction, double width);
// The calendar's share of the usable width, as a whole percentage: "50%".
QString percentage(double fraction, double width);
// 0 when the calendar would be at most 20 % wide, 1 when the agenda would, else the fraction.
double settled(double fraction, double width);
// The fraction one step of `delta` from `fraction` (a collapsed side reopens from its snap point).
double adjusted(double fraction, double delta, double width);
// A stored value: a finite number clamped to 0..1, anything else 0.5.
double storedFraction(const std::optional<double> &value);

// The divider's handle: a 44 x 76 grip taking horizontal drags, with the
// split's value and its two steps for assistive technology.
class DividerHandle : public ui::Themed<QWidget> {
    Q_OBJECT

public:
    enum class Look { drag, calendarCollapsed, agendaCollapsed };

    explicit DividerHandle(QWidget *parent = nullptr);

    Look look() const { return look_; }
    void setLook(Look look);
    // What assistive technology reads: the value and the values one step away.
    QString valueText() const { return value_; }
    QString increasedValueText() const { return increased_; }
    QString decreasedValueText() const { return decreased_; }
    void setValues(QString value, QString increased, QString decreased);

    std::function<void()> onIncrease;
    std::function<void()> onDecrease;
    std::function<void()> onDragStart;
    std::function<void(double dx)> onDragUpdate;
    std::function<void()> onDragEnd;

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *event) override;

private:
    Look look_ = Look::drag;
    QString value_, increased_, decreased_;
    ui::GestureDetector *gestures_ = nullptr;
};

} // namespace adaptive_workspace

// Beside the calendar pane: whether the agenda sidebar is showing there.
class AgendaSidebarVisibility : public ui::Scope<AgendaSidebarVisibility, bool> {
public:
    using Scope::Scope;
};

// On a wide window the touch shell's calendar and a day-by-day agenda side by
// side: the calendar pane, a 20-pixel divider with a handle, the agenda pane.
// The split is kept as a fraction in the settings; the user drags or steps
// it, and a pane snaps shut when it would be too narrow. Below 840 (or
// without the agenda) the calendar takes the whole width.
class AdaptiveCalendarWorkspace : public ui::View {
    Q_OBJECT

public:
    struct Inputs {
        MonthCalendarController *controller = nullptr;
        MonthCalendarDecorationStore *decorations = nullptr;
        bool showAgenda = true;
        std::function<void()> onShowMonth;
    };

    // Takes `calendar` into its calendar pane.
    AdaptiveCalendarWorkspace(QWidget *calendar, Inputs inputs, QWidget *parent = nullptr);
    ~AdaptiveCalendarWorkspace() override;

    void setInputs(Inputs inputs);

    // Whether the agenda sidebar shows beside the calendar that `from` lies in
    // (the dependency is registered); false outside any workspace.
    static bool isAgendaSidebarVisibleOf(QWidget *from);

    bool splitOn() const { return splitOn_; }
    // The fraction in force: the live one while dragging, else the stored one.
    double fraction() const;
    std::optional<double> liveFraction() const { return liveFraction_; }
    QWidget *calendarPane() const { return calendarPane_; }
    QWidget *agendaPane() const { return agendaPane_; }
    CalendarAgenda *agenda() const { return agenda_; }
    adaptive_workspace::DividerHandle *handle() const { return handle_; }
    QRect dividerRect() const;

    // One step of the split (assistive technology's increase and decrease).
    void adjust(double delta);

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void relayout();
    void finish();
    void makeAgenda();
    double storedFraction() const;

    QWidget *calendar_;
    Inputs inputs_;
    QWidget *calendarPane_ = nullptr;
    QWidget *calendarContent_ = nullptr;
    QWidget *agendaPane_ = nullptr;
    QWidget *agendaContent_ = nullptr;
    CalendarAgenda *agenda_ = nullptr;
    AgendaSidebarVisibility *sidebar_ = nullptr;
    adaptive_workspace::DividerHandle *handle_ = nullptr;
    WorkspaceRepository *repository_ = nullptr;
    std::unique_ptr<LiveSettingsController> settings_;
    Subscription settingsListener_;
    std::optional<double> liveFraction_;
    bool splitOn_ = false;
    double lastWidth_ = 0;
};

#pragma once

#include "shared/app/theme.h"
#include "shared/app/view.h"
#include "shared/controllers/calendar_workspace_controller.h"
#include "shared/models/target_platform.h"
#include "shared/utils/async.h"
#include "shared/utils/observable.h"

#include <QAbstractButton>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <array>
#include <functional>
#include <optional>

class DesktopDateWheelRegion;
class IconButton;
class MacOSDateNavigation;
class QScrollArea;

namespace app {

// What of the workspace's window sizing the toolbar's width follows: the
// inspector's state and the tool column's share of the window while the host
// widens or narrows it.
struct WorkspaceWindowSizing {
    // The calendar's width, frozen while an inspector resize is in flight.
    std::optional<double> inspectorContentWidth;
    // The user toggled the inspector with a window resize.
    bool inspectorToggled = false;
    // Left empty for a closed inspector after the window did not narrow.
    double inspectorReservedWidth = 0;
    double lastInspectorWidth = 288;
    bool inspectorOpen = true;
    // The part of the window widened for the tool column (0 or 320).
    double toolExpansion = 0;
    // The window width without the tool column while a tool resize is in flight.
    std::optional<double> toolResizeBaseWidth;
};

// The toolbar's arithmetic, in logical pixels; pure, so the shell, the tests
// and the end-to-end checks share it.
namespace workspace_toolbar {

inline constexpr double kRailWidth = 52;
inline constexpr double kLeastContentWidth = 260;
inline constexpr double kPadding = 12;
inline constexpr double kRowHeight = 44;
inline constexpr double kSwitcherHeight = 38;
inline constexpr double kTwoRowTitleWidth = 180;

// The width the toolbar lays itself out for: the window's apart from the tool
// column and the inspector (T), from the workspace width W.
double windowWidth(double workspaceWidth, const WorkspaceWindowSizing &sizing,
                   TargetPlatform platform = TargetPlatform::windows);

// The sizes of the toolbar's parts at a toolbar window width T.
struct Metrics {
    bool narrow = false; // T < 500
    bool medium = false; // 500 <= T < 1300
    bool wide = false;   // T >= 1300
    double switcherWidth = 0;
    double leadingWidth = 0;
    double buttonSize = 0;
    double spacing = 0;
    double titleFontSize = 0;
    // The arrows and their spacing of the date navigation.
    double controlsWidth() const { return 4 * buttonSize + 2 * spacing; }
};
Metrics metricsAt(double toolbarWindowWidth, bool backShown);

// The narrowest toolbar row: the leading group, the switcher, the arrows and
// the least room for the title, with the padding.
double minimumWidth(const Metrics &metrics);

// The title's width in one row: 280 for the Japanese era beside the Gregorian
// year, else 216 (the two-row layout gives it 180).
double titleWidth(const QString &locale, const QString &japaneseCalendarDisplayMode);

// Where the parts go inside the padding, for the width M that the shell gives
// the toolbar less its padding.
struct RowLayout {
    bool oneRow = true;
    double gap = 0;
    double navigationWidth = 0;
    QRectF leading;
    QRectF navigation;
    QRectF switcher;
    double height = kRowHeight;
};
RowLayout layoutRow(double width, const Metrics &metrics, double titleWidth);

} // namespace workspace_toolbar

enum class ViewSwitcherSegment { day, week, month, year };
QString viewSwitcherSegmentName(ViewSwitcherSegment segment);

// One segment of the view switcher: its label shrunk to fit, the selected one
// on the lowest surface container in the primary colour. Announced as a
// checkable button, checked while selected.
class ViewSwitcherSegmentButton : public ui::Themed<QAbstractButton> {
    Q_OBJECT

public:
    ViewSwitcherSegmentButton(ViewSwitcherSegment segment, QWidget *parent = nullptr);
    ViewSwitcherSegment segment() const { return segment_; }

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *event) override;

private:
    ViewSwitcherSegment segment_;
};

// The day, week, month and year segments on a rounded track (134, 174 or
// 238 wide: narrow, medium, wide), scrolling sideways when its place is
// narrower. It only reports taps; the owner decides.
class WorkspaceViewSwitcher : public ui::View {
    Q_OBJECT

public:
    static constexpr int kTrackPadding = 3;

    explicit WorkspaceViewSwitcher(QWidget *parent = nullptr);

    static double segmentWidth(bool narrow, bool medium) { return narrow ? 30 : medium ? 40 : 56; }
    static double trackWidth(bool narrow, bool medium) { return 4 * (segmentWidth(narrow, medium) + 2) + 6; }

    void setSize(bool narrow, bool medium);
    void setCurrent(ViewSwitcherSegment segment);
    ViewSwitcherSegment current() const { return current_; }
    std::function<void(ViewSwitcherSegment)> onTap;

    ViewSwitcherSegmentButton *segmentButton(ViewSwitcherSegment segment) const;
    QWidget *track() const { return track_; }
    QScrollArea *scrollArea() const { return scroll_; }
    QSize sizeHint() const override;

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    bool narrow_ = false;
    bool medium_ = true;
    ViewSwitcherSegment current_ = ViewSwitcherSegment::month;
    QScrollArea *scroll_;
    QWidget *track_;
    std::array<ViewSwitcherSegmentButton *, 4> segments_{};
};

// What the toolbar reads of the workspace and what it asks the workspace to
// do. Commands left unset go to the controller itself (`openYear` then does
// nothing).
struct WorkspaceToolbarInput {
    CalendarWorkspaceController *controller = nullptr;
    bool yearOpen = false;
    // The workspace's width at its last layout (W).
    double workspaceWidth = 1143;
    WorkspaceWindowSizing sizing;
    TargetPlatform platform = TargetPlatform::windows;
    std::function<void(CalendarWorkspaceMode)> selectMode;
    // The segment of the year view: 0 months, 1 weeks.
    std::function<void(int segment)> openYear;
    std::function<void()> showToday;
    std::function<void()> returnFromDay;
    // The desktop pin button, held at the left end; the toolbar takes it (one
    // it is no longer given is deleted). None leaves its place empty.
    QWidget *pinButton = nullptr;
};

// The workspace toolbar: the pin button (and, in a day view reached from
// another view, a back button), the date navigation with the period title,
// and the view switcher; one row when the middle fits, else two. It keeps no
// state: it follows the controller and its month controller, the texts and
// the settings.
class WorkspaceToolbar : public ui::View {
    Q_OBJECT

public:
    explicit WorkspaceToolbar(WorkspaceToolbarInput input, QWidget *parent = nullptr);
    ~WorkspaceToolbar() override;

    const WorkspaceToolbarInput &input() const { return input_; }
    void setInput(WorkspaceToolbarInput input);

    // The toolbar window width T and what follows from it.
    double windowWidth() const;
    workspace_toolbar::Metrics metrics() const;
    double minimumWidth() const { return workspace_toolbar::minimumWidth(metrics()); }
    workspace_toolbar::RowLayout rowLayout(double width) const;
    bool backShown() const;

    ViewSwitcherSegment currentSegment() const;
    // The month the navigation shows: the visible month in the month and year
    // views, else the first of the selected date's month.
    CivilDate navigationMonth() const;
    QString periodTitle() const;
    // Moves the selected date by whole months and years, its day held within
    // the target month; nothing past the years 1 and 9999.
    void shiftDate(int months, int years = 0);
    // One wheel step: a year in the year view, a month in the month view, a
    // week or a day in the week and day views.
    void wheelDate(int step);
    // The date picker at the selected date; the picked day is navigated to.
    Task<> chooseDate();

    IconButton *backButton() const { return back_; }
    DesktopDateWheelRegion *dateWheelRegion() const { return wheel_; }
    MacOSDateNavigation *dateNavigation() const { return navigation_; }
    WorkspaceViewSwitcher *viewSwitcher() const { return switcher_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void listen();
    void place();
    void tapSegment(ViewSwitcherSegment segment);
    bool dragging() const;

    WorkspaceToolbarInput input_;
    QPointer<QWidget> pin_;
    IconButton *back_;
    DesktopDateWheelRegion *wheel_;
    MacOSDateNavigation *navigation_;
    WorkspaceViewSwitcher *switcher_;
    Subscription controllerListener_;
    Subscription calendarListener_;
    double titleWidth_ = 216;
    // What the toolbar's height for a width depends on, when last laid out.
    std::array<double, 3> shape_{};
};

} // namespace app

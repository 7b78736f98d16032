/*
 * Lays out and drives the calendar toolbar: a pin and back button, the date navigation under a
 * wheel region, and the day/week/month/year switcher. setInput() stores the input, listens to its
 * controller and rebuilds; later notices from the controller or its calendar mark the toolbar for
 * another rebuild. A rebuild derives the metrics from an estimated window width, refreshes the
 * children and ends in place(), which applies the pure geometry of layoutRow(). Taps, wheel steps
 * and picked dates go to the input's callbacks or the controller, and the buttons' checked state
 * is set back from there.
 */
#include "platforms/desktop/workspace_toolbar.h"

#include "shared/presentation/calendar/actions/desktop_date_wheel_region.h"
#include "shared/presentation/calendar/year/macos_date_navigation.h"
#include "shared/presentation/common/input/desktop_input_target.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/models/app_settings.h"
#include "shared/services/decorations/month_calendar_metadata.h"

#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace app {

namespace workspace_toolbar {

// Estimates the width the breakpoints are judged by, leaving out the tool column's share and
// putting a toggled-away inspector back in, so opening or closing either does not by itself switch
// the size class. On macOS, a workspace of 1000 with no tool share and an inspector toggled shut
// counts as 1320.
double windowWidth(double workspaceWidth, const WorkspaceWindowSizing &sizing, TargetPlatform platform)
{
    const bool macOS = platform == TargetPlatform::macOS;
    // The outer max keeps the limit from going negative in a small workspace; std::clamp below
    // needs its upper bound to be no less than its lower one.
    const double reserveLimit = std::max(0.0, std::min(288.0, workspaceWidth - kRailWidth - kLeastContentWidth));
    const double reserved = std::clamp(sizing.inspectorReservedWidth, 0.0, reserveLimit);
    // While a resize base is set, the share is what the workspace has gained since that base;
    // otherwise it is the stored expansion.
    const double toolShare =
        sizing.toolResizeBaseWidth ? workspaceWidth - *sizing.toolResizeBaseWidth : sizing.toolExpansion;
    // A known content width wins over the workspace width: the window is rebuilt from content,
    // rail and inspector, and the tool share plays no part.
    if (sizing.inspectorContentWidth) {
        const double inspector = macOS ? 320 : sizing.inspectorOpen ? 288 : sizing.lastInspectorWidth;
        return *sizing.inspectorContentWidth + kRailWidth + inspector;
    }
    if (!sizing.inspectorToggled || sizing.inspectorOpen)
        return workspaceWidth - toolShare;
    // Off macOS, the part still reserved for the inspector is already within the workspace width,
    // so it is taken off the width added back.
    return workspaceWidth - toolShare + (macOS ? 320 : sizing.lastInspectorWidth - reserved);
}

// The three classes do not overlap: below 500 is narrow, 500 up to but not including 1300 is
// medium, and 1300 upwards is wide. The title size has its own step at 1000, inside medium, so a
// width of 1000 gives buttons of 36 with a title of 28.
Metrics metricsAt(double t, bool backShown)
{
    Metrics m;
    m.narrow = t < 500;
    m.wide = t >= 1300;
    m.medium = !m.narrow && !m.wide;
    m.switcherWidth = WorkspaceViewSwitcher::trackWidth(m.narrow, m.medium);
    // One slot of 44 for the pin, and a second one for the back button; place() relies on the same
    // slots.
    m.leadingWidth = backShown ? 88 : 44;
    m.buttonSize = m.narrow ? 32 : 36;
    m.spacing = m.narrow ? 2 : 4;
    m.titleFontSize = t >= 1000 ? 28 : 24;
    return m;
}

// The 12 and the 72 are the switcher's gap and the least title room that layoutRow() asks for in
// one row, so change them together. The 24 comes on top of that sum.
double minimumWidth(const Metrics &m) { return m.leadingWidth + 24 + m.switcherWidth + 12 + m.controlsWidth() + 72; }

double titleWidth(const QString &locale, const QString &japaneseCalendarDisplayMode)
{
    return locale.startsWith(QLatin1String("ja")) && japaneseCalendarDisplayMode == QLatin1String("japaneseEraAndGregorian")
               ? 280
               : 216;
}

// Pure geometry for a width without the outer padding; the caller moves the results by the
// padding. Takes one row if the gap between the leading group and the switcher holds the controls
// and 72 of title. With a width of 900, a switcher of 300, a leading group of 44 and controls of
// 152, the gap is 544 and at least 224 is needed, so it is one row. A title of 216 then makes the
// navigation 368 wide.
RowLayout layoutRow(double width, const Metrics &m, double title)
{
    RowLayout out;
    const double s = m.switcherWidth;
    const double l = m.leadingWidth;
    out.gap = std::max(0.0, width - s - 12 - l);
    out.oneRow = out.gap >= 72 + m.controlsWidth();
    const double titleRoom = out.oneRow ? title : kTwoRowTitleWidth;
    // A title wider than its place is cut back here, so the navigation never exceeds the gap, or
    // the full width when it has its own row.
    out.navigationWidth = std::min(out.oneRow ? out.gap : width, m.controlsWidth() + titleRoom);
    const double switcherTop = (kRowHeight - kSwitcherHeight) / 2;
    if (out.oneRow) {
        out.height = kRowHeight;
        out.leading = QRectF(0, 0, l, kRowHeight);
        out.switcher = QRectF(width - s, switcherTop, s, kSwitcherHeight);
        // Centred in the free span, not in the toolbar: between 44 and 588 the centre is 316, and
        // a navigation of 368 runs from 132 to 500.
        const double centre = (l + width - s - 12) / 2;
        out.navigation = QRectF(centre - out.navigationWidth / 2, 0, out.navigationWidth, kRowHeight);
        return out;
    }
    // The leading group and the switcher wrap, pushed to both ends of each run
    // (8 between items, 4 between runs); the navigation goes below, centred.
    double wrapHeight = kRowHeight;
    out.leading = QRectF(0, 0, l, kRowHeight);
    if (l + 8 + s <= width) {
        out.switcher = QRectF(width - s, switcherTop, s, kSwitcherHeight);
    } else {
        // In a run of its own the switcher starts at the left and shrinks to the width; its scroll
        // area then makes the hidden segments reachable. A negative width counts as 0.
        out.switcher = QRectF(0, kRowHeight + 4, std::min(s, std::max(0.0, width)), kSwitcherHeight);
        wrapHeight = kRowHeight + 4 + kSwitcherHeight;
    }
    out.navigation = QRectF(width / 2 - out.navigationWidth / 2, wrapHeight + 4, out.navigationWidth, kRowHeight);
    out.height = wrapHeight + 4 + kRowHeight;
    return out;
}

} // namespace workspace_toolbar

namespace {

// The order must match the enumeration's values: the buttons are created by position here and
// looked up by value in segmentButton().
constexpr std::array<ViewSwitcherSegment, 4> kSegments = {ViewSwitcherSegment::day, ViewSwitcherSegment::week,
                                                          ViewSwitcherSegment::month, ViewSwitcherSegment::year};

const char *segmentLabelKey(ViewSwitcherSegment segment)
{
    switch (segment) {
    case ViewSwitcherSegment::day: return stringKey("almanac.day");
    case ViewSwitcherSegment::week: return stringKey("calendar.week");
    case ViewSwitcherSegment::month: return stringKey("almanac.month");
    case ViewSwitcherSegment::year: return stringKey("calendar.year");
    }
    return "";
}

QRect roundedRect(const QRectF &r)
{
    return QRect(int(std::lround(r.x())), int(std::lround(r.y())), int(std::lround(r.width())),
                 int(std::lround(r.height())));
}

// The switcher's viewport: a vertical wheel scrolls it sideways while the
// track is wider than its place.
class SwitcherScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        QScrollBar *bar = horizontalScrollBar();
        // With nothing to scroll, the event is ignored so that it can go on to the parent.
        if (bar->maximum() <= 0) {
            event->ignore();
            return;
        }
        // Exact pixels are preferred where the device reports them. Otherwise the angle is scaled
        // down, so a usual wheel notch of 120 moves the track by 30 pixels.
        const QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() / 4 : event->pixelDelta();
        // A sideways delta wins over a vertical one. The sign is turned, so a positive delta moves
        // back towards the first segment.
        bar->setValue(bar->value() - (delta.x() != 0 ? delta.x() : delta.y()));
        event->accept();
    }
};

} // namespace

// These names end up in object names such as macos-mode-week and desktop-toolbar-date-wheel-week,
// so changing one changes how those widgets are found.
QString viewSwitcherSegmentName(ViewSwitcherSegment segment)
{
    switch (segment) {
    case ViewSwitcherSegment::day: return QStringLiteral("day");
    case ViewSwitcherSegment::week: return QStringLiteral("week");
    case ViewSwitcherSegment::month: return QStringLiteral("month");
    case ViewSwitcherSegment::year: return QStringLiteral("year");
    }
    return {};
}

// A segment as assistive technology hears it: a button, selected while it is the current view.
class ViewSwitcherSegmentAccessible final : public QAccessibleWidget {
public:
    explicit ViewSwitcherSegmentAccessible(ViewSwitcherSegmentButton *segment)
        : QAccessibleWidget(segment, QAccessible::Button)
    {
    }

    // Returns null for every other kind of object, which lets Qt go on to its other factories.
    static QAccessibleInterface *factory(const QString &, QObject *object)
    {
        auto *segment = qobject_cast<ViewSwitcherSegmentButton *>(object);
        return segment ? new ViewSwitcherSegmentAccessible(segment) : nullptr;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = button()->isChecked();
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? button()->text() : QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    // Goes through click(), so assistive technology takes the same path as a pointer: the checked
    // state is put back and onTap is run.
    void doAction(const QString &action) override
    {
        if (action == pressAction())
            button()->click();
    }

private:
    // The cast holds because the constructor accepts no other widget type.
    ViewSwitcherSegmentButton *button() const { return static_cast<ViewSwitcherSegmentButton *>(widget()); }
};

ViewSwitcherSegmentButton::ViewSwitcherSegmentButton(ViewSwitcherSegment segment, QWidget *parent)
    : Themed(parent), segment_(segment)
{
    // The static initialiser installs the factory once per process, when the first segment is
    // made, however many switchers follow.
    static const bool announced = [] {
        QAccessible::installFactory(&ViewSwitcherSegmentAccessible::factory);
        return true;
    }();
    (void)announced;
    setObjectName(QStringLiteral("macos-mode-") + viewSwitcherSegmentName(segment));
    setCheckable(true);
    // The owner decides what a tap selects.
    setAutoExclusive(false);
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab, while a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
}

void ViewSwitcherSegmentButton::paintEvent(QPaintEvent *)
{
    const ui::ThemeData &theme = ui::Theme::read(this);
    const ColorScheme &s = theme.scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool selected = isChecked();
    if (selected) {
        p.setPen(Qt::NoPen);
        // A role of 0 counts as not given by the scheme, and the plainer surface role stands in.
        // The text colour below and the track's fill use the same fallback.
        p.setBrush(ui::roleColor(s.surfaceContainerLowest ? s.surfaceContainerLowest : s.surface));
        p.drawRoundedRect(QRectF(rect()), 7, 7);
    }
    // The ring is drawn when the window's focus last moved by keyboard, not after a focus gained
    // by pointer. Its pen is 2 wide, so the rectangle is inset by 1 to keep the whole stroke
    // inside the button.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        p.setPen(QPen(ui::roleColor(s.secondary), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
    }
    ElidedText label;
    label.text = text();
    label.font = styledFont(theme, ui::TextTheme::labelLarge, 13, selected ? QFont::DemiBold : QFont::Normal);
    label.color = ui::roleColor(selected ? s.primary : (s.onSurfaceVariant ? s.onSurfaceVariant : s.onSurface));
    label.alignment = Qt::AlignCenter;
    label.shrinkToFit = true;
    paintElidedText(p, rect().adjusted(6, 0, -6, 0), label);
}

// The track: its rounded fill behind the segments.
class ViewSwitcherTrack : public ui::Themed<QWidget> {
public:
    using Themed::Themed;

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &s = ui::Theme::read(this).scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::roleColor(s.surfaceContainer ? s.surfaceContainer : s.surface));
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

WorkspaceViewSwitcher::WorkspaceViewSwitcher(QWidget *parent) : View(parent)
{
    scroll_ = new SwitcherScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The track keeps the width place() gives it instead of being squeezed to the viewport;
    // without this there would be nothing to scroll.
    scroll_->setWidgetResizable(false);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    track_ = new ViewSwitcherTrack;
    track_->setObjectName(QStringLiteral("macos-view-switcher"));
    for (std::size_t i = 0; i < kSegments.size(); ++i) {
        auto *segment = new ViewSwitcherSegmentButton(kSegments[i], track_);
        connect(segment, &QAbstractButton::clicked, this, [this, segment] {
            // The owner sets the state back.
            segment->setChecked(segment->segment() == current_);
            if (onTap) {
                // Called through a copy, because the tap may replace onTap, or destroy this
                // switcher, while the function is still running.
                const auto tap = onTap;
                tap(segment->segment());
            }
        });
        segments_[i] = segment;
    }
    // The scroll area takes ownership of the track, which was made without a parent.
    scroll_->setWidget(track_);
    setCurrent(current_);
    rebuild();
}

ViewSwitcherSegmentButton *WorkspaceViewSwitcher::segmentButton(ViewSwitcherSegment segment) const
{
    return segments_[std::size_t(segment)];
}

void WorkspaceViewSwitcher::setSize(bool narrow, bool medium)
{
    // Each toolbar rebuild calls this, so an unchanged size stops here without a new layout.
    if (narrow == narrow_ && medium == medium_)
        return;
    narrow_ = narrow;
    medium_ = medium;
    updateGeometry();
    place();
}

void WorkspaceViewSwitcher::setCurrent(ViewSwitcherSegment segment)
{
    current_ = segment;
    for (ViewSwitcherSegmentButton *b : segments_)
        b->setChecked(b->segment() == segment);
    // Brings the chosen segment into view when the track is wider than its place.
    scroll_->ensureWidgetVisible(segmentButton(segment), 0, 0);
}

void WorkspaceViewSwitcher::rebuild()
{
    const AppStrings strings = viewStrings(this);
    for (ViewSwitcherSegmentButton *b : segments_) {
        const QString label = strings.t(QString::fromLatin1(segmentLabelKey(b->segment())));
        b->setText(label);
        b->setAccessibleName(label);
        b->update();
    }
}

QSize WorkspaceViewSwitcher::sizeHint() const
{
    return QSize(int(trackWidth(narrow_, medium_)), int(workspace_toolbar::kSwitcherHeight));
}

void WorkspaceViewSwitcher::place()
{
    const int segment = int(segmentWidth(narrow_, medium_));
    const int h = int(workspace_toolbar::kSwitcherHeight);
    track_->resize(int(trackWidth(narrow_, medium_)), h);
    // Each segment has 1 free on both sides, so the step is its width plus 2. With segments of 60,
    // the third one starts 2 * 62 + 1 = 125 after the padding.
    for (std::size_t i = 0; i < segments_.size(); ++i)
        segments_[i]->setGeometry(kTrackPadding + int(i) * (segment + 2) + 1, kTrackPadding, segment,
                                  h - 2 * kTrackPadding);
    scroll_->setGeometry(rect());
    // A new viewport size can push the current segment out of view, so it is scrolled to again
    // after the geometry is set.
    scroll_->ensureWidgetVisible(segmentButton(current_), 0, 0);
}

void WorkspaceViewSwitcher::resizeEvent(QResizeEvent *event)
{
    View::resizeEvent(event);
    place();
}

WorkspaceToolbar::WorkspaceToolbar(WorkspaceToolbarInput input, QWidget *parent) : View(parent)
{
    setObjectName(QStringLiteral("workspace-toolbar"));
    back_ = new IconButton(Glyph::arrowBack, {}, 20, this);
    back_->setObjectName(QStringLiteral("macos-return-from-day"));
    back_->setFixedSize(36, 36);
    // The callback replaces the controller's own return rather than adding to it; with neither,
    // the click does nothing.
    connect(back_, &QAbstractButton::clicked, this, [this] {
        if (input_.returnFromDay)
            input_.returnFromDay();
        else if (input_.controller)
            input_.controller->returnFromDay();
    });

    MacOSDateNavigation::Config nav;
    navigation_ = new MacOSDateNavigation(nav);
    DesktopDateWheelRegion::Config wheel;
    wheel.onStep = [this](int step) { wheelDate(step); };
    // Asked afresh through the calendar's drag state, so the wheel does not change the date while
    // something is being dragged.
    wheel.enabled = [this] { return !dragging(); };
    wheel_ = new DesktopDateWheelRegion(navigation_, wheel, this);
    // Every press and wheel in the navigation's area stays there: the band
    // behind it neither maximises on a double click nor opens the window menu.
    desktop_input_target::mark(wheel_, DesktopInputTarget::control);
    wheel_->setAttribute(Qt::WA_NoMousePropagation);

    switcher_ = new WorkspaceViewSwitcher(this);
    switcher_->onTap = [this](ViewSwitcherSegment segment) { tapSegment(segment); };
    // Last, because setInput() rebuilds at once and that needs the back button, the navigation,
    // the wheel region and the switcher to exist.
    setInput(std::move(input));
}

WorkspaceToolbar::~WorkspaceToolbar() = default;

// Takes over the pin button: a different one, or null, deletes the pin held so far. A caller must
// therefore not use the old pin after handing in another.
void WorkspaceToolbar::setInput(WorkspaceToolbarInput input)
{
    // Compared before the input is moved into place; afterwards the old controller would no longer
    // be known.
    const bool newController = input.controller != input_.controller;
    if (input.pinButton != pin_) {
        delete pin_.data();
        pin_ = input.pinButton;
        if (pin_) {
            pin_->setParent(this);
            // Changing a widget's parent hides it, so it has to be shown again.
            pin_->show();
        }
    }
    input_ = std::move(input);
    if (newController)
        listen();
    rebuild();
}

void WorkspaceToolbar::listen()
{
    // The old subscriptions are dropped before the null check, so a toolbar left without a
    // controller no longer reacts to the former one.
    controllerListener_.reset();
    calendarListener_.reset();
    if (!input_.controller)
        return;
    controllerListener_ = input_.controller->listen([this] { markNeedsRebuild(); });
    // The calendar is heard separately because the title in month and year view comes from its
    // visible month.
    calendarListener_ = input_.controller->calendar().listen([this] { markNeedsRebuild(); });
}

double WorkspaceToolbar::windowWidth() const
{
    return workspace_toolbar::windowWidth(input_.workspaceWidth, input_.sizing, input_.platform);
}

// The button needs a day view that was entered from somewhere, which is what origin() tells, and
// it gives way to an open year page.
bool WorkspaceToolbar::backShown() const
{
    return input_.controller && input_.controller->selectedMode() == CalendarWorkspaceMode::day &&
           input_.controller->origin().has_value() && !input_.yearOpen;
}

workspace_toolbar::Metrics WorkspaceToolbar::metrics() const
{
    return workspace_toolbar::metricsAt(windowWidth(), backShown());
}

workspace_toolbar::RowLayout WorkspaceToolbar::rowLayout(double width) const
{
    // Padding is taken off both sides here, and place() adds the left one back. titleWidth_ comes
    // from the last rebuild, so that has to run before the rows are measured.
    return workspace_toolbar::layoutRow(width - 2 * workspace_toolbar::kPadding, metrics(), titleWidth_);
}

// An open year page wins over the controller's mode, which keeps its value underneath. Without a
// controller the answer is month, unless the year page is open.
ViewSwitcherSegment WorkspaceToolbar::currentSegment() const
{
    if (input_.yearOpen || !input_.controller)
        return input_.yearOpen ? ViewSwitcherSegment::year : ViewSwitcherSegment::month;
    switch (input_.controller->selectedMode()) {
    case CalendarWorkspaceMode::day: return ViewSwitcherSegment::day;
    case CalendarWorkspaceMode::week: return ViewSwitcherSegment::week;
    case CalendarWorkspaceMode::month: return ViewSwitcherSegment::month;
    }
    return ViewSwitcherSegment::month;
}

// Month and year view follow the month on display, which may differ from the selected date's; week
// and day view follow the selected date.
CivilDate WorkspaceToolbar::navigationMonth() const
{
    if (!input_.controller)
        return CivilDate{};
    CalendarWorkspaceController &c = *input_.controller;
    if (input_.yearOpen || c.selectedMode() == CalendarWorkspaceMode::month)
        return c.calendar().visibleMonth();
    return monthStartDate(c.selectedDate());
}

QString WorkspaceToolbar::periodTitle() const
{
    const AppStrings strings = viewStrings(const_cast<WorkspaceToolbar *>(this));
    const AppSettings &settings = viewSettings(const_cast<WorkspaceToolbar *>(this));
    // A title that comes in two lines is joined with a dot, as the toolbar has one line for it.
    return MonthCalendarMetadata::localizedMonthTitle(navigationMonth(), strings.intlLocale(), settings)
        .replace(QLatin1Char('\n'), QStringLiteral(" · "));
}

// Moves by whole months counted from year 0, starting at the month on display but keeping the
// selected day where it fits. One month back from January 2024 gives index 24287, hence year 2023
// and remainder 11, which is December.
void WorkspaceToolbar::shiftDate(int months, int years)
{
    if (!input_.controller)
        return;
    const CivilDate month = navigationMonth();
    const qint64 index = (qint64(month.year) + years) * 12 + (month.month - 1) + months;
    // Division truncates towards zero, so negative indexes are rounded down by hand: -1 belongs to
    // year -1, which the check below rejects.
    const qint64 year = index >= 0 ? index / 12 : -((-index + 11) / 12);
    if (year <= 0 || year >= 10000)
        return;
    const int targetMonth = int(index - year * 12) + 1;
    // The day is cut to the target month's length: the 31st moved into February 2024 becomes the
    // 29th.
    const int day = std::min(input_.controller->selectedDate().day, CivilDate::daysInMonth(int(year), targetMonth));
    input_.controller->navigateToDate(CivilDate{int(year), targetMonth, day});
}

// A step is worth one unit of the view: a year on the year page, a month in month view, 7 days in
// week view and 1 in day view. Steps that would leave the years 1 to 9999 are dropped.
void WorkspaceToolbar::wheelDate(int step)
{
    if (!input_.controller)
        return;
    if (input_.yearOpen) {
        shiftDate(0, step);
        return;
    }
    CalendarWorkspaceController &c = *input_.controller;
    switch (c.selectedMode()) {
    case CalendarWorkspaceMode::month: shiftDate(step, 0); return;
    case CalendarWorkspaceMode::week:
    case CalendarWorkspaceMode::day: {
        const qint64 days = c.selectedMode() == CalendarWorkspaceMode::week ? 7LL * step : step;
        const CivilDate target = CalendarDates::addDays(c.selectedDate(), days);
        if (target.year >= 1 && target.year <= 9999)
            c.navigateToDate(target);
        return;
    }
    }
}

Task<> WorkspaceToolbar::chooseDate()
{
    if (!input_.controller)
        co_return;
    ui::ViewGuard guard(this);
    const CivilDate today = CalendarDates::now(viewSettings(this).timezone()).date();
    auto picking = showMacOSDatePicker(this, input_.controller->selectedDate(), today);
    const std::optional<CivilDate> picked = co_await std::move(picking);
    // The toolbar may be gone, or its input replaced, by the time the picker closes, so both are
    // checked again after the wait. Closing without a choice changes nothing.
    if (!guard || !picked || !input_.controller)
        co_return;
    input_.controller->navigateToDate(*picked);
}

bool WorkspaceToolbar::dragging() const
{
    return input_.controller && input_.controller->calendar().dragHolder().value().has_value();
}

// Tapping the segment already shown goes to today instead. With the year page open over month
// view, the current segment is year, so a tap on month does select the mode.
void WorkspaceToolbar::tapSegment(ViewSwitcherSegment segment)
{
    if (!input_.controller)
        return;
    if (segment == currentSegment()) {
        if (input_.showToday)
            input_.showToday();
        else
            input_.controller->showToday();
        return;
    }
    if (segment == ViewSwitcherSegment::year) {
        // The controller has no part in the year page here: without the callback, the tap has no
        // effect.
        if (input_.openYear)
            input_.openYear(0);
        return;
    }
    const CalendarWorkspaceMode mode = segment == ViewSwitcherSegment::day    ? CalendarWorkspaceMode::day
                                       : segment == ViewSwitcherSegment::week ? CalendarWorkspaceMode::week
                                                                              : CalendarWorkspaceMode::month;
    if (input_.selectMode)
        input_.selectMode(mode);
    else
        input_.controller->selectMode(mode);
}

void WorkspaceToolbar::rebuild()
{
    const AppStrings strings = viewStrings(this);
    const AppSettings &settings = viewSettings(this);
    // Set before place() and the shape comparison, both of which read it.
    titleWidth_ = workspace_toolbar::titleWidth(strings.intlLocale(), settings.resolvedJapaneseCalendarDisplayMode());
    const workspace_toolbar::Metrics m = metrics();
    const ViewSwitcherSegment segment = currentSegment();
    back_->setToolTip(strings.t(QStringLiteral("toolbar.month")));
    back_->setAccessibleName(back_->toolTip());
    back_->setVisible(backShown());

    const CivilDate month = navigationMonth();
    const QPointer<WorkspaceToolbar> self(this);
    // Wraps an action so that it does nothing once the toolbar is gone; the navigation may hold
    // the callback longer than the toolbar lives.
    const auto act = [self](auto step) {
        return [self, step] {
            if (self)
                step(*self);
        };
    };
    MacOSDateNavigation::Config nav;
    nav.title = periodTitle();
    nav.identifierPrefix = QStringLiteral("macos");
    nav.onTitle = act([](WorkspaceToolbar &t) { runDetached(t.chooseDate()); });
    // A callback stays empty where its step would leave the years 1 to 9999, matching the limits
    // in shiftDate(). In January of year 1 both backward steps are empty; in February the month
    // step is back.
    if (month.year > 1)
        nav.onPreviousYear = act([](WorkspaceToolbar &t) { t.shiftDate(0, -1); });
    if (!(month.year == 1 && month.month == 1))
        nav.onPreviousMonth = act([](WorkspaceToolbar &t) { t.shiftDate(-1, 0); });
    if (!(month.year == 9999 && month.month == 12))
        nav.onNextMonth = act([](WorkspaceToolbar &t) { t.shiftDate(1, 0); });
    if (month.year < 9999)
        nav.onNextYear = act([](WorkspaceToolbar &t) { t.shiftDate(0, 1); });
    nav.titleSize = m.titleFontSize;
    nav.buttonSize = m.buttonSize;
    nav.spacing = m.spacing;
    nav.height = workspace_toolbar::kRowHeight;
    nav.titleStyle = ui::TextTheme::titleLarge;
    nav.letterSpacing = 0;
    navigation_->setConfig(std::move(nav));
    wheel_->setObjectName(QStringLiteral("desktop-toolbar-date-wheel-") + viewSwitcherSegmentName(segment));

    switcher_->setSize(m.narrow, m.medium);
    switcher_->setCurrent(segment);
    // The holder lays out again only when the rows may have changed.
    const std::array<double, 3> shape{m.leadingWidth, m.switcherWidth + 1000 * m.buttonSize, titleWidth_};
    if (shape != shape_) {
        shape_ = shape;
        updateGeometry();
    }
    // Runs even when the shape is unchanged, since a new pin or the same rows at another size
    // still have to be placed.
    place();
}

// Rounded up so that a fractional row is not cut off.
int WorkspaceToolbar::heightForWidth(int width) const { return int(std::ceil(rowLayout(width).height)); }

QSize WorkspaceToolbar::sizeHint() const
{
    // The hint covers a single row; the height of wrapped rows comes from heightForWidth().
    return QSize(int(std::ceil(minimumWidth())), int(workspace_toolbar::kRowHeight));
}

void WorkspaceToolbar::place()
{
    const workspace_toolbar::RowLayout row = rowLayout(width());
    const QPointF origin(workspace_toolbar::kPadding, 0);
    const QRectF leading = row.leading.translated(origin);
    if (pin_) {
        // The pin is held to its slot of 44 and centred in it: a hint of 32 leaves 6 on each side.
        const QSize hint = pin_->sizeHint().boundedTo(QSize(44, 44));
        pin_->setGeometry(int(leading.x() + (44 - hint.width()) / 2), int(leading.y() + (44 - hint.height()) / 2),
                          hint.width(), hint.height());
    }
    // The second slot starts at 44, and a button of 36 inset by 4 ends at 84, within the leading
    // width of 88. It is moved even while hidden, so it is in place when shown.
    back_->move(int(leading.x()) + 44 + 4, int(leading.y()) + 4);
    wheel_->setGeometry(roundedRect(row.navigation.translated(origin)));
    switcher_->setGeometry(roundedRect(row.switcher.translated(origin)));
}

void WorkspaceToolbar::resizeEvent(QResizeEvent *event)
{
    View::resizeEvent(event);
    place();
}

} // namespace app

/*
 * Shows and changes the selected day, as one header band on the desktop, or on the phone as a
 * month panel beside a selected-day panel that folds into a single wide one. rebuild() reads the
 * settings, brings the fold animation and the forecast up to date, makes the labels, and passes
 * them to buildDesktop or buildPhone after clearing the other form's widgets. The owner holds the
 * selected date: gestures go through select(), which reports a day and leaves config_.date alone
 * until setConfig brings it back, while month_ is the picker's own. The fold lives in the
 * settings, so changeMode only saves it and the next rebuild animates towards it. Dragged events
 * share hovering_, edge_ and lastDragPosition_, which finishDrag() resets.
 */
#include "shared/presentation/calendar/day/day_date_picker.h"

#include "shared/app/accessibility.h"
#include "shared/app/animation.h"
#include "shared/app/drag_and_drop.h"
#include "shared/app/app_scope.h"
#include "shared/app/gesture_recognizers.h"
#include "shared/app/haptics.h"
#include "shared/app/paint_effect.h"
#include "shared/app/theme.h"
#include "shared/models/workspace.h"
#include "shared/presentation/calendar/dates/calendar_date_gesture_region.h"
#include "shared/presentation/calendar/day/macos_day_header.h"
#include "shared/presentation/calendar/cards/month_event_drag.h"
#include "shared/presentation/calendar/weather/calendar_weather.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/services/decorations/calendar_date_selection_colors.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/icu_date_format.h"
#include "shared/utils/json.h"
#include "shared/utils/year_calendar_dates.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

const ui::CubicBezier kModeCurve{0.645, 0.045, 0.355, 1};

CivilDate firstOfMonth(const CivilDate &day) { return {day.year, day.month, 1}; }

// Counts months from year 0, so a step across a year end needs no special case: January 2024 and
// -1 give 2024 * 12 + 0 - 1 = 24287, which splits into year 2023 and month 12. January of year 1
// and -1 give year 0, which select() then refuses.
CivilDate addMonths(const CivilDate &month, int delta)
{
    const int index = month.year * 12 + (month.month - 1) + delta;
    return {index / 12, index % 12 + 1, 1};
}

// The chevron of the paging markers and of the toggle, pointing up when not turned.
void paintUpChevron(QPainter &p, const QRectF &box, double turns, const QColor &color)
{
    p.save();
    p.translate(box.center());
    // Qt turns clockwise for positive angles, so 90 degrees points the left chevron up; a turn of
    // 1 adds 180 and points it down.
    p.rotate(90 + turns * 180);
    const QRectF centred(-box.width() / 2, -box.height() / 2, box.width(), box.height());
    paintGlyph(p, Glyph::chevronLeft, centred, color);
    p.restore();
}

// A paging marker beside the month panel while an event is dragged.
class EdgeChevron : public QWidget {
public:
    EdgeChevron(bool next, QWidget *parent) : QWidget(parent), next_(next)
    {
        // The marker lies over the picker and is raised above its panels, so it must let pointer
        // events through to what is below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(next ? QStringLiteral("day-picker-next-month") : QStringLiteral("day-picker-previous-month"));
    }
    void setActive(bool active, quint32 primary)
    {
        active_ = active;
        primary_ = primary;
        update();
    }
    bool active() const { return active_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 5, 5);
        p.fillPath(box, active_ ? ui::roleColor(primary_, 0.82) : ui::roleColor(ui::tokens::quietGrey, 0.6));
        const QRectF glyph(QPointF(width() / 2.0 - 9, height() / 2.0 - 9), QSizeF(18, 18));
        paintGlyph(p, next_ ? Glyph::chevronRight : Glyph::chevronLeft, glyph, ui::roleColor(ui::tokens::inkOnColor));
    }

private:
    bool next_;
    bool active_ = false;
    quint32 primary_ = 0;
};

// The toggle under the picker: a chevron turned with the mode progress.
class ModeToggle : public QAbstractButton {
public:
    explicit ModeToggle(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("day-picker-mode-toggle"));
        setCursor(Qt::PointingHandCursor);
        setFixedSize(80, 32);
    }
    void setTurn(double t, quint32 color)
    {
        turn_ = t;
        color_ = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The widget paints itself, so the disabled look while a mode change is being saved has to
        // come from this lower opacity.
        const QColor color = ui::roleColor(color_, isEnabled() ? 1.0 : 0.38);
        paintUpChevron(p, QRectF(width() / 2.0 - 14, height() / 2.0 - 14, 28, 28), turn_, color);
    }

private:
    double turn_ = 0;
    quint32 color_ = 0;
};

} // namespace

// The two-panel picker's geometry for a width and a mode progress.
struct DayDatePicker::Geometry {
    // The month panel's full width at this picker width. It doesn't shrink with the progress,
    // unlike the width of monthBox.
    double panelWidth = 0;
    QRectF monthBox;
    QRectF selected;
    double height = 0; // without the toggle's 24
};

// The month shown starts as that of the configured date. listen() needs config_ in place and runs
// again on each setConfig, while the gestures and the drop target are set up once and read config_
// when they fire, so a later config needs no new recognizers.
DayDatePicker::DayDatePicker(Config config, QWidget *parent)
    : View(parent), config_(std::move(config)), month_(firstOfMonth(config_.date))
{
    setObjectName(QStringLiteral("day-date-picker"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    listen();
    detector_ = new ui::GestureDetector(this);
    auto swipe = std::make_unique<ui::DragRecognizer>();
    swipe->onStart = [this](const ui::DragDetails &d) { swipeStart(d.position, d.delta); };
    swipe->onUpdate = [this](const ui::DragDetails &d) { swipeUpdate(d.position, d.delta); };
    swipe->onEnd = [this](const ui::DragDetails &d) { swipeEnd(d.position); };
    swipe->onCancel = [this] { swipeCancel(); };
    detector_->add(std::move(swipe));
    auto doubleTap = std::make_unique<ui::DoubleTapRecognizer>();
    doubleTap->onDoubleTap = [this] {
        // In paint mode taps paint days, so a quick pair of them must not leave the screen.
        if (!config_.paintMode && config_.onReturn)
            config_.onReturn();
    };
    detector_->add(std::move(doubleTap));
    // The two panels are one place to drop events on.
    // Cards of the day views, month bars and plain events alike.
    ui::DropTarget::Config drop;
    drop.willAccept = [this](const ui::DragData &data, QPointF) {
        const auto event = month_drag::droppedEvent(data);
        return event && willAcceptDrop(*event);
    };
    drop.onMove = [this](const ui::DragData &data, QPointF at) {
        if (const auto event = month_drag::droppedEvent(data))
            dropMoved(*event, at);
    };
    drop.onLeave = [this](const ui::DragData &) { dropLeft(); };
    drop.onAccept = [this](const ui::DragData &data, QPointF at) {
        if (const auto event = month_drag::droppedEvent(data))
            dropAccepted(*event, at);
    };
    new ui::DropTarget(this, drop);
    markNeedsRebuild();
}

DayDatePicker::~DayDatePicker()
{
    // A forecast still loading must not land in a picker that is going away.
    weather_.dispose();
    edgeTimer_.stop();
}

void DayDatePicker::listen()
{
    // Runs on every setConfig, so the store is subscribed to and initialized again only when it is
    // a different one. The two drag listeners below are renewed each time, since a new config may
    // bring other notifiers or none.
    if (decorations_ != config_.decorations) {
        decorations_ = config_.decorations;
        storeListener_.reset();
        if (decorations_) {
            storeListener_ = decorations_->listen([this] { markNeedsRebuild(); });
            // A store that cannot load shows no painted days.
            runDetached(decorations_->initialize(), [](const QString &) {});
        }
    }
    draggedListener_.reset();
    if (config_.draggedEvent)
        draggedListener_ = config_.draggedEvent->listen([this] {
            // The dragged event going away means the drag ended, perhaps outside the picker where
            // no drop or leave arrives, so the hover and edge state is cleared here too.
            if (!config_.draggedEvent->value())
                finishDrag();
            markNeedsRebuild();
        });
    positionListener_.reset();
    if (config_.dragPosition)
        positionListener_ = config_.dragPosition->listen([this] {
            // Positions are followed only after dropMoved has set hovering_, so a drag elsewhere
            // on the screen neither selects days nor turns months.
            if (hovering_ && ui::isMounted(this) && config_.dragPosition->value())
                moveDrag(*config_.dragPosition->value());
        });
}

void DayDatePicker::setConfig(Config config)
{
    const CivilDate previous = config_.date;
    config_ = std::move(config);
    listen();
    if (config_.date != previous) {
        // A date the picker asked for itself, or whose menu is open, leaves the month alone:
        // tapping 1 February in the last row of January's grid selects it and January stays. A
        // date that comes from elsewhere moves the panel to its month.
        if (config_.date != pendingSelection_ && config_.date != pendingMenuDate_)
            month_ = firstOfMonth(config_.date);
        pendingSelection_.reset();
    }
    markNeedsRebuild();
}

// Reads the saved setting, not the animation, so during a fold it already gives the mode being
// moved to. Without services, or with any value other than the text "minimal", the picker counts
// as full.
bool DayDatePicker::minimal() const
{
    const AppServices *services = AppScope::maybeRead(this);
    if (!services || !services->repository)
        return false;
    const PreferenceValue mode =
        services->repository->workspace().settings().japan()[QStringLiteral("todoDatePickerMode")];
    const QString *text = std::get_if<QString>(&mode);
    return text && *text == QLatin1String("minimal");
}

// 0 is the full picker and 1 the minimal one. Before the first rebuild has made the animation, the
// saved mode stands in, so an early size request gets a progress that fits.
double DayDatePicker::modeProgress() const { return modeAnimation_ ? modeAnimation_->value() : (minimal() ? 1 : 0); }

bool DayDatePicker::modeAnimating() const { return modeAnimation_ && modeAnimation_->isRunning(); }

bool DayDatePicker::dragActive() const { return hovering_ || (config_.draggedEvent && config_.draggedEvent->value()); }

bool DayDatePicker::chevronsShown() const
{
    // The markers belong to the resting full picker alone: the setting must say full, the
    // animation must have stopped and the progress must be exactly 0, since they are placed beside
    // a month panel of full width.
    return !config_.desktop && dragActive() && !minimal() && !modeAnimating() && modeProgress() == 0;
}

// Takes a snapshot of settings, theme, forecast and painted colours. While the store switches
// accounts its colours are left out, so one account's painted days don't show under another, but
// its opacity is still used.
DayDateLabels DayDatePicker::makeLabels()
{
    const AppSettings settings = MirvoContext::repo(this).workspace().settings();
    const ui::ThemeData &theme = ui::Theme::of(this);
    DayDateLabels::Inputs in{.settings = settings,
                             .strings = MirvoContext::strings(this),
                             .scheme = theme.scheme(),
                             .body = theme.theme.textTheme.styles[ui::TextTheme::bodyMedium].value_or(ui::TextStyle{})};
    in.weather = weather_.weather();
    if (decorations_) {
        if (!decorations_->isSwitching())
            in.dateColors = decorations_->dates();
        in.dateOpacity = decorations_->opacity();
    }
    return DayDateLabels(std::move(in));
}

// Runs first in rebuild(), since everything after it reads modeProgress(). The first call, and any
// call under reduced motion, jumps to the target; otherwise the animation starts only when the
// mode differs from previousMinimal_. The rebuilds that the animation itself requests find the
// same mode and leave it running.
void DayDatePicker::syncModeAnimation(const AppSettings &settings)
{
    const PreferenceValue mode = settings.japan()[QStringLiteral("todoDatePickerMode")];
    const QString *text = std::get_if<QString>(&mode);
    const bool isMinimal = text && *text == QLatin1String("minimal");
    if (!modeAnimation_) {
        modeAnimation_ = std::make_unique<ui::Animation>(kModeDurationMs, kModeCurve);
        modeAnimation_->setOnChanged([this] {
            // Both are needed for each step: the rebuild moves the parts and picks the number's
            // font, and updateGeometry lets the parent layout ask for the new height.
            markNeedsRebuild();
            updateGeometry();
        });
    }
    const double target = isMinimal ? 1 : 0;
    if (!previousMinimal_ || ui::AccessibilityScope::read(this).reduceMotion) {
        modeAnimation_->setProgress(target);
    } else if (isMinimal != *previousMinimal_) {
        if (isMinimal)
            modeAnimation_->forward();
        else
            modeAnimation_->reverse();
    }
    previousMinimal_ = isMinimal;
}

void DayDatePicker::rebuild()
{
    const AppSettings settings = MirvoContext::repo(this).workspace().settings();
    syncModeAnimation(settings);
    const AppStrings strings = MirvoContext::strings(this);
    // Must come before makeLabels(), which copies the forecast: a changed weather key forgets the
    // old days here, and labels made earlier would still show them. The answer arrives later and
    // asks for another rebuild, if the picker still exists.
    weather_.refresh(settings, strings.languageCode(), [self = QPointer(this)] {
        if (self)
            self->markNeedsRebuild();
    });
    // Kept after the build because gridDates() and paintEvent() read it.
    labels_.emplace(makeLabels());
    const DayDateLabels &labels = *labels_;
    const MonthDayInfo info = labels.info(config_.date, month_);
    const QString lunar = labels.lunarText(info);
    std::optional<QString> holiday;
    // The rule of the cells and of every other view: Japanese holidays in
    // Japanese, the Chinese table in Chinese, none in other languages.
    if (settings.showHolidays())
        holiday = MonthCalendarMetadata::nationalHoliday(config_.date, strings.languageCode());
    if (config_.desktop) {
        clearPhone();
        buildDesktop(labels, info, lunar, holiday);
    } else {
        clearDesktop();
        buildPhone(labels, info, lunar, holiday);
    }
    update();
}

// ---- desktop

void DayDatePicker::clearDesktop()
{
    // buildDesktop makes the header and its region again when it finds the pointers null, so going
    // from phone to desktop and back needs no other bookkeeping.
    delete headerRegion_.data();
}

// Gathers the band's content afresh on every rebuild but creates the widgets once; later calls
// only hand the existing header a new config. What outlives a call therefore has to read the
// current state through the guarded pointer instead of keeping a copy of the date.
void DayDatePicker::buildDesktop(const DayDateLabels &labels, const MonthDayInfo &info, const QString &lunar,
                                 const std::optional<QString> &holiday)
{
    const AppSettings &settings = labels.settings();
    MacOSDayHeader::Config header;
    header.date = config_.date;
    QStringList details;
    if (!lunar.isEmpty())
        details << lunar;
    if (holiday)
        details << *holiday;
    header.details = details.join(QStringLiteral(" · "));
    header.background = labels.background(info);
    header.isToday = info.isToday;
    header.fontOffset = labels.fontOffset();
    header.onWeekTap = config_.onOpenWeeks;
    if (settings.showWeekNumbers()) {
        // The number is taken from the first day of the week, not from the selected day, so all
        // seven days of a row give the same number even where a year changes within the week.
        const CivilDate start = CalendarDates::weekStart(config_.date, int(settings.firstWeekday()));
        const int number = YearCalendarDates::localeWeekNumber(start, labels.strings().intlLocale());
        header.weekNumber = number;
        header.weekLabel = labels.strings().t(QStringLiteral("calendar.week.number.format"))
                               .replace(QStringLiteral("%d"), QString::number(number));
    }
    // The first test guards the dereference of info.weather below.
    if (info.weather && labels.weatherVisible(info)) {
        const ui::ThemeData &theme = ui::Theme::read(this);
        DayWeatherChip::Content chip;
        chip.weather = *info.weather;
        chip.tint = header.background;
        chip.withTemperatures = true;
        chip.font = styledFont(theme, ui::TextTheme::bodyMedium, 15 + labels.fontOffset());
        // A colour of 0 counts as not set by the scheme, so the plain on-surface colour takes
        // over.
        chip.textColor = theme.scheme().onSurfaceVariant ? theme.scheme().onSurfaceVariant : theme.scheme().onSurface;
        chip.highlight = theme.scheme().onSurface;
        const QPointer self(this);
        // The header makes the chip itself through this function, which holds a copy of the
        // content because it may run after buildDesktop has returned.
        header.weather = [chip, self](QWidget *parent) -> QWidget * {
            auto *widget = new DayWeatherChip(chip, parent);
            QObject::connect(widget, &QAbstractButton::clicked, widget, [self] {
                if (self)
                    self->showWeather();
            });
            return widget;
        };
    }
    if (!header_) {
        // The region is built around the header and is the widget that gets placed, so the header
        // fills whatever rectangle the region has.
        header_ = new MacOSDayHeader(header);
        CalendarDateGestureRegion::Config region;
        region.date = config_.date;
        headerRegion_ = new CalendarDateGestureRegion(header_, region, this);
        headerRegion_->setObjectName(QStringLiteral("day-header-region"));
        headerRegion_->show();
        // The band takes dropped events for the selected day.
        ui::DropTarget::Config drop;
        const QPointer self(this);
        drop.willAccept = [self](const ui::DragData &data, QPointF) {
            const auto event = month_drag::droppedEvent(data);
            return self && event && self->config_.canDrop && self->config_.canDrop(*event);
        };
        drop.onMove = [self](const ui::DragData &, QPointF) {
            if (self && self->header_)
                self->header_->setDropHighlight(true);
        };
        drop.onLeave = [self](const ui::DragData &) {
            if (self && self->header_)
                self->header_->setDropHighlight(false);
        };
        drop.onAccept = [self](const ui::DragData &data, QPointF) {
            const auto event = month_drag::droppedEvent(data);
            if (!self || !event)
                return;
            if (self->header_)
                self->header_->setDropHighlight(false);
            // Takes the date from config_ at the moment of the drop. The target is made once, and
            // a date captured then would send later drops to the day first shown.
            if (self->config_.canDrop && self->config_.canDrop(*event) && self->config_.onDrop)
                self->config_.onDrop(*event, self->config_.date);
        };
        new ui::DropTarget(headerRegion_, drop);
    } else {
        header_->setConfig(header);
    }
    // Repeated on each rebuild, since the date and the paint mode decide which gestures the region
    // has.
    configureRegion(*headerRegion_, config_.date, false);
    headerRegion_->setGeometry(rect());
    updateGeometry();
}

// ---- phone

void DayDatePicker::clearPhone()
{
    // Deleting monthBox_ takes the month panel inside it along. buildPhone creates again whichever
    // of these widgets is missing.
    delete monthBox_.data();
    delete selectedRegion_.data();
    delete toggle_.data();
    delete previousChevron_.data();
    delete nextChevron_.data();
}

// The dates of the month panel in row order, at least five rows of seven. A month that fits four
// rows exactly, such as a February of 28 days starting on the first weekday, gets the next seven
// days added. Needs labels_, so it can only run once rebuild() has made them.
QList<CivilDate> DayDatePicker::gridDates() const
{
    const AppSettings &settings = labels_->settings();
    QList<CivilDate> grid = CalendarDates::monthGrid(month_, int(settings.firstWeekday()));
    while (grid.size() < 35)
        grid.push_back(grid.back().addDays(1));
    return grid;
}

QStringList DayDatePicker::weekdayLabels(const QList<CivilDate> &grid, const AppStrings &strings) const
{
    static const char *const narrow[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    static const QRegularExpression prefix(QStringLiteral("^(星期|周)"));
    const QString &code = strings.languageCode();
    // The traditional code must be tested before the general "zh" prefix, which it also matches.
    const QString locale = code == QLatin1String("zh-Hant")        ? QStringLiteral("zh_TW")
                           : code.startsWith(QLatin1String("zh")) ? QStringLiteral("zh")
                                                                   : code;
    QStringList out;
    // The first seven dates of the grid are its columns, so the labels follow the first-weekday
    // setting by themselves. English takes its narrow names from the app's strings; other
    // languages take the ICU short name, with the Chinese prefix removed so that 周一 becomes 一.
    for (int i = 0; i < 7 && i < grid.size(); ++i) {
        const CivilDate &day = grid[i];
        if (code.startsWith(QLatin1String("en")))
            out << strings.t(QStringLiteral("core.weekday.narrow.") + QLatin1String(narrow[day.weekday() - 1]));
        else
            out << IcuDateFormat::formatPattern(LocalDateTime::atMidnight(day), locale, QStringLiteral("E"))
                       .remove(prefix);
    }
    return out;
}

// Moves both panels in a straight line between their two places. At width 360 and progress 0 each
// panel is (360 - 36) / 2 = 162 wide, at x 12 and x 186, which leaves three gaps of 12. With a
// minimal height of 100 and progress 0.5, the month box is 81 wide at x 6, the selected panel 261
// wide at x 93, and the height 134.
DayDatePicker::Geometry DayDatePicker::geometry(int width) const
{
    Geometry g;
    const double t = modeProgress();
    const double W = width;
    const double a = std::max((W - 36) / 2, 0.0);
    // Measured by buildPhone for the width the picker had then, not for the width passed in.
    const double H = minimalHeight_;
    g.panelWidth = a;
    g.monthBox = QRectF(12 * (1 - t), 8 * (1 - t), a * (1 - t), 160 + (H - 160) * t);
    const QRectF fullRect(24 + a, 8, a, 160), minimalRect(0, 0, W, H);
    g.selected = QRectF(fullRect.x() + (minimalRect.x() - fullRect.x()) * t,
                        fullRect.y() + (minimalRect.y() - fullRect.y()) * t,
                        fullRect.width() + (minimalRect.width() - fullRect.width()) * t,
                        fullRect.height() + (minimalRect.height() - fullRect.height()) * t);
    g.height = 168 + (H - 168) * t;
    return g;
}

QRect DayDatePicker::monthBoxGeometry() const { return monthBox_ ? monthBox_->geometry() : QRect(); }

// Sets the gestures of a month cell, or with `cell` false those of the desktop band and the
// selected panel. A cell passes each tap to tapDate(); the other two react to a tap only in paint
// mode, by painting the selected day. Paint mode drops the double tap, the date menu and the timed
// add, so a press can't do anything but paint.
void DayDatePicker::configureRegion(CalendarDateGestureRegion &region, CivilDate day, bool cell)
{
    CalendarDateGestureRegion::Config c;
    c.date = day;
    c.longPressDurationMs = 500;
    c.selected = day == config_.date;
    const QPointer self(this);
    if (cell)
        c.onTap = [self, day] {
            if (self)
                self->tapDate(day);
        };
    else if (config_.paintMode)
        c.onTap = [self] {
            if (self && self->config_.onPaintDate)
                self->config_.onPaintDate(self->config_.date);
        };
    if (!config_.paintMode) {
        c.onDoubleTap = [self] {
            if (self && self->config_.onReturn)
                self->config_.onReturn();
        };
        c.onDateMenu = [self](CivilDate d, QPointF at) {
            if (!self)
                return;
            // Set before the callback, because the owner may answer by selecting this day at once,
            // and setConfig must then already know to keep the month in place under the open menu.
            self->pendingMenuDate_ = d;
            if (self->config_.onDateMenu)
                self->config_.onDateMenu(d, at);
        };
        c.onDateMenuMove = [self](QPointF at) {
            if (self && self->config_.onDateMenuMove)
                self->config_.onDateMenuMove(at);
        };
        c.onDateMenuEnd = [self] {
            if (!self)
                return;
            // Cleared before the callback, so a date the owner sets in answer to the menu's end
            // moves the month as usual.
            self->pendingMenuDate_.reset();
            if (self->config_.onDateMenuEnd)
                self->config_.onDateMenuEnd();
        };
        c.onDateMenuCancel = [self] {
            if (!self)
                return;
            self->pendingMenuDate_.reset();
            if (self->config_.onDateMenuCancel)
                self->config_.onDateMenuCancel();
        };
        if (config_.onAdd)
            c.onTimedAdd = [self, day] {
                if (!self || !self->config_.onAdd)
                    return;
                // Adding may make the owner select the day; with this set, setConfig accepts it
                // without changing the month.
                self->pendingSelection_ = day;
                self->config_.onAdd(day);
            };
    }
    region.setConfig(std::move(c));
}

// Fills the month panel's cells from a single query, then tests each loaded event against each
// day. An event over several days gives a dot on every one of them.
void DayDatePicker::buildMonthPanel(const DayDateLabels &labels)
{
    const AppSettings &settings = labels.settings();
    const ColorScheme &scheme = labels.inputs().scheme;
    const QList<CivilDate> grid = gridDates();
    const QString zone = settings.timezone();

    // One range query for the whole grid; each cell keeps its first ten.
    std::vector<CalendarEvent> events;
    std::vector<MirvoCalendar> calendars;
    try {
        const std::unique_ptr<MirvoEventService> service = MirvoContext::mirvoEvents(this);
        const Instant from = CalendarDates::fromCivil(grid.front(), 0, zone);
        // The end is midnight after the last day in the settings' time zone, so that the whole
        // last day falls within the range.
        const Instant to = CalendarDates::fromCivil(grid.back().addDays(1), 0, zone);
        events = service->eventsInRange(from, to);
        calendars = service->calendars();
    } catch (const std::exception &) {
        // The calendars are read after the events, so a failure there can leave events already
        // loaded. They are dropped as well, and the panel is built without dots.
        events.clear();
    }
    QHash<QString, quint32> calendarColours;
    for (const MirvoCalendar &calendar : calendars)
        calendarColours.insert(calendar.id(), quint32(calendar.color()));

    const CalendarDateSelectionColors selection =
        CalendarDateSelectionColors::fromSettings(scheme, ui::Theme::read(this).theme.platform, settings);
    std::vector<DayPickerMonthPanel::Day> days;
    days.reserve(grid.size());
    for (const CivilDate &day : grid) {
        const MonthDayInfo info = labels.info(day, month_);
        DayPickerMonthPanel::Day entry;
        DayPickerDateCell::Content &content = entry.content;
        content.date = day;
        content.inMonth = info.inMonth;
        content.selected = day == config_.date;
        content.today = info.isToday;
        // Here a day whose painted colour was cleared hides its holiday and weekday colours; the
        // header and the selected panel call this without the flag and still show them.
        content.background = labels.background(info, true);
        content.selectionBackground = selection.background;
        content.selectionForeground = selection.foreground;
        content.onSurface = scheme.onSurface;
        content.label = IcuDateFormat::formatSkeleton(LocalDateTime::atMidnight(day), labels.strings().intlLocale(),
                                                      QStringLiteral("yMMMMEEEEd"));
        // Dots keep the order in which the service returned the events, and the loop ends at ten.
        // An event that can't be tested against the day is skipped, so one bad recurrence doesn't
        // empty the cell.
        for (const CalendarEvent &event : events) {
            if (content.dots.size() >= 10)
                break;
            bool on = false;
            try {
                on = CalendarDates::occursOn(event, day, zone);
            } catch (const std::exception &) {
                on = false;
            }
            if (!on)
                continue;
            content.dots << DayDateLabels::dotColor(event, calendarColours, settings);
        }
        entry.configure = [this, day](CalendarDateGestureRegion &region) { configureRegion(region, day, true); };
        days.push_back(std::move(entry));
    }
    const QFont weekdayFont = labels.fixedFont(11, QFont::Medium);
    panel_->setContent(weekdayLabels(grid, labels.strings()), weekdayFont,
                       scheme.onSurfaceVariant ? scheme.onSurfaceVariant : scheme.onSurface, labels.surfaceLow(),
                       scheme.outlineVariant, std::move(days));
}

// Updates the phone widgets in place and creates those that are missing. minimalHeight_ is set
// first because geometry() interpolates towards it, and placePhone() comes last, once every widget
// it positions exists.
void DayDatePicker::buildPhone(const DayDateLabels &labels, const MonthDayInfo &info, const QString &lunar,
                               const std::optional<QString> &holiday)
{
    const ColorScheme &scheme = labels.inputs().scheme;
    const AppStrings &strings = labels.strings();
    const bool isMinimal = minimal();
    const double t = modeProgress();
    const bool weatherShown = labels.weatherVisible(info);
    minimalHeight_ = labels.minimalPanelHeight(config_.date, lunar, holiday, weatherShown, std::max(width(), 0));

    // The month panel goes once the picker rests in minimal mode.
    const bool withMonth = !(t >= 1 && isMinimal);
    // Progress alone can't decide this: when an unfold starts, the setting already says full while
    // the progress is still 1, and the panel has to exist from that first step on.
    if (withMonth && !monthBox_) {
        monthBox_ = new QWidget(this);
        monthBox_->setObjectName(QStringLiteral("day-picker-month-box"));
        panel_ = new DayPickerMonthPanel(monthBox_);
        monthBox_->show();
        // Keeps the box behind the selected panel, which widens to the left over its place during
        // a fold.
        monthBox_->lower();
    } else if (!withMonth && monthBox_) {
        delete monthBox_.data();
    }
    // Null after the box has been deleted, so the event query is skipped while the picker rests in
    // minimal mode.
    if (panel_)
        buildMonthPanel(labels);

    if (!selectedRegion_) {
        selected_ = new DaySelectedDatePanel;
        CalendarDateGestureRegion::Config region;
        region.date = config_.date;
        selectedRegion_ = new CalendarDateGestureRegion(selected_, region, this);
        selectedRegion_->setObjectName(QStringLiteral("day-selected-date-region"));
        selectedRegion_->show();
    }
    configureRegion(*selectedRegion_, config_.date, false);

    DaySelectedDatePanel::Content content;
    content.number = QString::number(config_.date.day);
    content.weekday = labels.weekdayName(config_.date);
    content.lunar = lunar;
    content.holiday = holiday;
    content.numberFont = labels.dayFont(t);
    content.weekdayFont = labels.weekdayFont();
    content.lunarFont = labels.lunarFont();
    content.holidayFont = labels.holidayFont(t);
    content.fill = labels.background(info);
    content.outline = scheme.outlineVariant;
    content.numberColor = scheme.onSurface;
    content.secondary = scheme.onSurfaceVariant ? scheme.onSurfaceVariant : scheme.onSurface;
    content.chipFill = labels.surfaceLow();
    content.holidayChip = labels.holidayChip();
    content.progress = t;
    content.panelHeight = minimalHeight_;
    content.hasWeather = weatherShown;
    selected_->setContent(content);
    if (weatherShown) {
        DayWeatherChip::Content chip;
        chip.weather = *info.weather;
        chip.tint = content.fill;
        // The chip is made anew only when its weather or its tint differs. Other rebuilds, such as
        // the steps of a fold, leave it in place, so a press on it isn't cut off.
        if (!selectedWeather_ || selectedWeather_->content().weather != chip.weather ||
            selectedWeather_->content().tint != chip.tint) {
            delete selectedWeather_.data();
            selectedWeather_ = new DayWeatherChip(chip, selected_);
            connect(selectedWeather_, &QAbstractButton::clicked, this, [this] { showWeather(); });
            selectedWeather_->show();
        }
    } else {
        delete selectedWeather_.data();
    }

    if (!toggle_) {
        auto *toggle = new ModeToggle(this);
        // Asks for the mode at the time of the click; the button outlives this call, and isMinimal
        // would be out of date after the first change.
        connect(toggle, &QAbstractButton::clicked, this, [this] { changeMode(!minimal()); });
        toggle_ = toggle;
        toggle->show();
    }
    static_cast<ModeToggle *>(toggle_.data())->setTurn(t, scheme.onSurfaceVariant);
    // Turned back on by the rebuild that saveMode() requests when it is done.
    toggle_->setEnabled(!modeBusy_);
    toggle_->setToolTip(strings.t(isMinimal ? QStringLiteral("ui.day.date.picker.expand_month_calendar")
                                            : QStringLiteral("ui.day.date.picker.collapse_month_calendar")));

    if (!previousChevron_) {
        previousChevron_ = new EdgeChevron(false, this);
        nextChevron_ = new EdgeChevron(true, this);
    }
    static_cast<EdgeChevron *>(previousChevron_.data())->setActive(edge_ < 0, scheme.primary);
    static_cast<EdgeChevron *>(nextChevron_.data())->setActive(edge_ > 0, scheme.primary);
    previousChevron_->setVisible(chevronsShown());
    nextChevron_->setVisible(chevronsShown());
    placePhone();
    updateGeometry();
}

void DayDatePicker::placePhone()
{
    const Geometry g = geometry(width());
    const double t = modeProgress();
    if (monthBox_) {
        monthBox_->setGeometry(g.monthBox.toAlignedRect());
        if (panel_) {
            // The panel keeps its full width while its box narrows, and the effect squeezes the
            // painting by 1 - t instead. The cells are thus not laid out again at each step, and
            // presses are ignored while the picture and the real cell positions differ.
            panel_->setGeometry(0, 0, int(std::lround(g.panelWidth)), DayPickerMonthPanel::kHeight);
            ui::PaintTransformEffect::on(panel_)->set(1 - t, 1);
            panel_->setAttribute(Qt::WA_TransparentForMouseEvents, modeAnimating());
        }
    }
    if (selectedRegion_)
        selectedRegion_->setGeometry(g.selected.toAlignedRect());
    // In the top right corner with a margin of 6: in a panel 162 wide the 36 wide chip starts at x
    // 120.
    if (selectedWeather_ && selected_)
        selectedWeather_->setGeometry(QRect(int(std::lround(g.selected.width())) - 6 - 36, 6, 36, 36));
    // The toggle is 32 high but only 24 are reserved below the panels, so it reaches 8 up into
    // them: at a height of 168 it runs from y 160 to 192.
    if (toggle_)
        toggle_->move(int(std::lround((width() - toggle_->width()) / 2.0)), int(std::lround(g.height + 24)) - toggle_->height());
    // Both markers are created together, so one test covers the two. They sit in the gaps beside
    // the month panel: at width 360 from x 2 to 12 and from x 174 to 184, centred on y 88 like the
    // panel's box.
    if (previousChevron_) {
        previousChevron_->setGeometry(2, 44, 10, 88);
        nextChevron_->setGeometry(int(std::lround(g.panelWidth + 12)), 44, 10, 88);
        previousChevron_->raise();
        nextChevron_->raise();
    }
}

// The panels plus 24 for the toggle, 168 + 24 = 192 in full mode. Rounded up so that a fractional
// height during a fold doesn't cut off the last pixel row. Before the header exists, the desktop
// answers with its minimum.
int DayDatePicker::heightForWidth(int width) const
{
    if (config_.desktop)
        return header_ ? header_->heightForWidth(width) : MacOSDayHeader::kMinHeight;
    return int(std::ceil(geometry(width).height + 24));
}

QSize DayDatePicker::sizeHint() const { return {360, heightForWidth(360)}; }

void DayDatePicker::resizeEvent(QResizeEvent *event)
{
    View::resizeEvent(event);
    if (headerRegion_)
        headerRegion_->setGeometry(rect());
    // The minimal panel's height depends on how its text wraps, so a new width needs a new
    // measurement and not just new positions.
    if (!config_.desktop)
        markNeedsRebuild();
}

// Fades the ground behind the panels from the surface colour at progress 0 to the selected day's
// fill at 1, each channel on its own: 255 and 155 give 205 halfway. Alpha is listed last because
// QColor takes it as its fourth argument. Nothing is painted until the first rebuild has made the
// labels.
void DayDatePicker::paintEvent(QPaintEvent *)
{
    if (config_.desktop || !labels_)
        return;
    QPainter p(this);
    const double t = modeProgress();
    const quint32 surface = labels_->inputs().scheme.surface;
    const quint32 day = labels_->background(labels_->info(config_.date, month_));
    const auto channel = [&](int shift) {
        const double a = (surface >> shift) & 0xFF, b = (day >> shift) & 0xFF;
        return int(std::lround(a + (b - a) * t));
    };
    p.fillRect(rect(), QColor(channel(16), channel(8), channel(0), channel(24)));
}

// ---- selection

void DayDatePicker::tapDate(CivilDate day)
{
    if (config_.paintMode) {
        if (config_.onPaintDate)
            config_.onPaintDate(day);
        return;
    }
    // Keeps the month, so a tapped day of the neighbouring month stays under the finger.
    select(day, true);
}

// Asks the owner for a day instead of setting it. Years outside 1 to 9999 are refused, which also
// stops paging at both ends. The month moves only without `preserveMonth`, and it can move even
// when the day is already selected, in which case nothing is reported.
void DayDatePicker::select(CivilDate day, bool preserveMonth)
{
    if (day.year < 1 || day.year > 9999)
        return;
    if (!preserveMonth && firstOfMonth(day) != month_) {
        month_ = firstOfMonth(day);
        markNeedsRebuild();
    }
    if (day != config_.date) {
        // Must be set before onSelect, which may call setConfig straight away.
        pendingSelection_ = day;
        if (config_.onSelect)
            config_.onSelect(day);
    }
}

// Paging also selects: from any day shown in March, a step of 1 asks for 1 April. The step counts
// from the month on show, which can differ from that of the selected day.
void DayDatePicker::changeMonth(int delta) { select(addMonths(month_, delta)); }

// ---- mode

void DayDatePicker::changeMode(bool toMinimal)
{
    // One save at a time, and none for the mode already set, so an upward swipe on a minimal
    // picker does nothing.
    if (modeBusy_ || minimal() == toMinimal)
        return;
    runDetached(saveMode(toMinimal));
}

// Writes the mode and holds modeBusy_ until the answer is in. The fold isn't started here: the
// rebuild requested at the end reads the setting, and syncModeAnimation() animates if it has
// changed.
Task<> DayDatePicker::saveMode(bool toMinimal)
{
    ui::ViewGuard guard(this);
    modeBusy_ = true;
    markNeedsRebuild();
    const QString value = toMinimal ? QStringLiteral("minimal") : QStringLiteral("full");
    WorkspaceRepository &repo = MirvoContext::repo(this);
    const AppStrings strings = MirvoContext::strings(this);
    bool failed = false;
    try {
        // The call itself is inside the try, so an error thrown before the first suspension ends
        // in the same message as a failed save.
        auto saving = repo.updateSettings(Json{{"japan", {{"todoDatePickerMode", value.toStdString()}}}});
        co_await std::move(saving);
    } catch (const std::exception &) {
        failed = true;
    }
    // The view may have been destroyed during the save, so no member may be touched before this
    // test. The strings were copied before the wait for the same use afterwards.
    if (!guard)
        co_return;
    if (failed)
        showAppMessage(this, strings.saveError());
    modeBusy_ = false;
    markNeedsRebuild();
}

// ---- weather

void DayDatePicker::showWeather() { runDetached(showWeatherPage()); }

// Waits until the weather page closes and then loads the forecast again, with settings read after
// the wait so that changes made on the page count. Without a key no load was ever begun, and there
// is nothing to repeat.
Task<> DayDatePicker::showWeatherPage()
{
    ui::ViewGuard guard(this);
    auto page = showCalendarWeather(this);
    co_await std::move(page);
    if (!guard || !weather_.key())
        co_return;
    const AppSettings settings = MirvoContext::repo(this).workspace().settings();
    weather_.reload(settings, MirvoContext::strings(this).languageCode(), [self = QPointer(this)] {
        if (self)
            self->markNeedsRebuild();
    });
}

// ---- dragging events onto the picker

bool DayDatePicker::willAcceptDrop(const CalendarEvent &event) const
{
    // Refused during a fold and in minimal mode, where there are no cells at rest to aim at. The
    // desktop band has a drop target of its own.
    return !config_.desktop && !minimal() && !modeAnimating() && config_.canDrop && config_.canDrop(event);
}

// The first accepted move turns hovering on, which lets the position listener take over. The
// position already reported is applied at once, since the listener hears only later changes and a
// pointer at rest would otherwise go unnoticed.
void DayDatePicker::dropMoved(const CalendarEvent &event, std::optional<QPointF> position)
{
    if (!willAcceptDrop(event))
        return;
    const bool reported = config_.dragPosition && config_.dragPosition->value();
    if (!hovering_) {
        hovering_ = true;
        markNeedsRebuild();
        if (reported)
            moveDrag(*config_.dragPosition->value());
    }
    // Without the day screen's position the drop target's own moves lead.
    if (!reported && position)
        moveDrag(*position);
}

void DayDatePicker::dropAccepted(const CalendarEvent &event, std::optional<QPointF> position)
{
    if (!minimal() && !modeAnimating()) {
        std::optional<CivilDate> target;
        // The day screen's position wins over the drop target's own, as in dropMoved.
        const std::optional<QPointF> at =
            config_.dragPosition && config_.dragPosition->value() ? config_.dragPosition->value() : position;
        // On an edge there is no cell under the pointer, so the event goes to the selected day,
        // which edge paging has been moving along. Elsewhere it goes to the cell below the
        // pointer, and a drop between cells changes nothing.
        if (edge_ != 0)
            target = config_.date;
        else if (at)
            target = dateAt(*at);
        if (target && config_.canDrop && config_.canDrop(event) && config_.onDrop)
            config_.onDrop(event, *target);
    }
    // Runs even when the drop was refused or had no target, or the markers would stay up.
    finishDrag();
}

void DayDatePicker::dropLeft() { finishDrag(); }

// The single step for each new drag position, in window coordinates. On an edge it turns the month
// and keeps a timer going; anywhere else it stops the timer and selects the day under the pointer.
void DayDatePicker::moveDrag(QPointF position)
{
    lastDragPosition_ = position;
    if (!hovering_) {
        hovering_ = true;
        markNeedsRebuild();
    }
    const int edge = edgeAt(position);
    if (edge != edge_) {
        edge_ = edge;
        markNeedsRebuild();
    }
    if (edge != 0) {
        const Instant now = Clock::instance().now();
        // The first touch of an edge pages at once, as no time is stored yet; after that
        // kEdgePageMs must pass. Leaving the edge doesn't clear the time, so slipping off and back
        // on can't turn months faster.
        if (!lastEdgeSwitch_ || now.millis() - lastEdgeSwitch_->millis() >= kEdgePageMs) {
            lastEdgeSwitch_ = now;
            changeMonth(edge);
            ui::Haptics::instance().play(ui::Haptics::Feedback::lightImpact);
        }
        if (!edgeTimer_.isActive())
            startEdgeTimer();
        return;
    }
    edgeTimer_.stop();
    // Keeps the month: hovering over a day of the next month must not swap the grid under the
    // pointer.
    if (const std::optional<CivilDate> day = dateAt(position))
        select(*day, true);
}

void DayDatePicker::startEdgeTimer()
{
    edgeTimer_.start(kEdgeTickMs, [this] {
        if (!ui::isMounted(this) || !lastDragPosition_)
            return;
        // Armed again before moveDrag(), which stops the timer when the position is no longer on
        // an edge. In the other order it would start again right after that stop. Feeding the last
        // position back in is what keeps months turning under a pointer that doesn't move.
        startEdgeTimer();
        moveDrag(*lastDragPosition_);
    });
}

// May run more than once for one drag, for a drop and again when the dragged event is cleared; the
// second run finds nothing set and asks for no rebuild. Clearing lastEdgeSwitch_ lets the next
// drag page at its first touch of an edge.
void DayDatePicker::finishDrag()
{
    edgeTimer_.stop();
    lastDragPosition_.reset();
    lastEdgeSwitch_.reset();
    if (hovering_ || edge_ != 0) {
        hovering_ = false;
        edge_ = 0;
        markNeedsRebuild();
    }
}

// Gives -1 for the previous month, 1 for the next and 0 for neither. The zones are larger than the
// markers: 20 more above and below their 88, and from 48 outside the panel to 4 inside it. For a
// panel 162 by 160 that is y 16 to 144, with x -48 to 4 on the left and 158 to 210 on the right.
int DayDatePicker::edgeAt(QPointF position) const
{
    if (!panel_ || !monthBox_ || !panel_->isVisible() || !window())
        return 0;
    const QPointF p = panel_->mapFrom(window(), position);
    const double w = panel_->width(), h = panel_->height();
    const double top = (h - 88) / 2 - 20;
    if (p.y() < top || p.y() > top + 128)
        return 0;
    if (p.x() >= -48 && p.x() <= 4)
        return -1;
    if (p.x() >= w - 4 && p.x() <= w + 48)
        return 1;
    return 0;
}

// Finds the day by arithmetic on the rows' rectangle. With five rows in 162 by 100, a cell is
// about 23.1 by 20, so the point (50, 45) is column 2, row 2 and index 2 * 7 + 2 = 16. The regions
// must therefore be stored row by row, seven to a row.
std::optional<CivilDate> DayDatePicker::dateAt(QPointF position) const
{
    if (!panel_ || panel_->regions().empty() || !window())
        return std::nullopt;
    const QRectF rows = panel_->rowsRect();
    const QPointF p = panel_->mapFrom(window(), position) - rows.topLeft();
    if (p.x() < 0 || p.y() < 0 || p.x() >= rows.width() || p.y() >= rows.height())
        return std::nullopt;
    const int rowsCount = panel_->rowCount();
    // The clamps here and below keep a rounding error at the far edge from giving an index past
    // the last cell.
    const int column = std::clamp(int(std::floor(p.x() / (rows.width() / 7))), 0, 6);
    const int row = std::clamp(int(std::floor(p.y() / (rows.height() / rowsCount))), 0, rowsCount - 1);
    return panel_->regions()[std::size_t(row * 7 + column)]->config().date;
}

// ---- swipes

void DayDatePicker::swipeStart(QPointF position, QPointF delta)
{
    Q_UNUSED(delta)
    swipeCancel();
    // swipeUpdate needs the origin to tell whether the swipe began on the month panel, wherever
    // the pointer has moved since.
    swipeOrigin_ = position;
    samples_.push_back({Clock::instance().now(), position});
}

void DayDatePicker::swipeUpdate(QPointF position, QPointF delta)
{
    // The axis is settled by the first update and holds until the swipe ends. An exact diagonal
    // counts as vertical. A sideways swipe that began outside the month panel gets `none` and has
    // no effect.
    if (swipeAxis_ == SwipeAxis::undecided) {
        // The first movement past the slop tells a month swipe from a mode swipe.
        if (std::abs(delta.x()) > std::abs(delta.y())) {
            const bool overPanel = panel_ && panel_->isVisible() && !modeAnimating() &&
                                   panel_->rect().contains(panel_->mapFrom(window(), swipeOrigin_).toPoint());
            swipeAxis_ = overPanel ? SwipeAxis::horizontal : SwipeAxis::none;
        } else {
            swipeAxis_ = SwipeAxis::vertical;
            // In paint mode, or while an event is dragged, the swipe stays vertical but isn't
            // counted, so it can't fold the picker.
            swiping_ = !config_.paintMode && !dragActive();
        }
    }
    const Instant now = Clock::instance().now();
    samples_.push_back({now, position});
    // Keeps about the last 100 ms, so the speed is that of the release and not of the whole swipe,
    // but never fewer than two samples, which a speed needs.
    while (samples_.size() > 2 && now.millis() - samples_.front().at.millis() > 100)
        samples_.erase(samples_.begin());
    if (swipeAxis_ == SwipeAxis::vertical && swiping_)
        swipeDelta_ += delta.y();
}

// Signed pixels per second between the oldest and newest kept samples: 24 to the left within 80 ms
// give -300. The answer is 0 with fewer than two samples or when both have the same millisecond,
// which would divide by zero.
double DayDatePicker::swipeSpeed(bool horizontal) const
{
    if (samples_.size() < 2)
        return 0;
    const qint64 now = Clock::instance().now().millis();
    const Sample &last = samples_.back();
    // A pointer that rested before the release flings nothing.
    if (now - last.at.millis() > 100)
        return 0;
    const Sample &first = samples_.front();
    const double seconds = double(last.at.millis() - first.at.millis()) / 1000.0;
    if (seconds <= 0)
        return 0;
    const QPointF moved = last.position - first.position;
    return (horizontal ? moved.x() : moved.y()) / seconds;
}

void DayDatePicker::swipeEnd(QPointF position)
{
    Q_UNUSED(position)
    const SwipeAxis axis = swipeAxis_;
    const bool counted = swiping_;
    const double distance = swipeDelta_;
    const double horizontalSpeed = swipeSpeed(true), verticalSpeed = swipeSpeed(false);
    swipeCancel();
    if (axis == SwipeAxis::horizontal) {
        // A swipe to the left has a negative speed and brings the next month. Distance doesn't
        // count here, so a slow sideways drag changes nothing.
        if (std::abs(horizontalSpeed) > 100)
            changeMonth(horizontalSpeed < 0 ? 1 : -1);
        return;
    }
    // Asked again at the end, because the paint mode or a dragged event may have begun during the
    // swipe.
    if (axis != SwipeAxis::vertical || !counted || config_.paintMode || dragActive())
        return;
    // Distance comes before speed: 40 up folds the picker even if the finger flicks back down at
    // the end, while a movement of only 10 down at 300 per second unfolds it by speed. Below both
    // limits the mode stays.
    double value = 0;
    if (std::abs(distance) >= 32)
        value = distance;
    else if (std::abs(verticalSpeed) > 150)
        value = verticalSpeed;
    if (value < 0)
        changeMode(true);
    else if (value > 0)
        changeMode(false);
}

// Also the common reset at the start and the end of a swipe, so nothing of one swipe reaches the
// next.
void DayDatePicker::swipeCancel()
{
    swipeAxis_ = SwipeAxis::undecided;
    swiping_ = false;
    swipeDelta_ = 0;
    samples_.clear();
}

/*
 * Shows one day's events as a header, a scrolled list of rows, a blank area that takes date
 * gestures and, in toolbar mode, a row of buttons. rebuild() gathers the events, measures them,
 * makes the parts anew and ends in layoutParts(), which also runs on each resize. rows_ and
 * heights_ follow the order of events_, and the layout pairs them by index. A compact form, for a
 * read-only popover with given events, swaps in another header and other cells. The day's event
 * query is also offered to other screens through the builders registry.
 */
#include "shared/presentation/calendar/agenda/month_agenda_panel.h"

#include "shared/app/app_scope.h"
#include "shared/app/theme.h"
#include "shared/presentation/calendar/actions/calendar_action_menu.h"
#include "shared/presentation/calendar/actions/day_event_actions.h"
#include "shared/presentation/calendar/agenda/month_agenda_event_row.h"
#include "shared/presentation/calendar/agenda/month_agenda_scroll_hints.h"
#include "shared/presentation/calendar/agenda/month_overflow_agenda_header.h"
#include "shared/presentation/calendar/cards/month_overflow_drag.h"
#include "shared/presentation/calendar/calendar_screen_builders.h"
#include "shared/presentation/calendar/cards/duo_agenda_event_cell.h"
#include "shared/presentation/calendar/dates/calendar_date_gesture_region.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/calendar_sync/calendar_sync_engine.h"
#include "shared/services/decorations/month_calendar_metadata.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/layout/month_calendar_layout.h"
#include "shared/services/layout/month_calendar_projection.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/async.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/icu_date_format.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

// Collects the events that touch a day, in the zone of the settings. No calendarIds means no
// filter, while an empty set removes every event; without showCompleted the setting decides.
std::vector<CalendarEvent> monthEventsOn(QWidget *context, const CivilDate &day,
                                         const std::optional<QSet<QString>> &calendarIds,
                                         std::optional<bool> showCompleted)
{
    const auto service = MirvoContext::mirvoEvents(context);
    const AppSettings &settings = MirvoContext::repo(context).workspace().settings();
    const QString zone = settings.timezone();
    // Both bounds are converted from civil dates instead of adding 24 hours to the start, so a day
    // of 23 or 25 hours at a clock change is covered exactly.
    const Instant start = CalendarDates::fromCivil(day, 0, zone);
    const Instant end = CalendarDates::fromCivil(day.addDays(1), 0, zone);
    std::vector<CalendarEvent> range = service->eventsInRange(start, end, true);
    if (calendarIds)
        std::erase_if(range, [&](const CalendarEvent &e) { return !calendarIds->contains(e.calendarId()); });
    return MonthCalendarProjection::eventsOnDay(range, day, showCompleted.value_or(settings.showCompleted()),
                                                service->isAccountSource(), zone);
}

void installMonthEventsOn()
{
    // Starts from the current builders and replaces one of them, so the others stay installed.
    CalendarScreenBuilders builders = CalendarScreenBuilders::current();
    builders.monthEventsOn = [](QWidget *context, const CivilDate &day, std::optional<bool> showCompleted) {
        const std::vector<CalendarEvent> events = monthEventsOn(context, day, std::nullopt, showCompleted);
        return QList<CalendarEvent>(events.begin(), events.end());
    };
    CalendarScreenBuilders::install(std::move(builders));
}

namespace {

QColor onSurfaceVariant(const ColorScheme &scheme)
{
    return ui::roleColor(scheme.onSurfaceVariant ? scheme.onSurfaceVariant : scheme.onSurface);
}

QString displayModeOf(QWidget *context)
{
    const AppSettings &settings = MirvoContext::repo(context).workspace().settings();
    const PreferenceValue value = settings.japan()[QStringLiteral("eventListDisplayMode")];
    // A missing value, or one that is not text, counts as "inline". An unknown text is returned as
    // it is, and modeEntries() then checks none of its modes.
    if (const QString *text = std::get_if<QString>(&value))
        return *text;
    return QStringLiteral("inline");
}

// The toolbar's and the header's round buttons.
IconButton *panelButton(Glyph glyph, const QString &tooltip, const QString &key, QWidget *parent)
{
    auto *button = new IconButton(glyph, tooltip, 20, parent);
    button->setObjectName(key);
    return button;
}

} // namespace

MonthAgendaPanel::MonthAgendaPanel(Config config, QWidget *parent, Clock &clock)
    : ui::View(parent), config_(std::move(config)), clock_(clock), colorRun_(200, ui::Curve::easeInOut, clock)
{
    // Each step of the colour run only asks for a repaint; paintEvent() works out the colour from
    // the run's progress.
    colorRun_.setOnChanged([this] { update(); });
    setObjectName(keyFor(config_.date));
    listenSources();
    rebuild();
}

MonthAgendaPanel::~MonthAgendaPanel() = default;

QString MonthAgendaPanel::keyFor(const CivilDate &date) { return QStringLiteral("month-agenda-") + date.toString(); }

void MonthAgendaPanel::setConfig(Config config)
{
    // Compared before the move, because afterwards the old date is gone.
    const bool anotherDay = config.date != config_.date;
    config_ = std::move(config);
    if (anotherDay) {
        setObjectName(keyFor(config_.date));
        // A fresh list for the new day: no offset, no swipe states carried over.
        delete std::exchange(hints_, nullptr);
        // The list, its blank area and its rows were made under the hints and go with them.
        // Clearing rows_ as well leaves buildBody() no row of the previous day to reuse, which it
        // relies on, since it does not update a reused row's date.
        list_ = nullptr;
        blank_ = nullptr;
        rows_.clear();
    }
    markNeedsRebuild();
}

// The compact form needs all three: a popover, read only, with its events handed in. It decides
// the header, the cell type, the measured heights, the bottom gap and the background, so each of
// those asks here.
bool MonthAgendaPanel::isCompactOverflow() const
{
    return config_.popoverPresentation && config_.readOnly && config_.events.has_value();
}

// Without a scope or a sync service nothing is listened to, and the panel is rebuilt only for
// other reasons.
void MonthAgendaPanel::listenSources()
{
    if (auto *scope = AppScope::maybeRead(this)) {
        if (DataSyncService *sync = scope->dataSync) {
            // An account change subscribes again, so that the engine listener belongs to the
            // engine the service holds from then on.
            accountListener_ = sync->listen([this] {
                listenSources();
                markNeedsRebuild();
            });
            engineListener_ = sync->engine().listen([this] { markNeedsRebuild(); });
        }
    }
}

std::vector<QWidget *> MonthAgendaPanel::rows() const
{
    // Rows already destroyed are left out, so an index in the result need not match the same index
    // in events_.
    std::vector<QWidget *> out;
    for (const QPointer<QWidget> &row : rows_)
        if (row)
            out.push_back(row);
    return out;
}

int MonthAgendaPanel::naturalHeight() const
{
    double h = 0;
    if (isCompactOverflow())
        h += headerBar_ ? headerBar_->height() : headerHeight;
    else
        h += headerHeight;
    for (double row : heights_)
        h += row;
    // The same gap that layoutParts() leaves under the compact list; the two must stay equal or
    // the list would scroll by the difference.
    if (isCompactOverflow())
        h += 6;
    if (config_.toolbarMode)
        h += toolbarHeight;
    return int(std::ceil(h));
}

std::vector<double> MonthAgendaPanel::measureHeights() const
{
    std::vector<double> out;
    out.reserve(events_.size());
    // Ordinary rows share one fixed height; only compact cells are measured by their content.
    if (!isCompactOverflow()) {
        out.assign(events_.size(), double(rowHeight));
        return out;
    }
    auto *self = const_cast<MonthAgendaPanel *>(this);
    // Measuring runs before the panel has its final width, even from the constructor, so it goes
    // by the maximum width. Without one, the width grows with the text scale: 1.0 gives 360, 1.5
    // gives 360 + 32 = 392, and from 2.25 on it stays at 440. At 392 a cell is measured with 340.
    const double maxWidth = maximumWidth() >= QWIDGETSIZE_MAX
                                ? 360 + std::clamp(ui::Theme::of(self).textScale * 64 - 64, 0.0, 80.0)
                                : double(maximumWidth());
    const double available = std::max(0.0, maxWidth - 52);
    for (const CalendarEvent &event : events_) {
        const DuoAgendaCellLayout layout = DuoAgendaEventCell::layout(self, event, config_.date, true, available);
        out.push_back(std::max(40.0, layout.naturalHeight));
    }
    return out;
}

void MonthAgendaPanel::rebuild()
{
    // The repository through the scope; the account and its engine are listened to.
    (void)AppScope::of(this);
    // Events handed in are used as they are, even an empty list; only without them is the day
    // queried. The steps below depend on their order: the heights need the events, the header
    // shows their count, the body passes the heights on, and the toolbar looks at what the header
    // left in add_.
    events_ = config_.events ? *config_.events : monthEventsOn(this, config_.date, config_.calendarIds);
    heights_ = measureHeights();
    buildHeader();
    buildBody();
    buildToolbar();
    layoutParts();

    const ColorScheme &scheme = ui::Theme::of(this).scheme();
    const QColor target = isCompactOverflow() ? QColor(Qt::transparent) : ui::roleColor(scheme.surface);
    // The first build takes its colour at once; only a later change of target is animated.
    if (!colorKnown_) {
        colorFrom_ = colorTo_ = target;
        colorKnown_ = true;
        colorRun_.setProgress(1);
    } else if (target != colorTo_) {
        // Starts from the colour on screen at this moment, so a change in the middle of a run does
        // not jump. It must be read before colorTo_ and the progress change, since frameColor()
        // depends on both.
        colorFrom_ = frameColor();
        colorTo_ = target;
        colorRun_.setProgress(0);
        colorRun_.forward();
    }
    update();
}

// Mixes each channel in a straight line, alpha included. Qt's transparent is black with alpha 0,
// so from opaque white at a run value of 0.25 every channel, alpha too, is 0.75.
QColor MonthAgendaPanel::frameColor() const
{
    const double t = colorRun_.value();
    const auto mix = [t](double a, double b) { return a + (b - a) * t; };
    QColor c;
    c.setRgbF(float(mix(colorFrom_.redF(), colorTo_.redF())), float(mix(colorFrom_.greenF(), colorTo_.greenF())),
              float(mix(colorFrom_.blueF(), colorTo_.blueF())), float(mix(colorFrom_.alphaF(), colorTo_.alphaF())));
    return c;
}

void MonthAgendaPanel::buildHeader()
{
    // The title area and the header's buttons go with the bar, so the pointers to them are
    // cleared. add_ may instead point at the toolbar's button; it is cleared too, and
    // buildToolbar() sets it again.
    delete std::exchange(headerBar_, nullptr);
    header_ = nullptr;
    add_ = nullptr;
    close_ = nullptr;
    const AppStrings strings = MirvoContext::strings(this);
    const bool desktop = DesktopPanelRoute::isDesktopHost(this);

    // The compact header is a single widget of its own, so header_, add_ and close_ stay null and
    // layoutParts() skips their placement.
    if (isCompactOverflow()) {
        const AppSettings &settings = MirvoContext::repo(this).workspace().settings();
        const MonthDayInfo info = MonthCalendarMetadata::day(config_.date, strings.languageCode(), config_.date, settings);
        auto *bar = new MonthOverflowAgendaHeader(info, int(events_.size()), MonthOverflowAgendaLayout::of(this), this);
        bar->setObjectName(QStringLiteral("month-agenda-header"));
        headerBar_ = bar;
        headerBar_->show();
        return;
    }

    headerBar_ = new QWidget(this);
    headerBar_->setObjectName(QStringLiteral("month-agenda-header-bar"));
    auto *labels = new QWidget;
    const ui::ThemeData &theme = ui::Theme::of(this);
    QString title = IcuDateFormat::formatSkeleton(LocalDateTime::atMidnight(config_.date), strings.intlLocale(),
                                                  QStringLiteral("MMMEd"));
    if (config_.popoverPresentation) {
        const AppSettings &settings = MirvoContext::repo(this).workspace().settings();
        const MonthDayInfo info = MonthCalendarMetadata::day(config_.date, strings.languageCode(), config_.date, settings);
        // Absent and empty parts are skipped, so no double spaces appear: with only a lunar text
        // and a holiday, the title gains those two, each after one space.
        for (const std::optional<QString> &part : {info.lunar, info.rokuyou, info.holiday})
            if (part && !part->isEmpty())
                title += QLatin1Char(' ') + *part;
    }
    auto *titleLabel = new ElidedLabel(title, 1, labels);
    titleLabel->setObjectName(QStringLiteral("month-agenda-title"));
    titleLabel->setTextFont(
        styledFont(theme, ui::TextTheme::titleSmall, config_.popoverPresentation ? 16 : 14, QFont::DemiBold));
    ElidedLabel *count = nullptr;
    // An empty day shows no count, and the layout then reserves neither its width nor the gap
    // before it.
    if (!events_.empty()) {
        count = new ElidedLabel(QString::number(events_.size()), 1, labels);
        count->setObjectName(QStringLiteral("month-agenda-count"));
        count->setTextStyle(ui::TextTheme::labelSmall);
        count->setColor(onSurfaceVariant(theme.scheme()));
    }

    CalendarDateGestureRegion::Config gc;
    gc.date = config_.date;
    gc.longPressDurationMs = longPressMs;
    // A read-only panel leaves every callback of the region unset. Otherwise a double tap adds an
    // event on desktop hosts and opens the day elsewhere.
    if (!config_.readOnly) {
        if (desktop)
            gc.onDoubleTap = config_.onAdd;
        else
            gc.onDoubleTap = config_.onShowDay;
        gc.onTimedAdd = config_.onAdd;
        gc.onDateMenu = config_.onDateMenuStart;
        gc.onDateMenuMove = config_.onDateMenuMove;
        gc.onDateMenuEnd = config_.onDateMenuEnd;
        gc.onDateMenuCancel = config_.onDateMenuCancel;
    }
    // The labels widget is made without a parent and handed to the region; layoutParts() gets it
    // back through child().
    header_ = new CalendarDateGestureRegion(labels, gc, headerBar_);
    header_->setObjectName(QStringLiteral("month-agenda-header"));

    if (!config_.toolbarMode && config_.headerAdd && config_.onAdd) {
        auto *button = panelButton(Glyph::plus, strings.t(QStringLiteral("toolbar.add.event")),
                                   QStringLiteral("month-agenda-add"), headerBar_);
        button->setEnabled(!config_.readOnly);
        // The callback is read from config_ at the click, so a config set later takes effect
        // without a new connection.
        connect(button, &QAbstractButton::clicked, this, [this] {
            if (config_.onAdd)
                config_.onAdd();
        });
        add_ = button;
    }
    if (config_.toolbarMode && config_.onClose) {
        auto *button = panelButton(Glyph::clear, strings.t(QStringLiteral("common.close")),
                                   QStringLiteral("month-agenda-close"), headerBar_);
        connect(button, &QAbstractButton::clicked, this, [this] {
            if (config_.onClose)
                config_.onClose();
        });
        close_ = button;
    }
    // Title then count, left to right (mirrored by the layout direction).
    titleLabel->setProperty("agendaRole", QStringLiteral("title"));
    // layoutParts() tells the two labels apart by this property, and takes any label not marked as
    // the count for the title.
    if (count)
        count->setProperty("agendaRole", QStringLiteral("count"));
    headerBar_->show();
}

// Makes a compact cell or a full row for one event. Both carry the event key as their object name,
// but only full rows are looked up by it and reused in buildBody().
QWidget *MonthAgendaPanel::buildRow(const CalendarEvent &event, QWidget *parent)
{
    const QString key = MonthCalendarLayout::eventKey(event);
    if (isCompactOverflow()) {
        DuoAgendaEventCell::Config c;
        c.event = event;
        c.day = config_.date;
        c.compact = true;
        const CivilDate day = config_.date;
        // The cell's callbacks check the panel before use, as they may run after it has been
        // destroyed.
        QPointer<MonthAgendaPanel> self(this);
        // Completion stays available although the form is read only.
        c.onComplete = [self, event, day] {
            if (self)
                runDetached(DayEventActions(self, AppScope::decorationsOf(self)).complete(event, day));
        };
        // Without an opener the cell gets no tap handler at all. With one, the config is asked
        // again at the tap, as it may have changed since.
        if (config_.onOpenEvent) {
            c.onTap = [self, event, day] {
                if (self && self->config_.onOpenEvent)
                    self->config_.onOpenEvent(event, day);
            };
        }
        auto *cell = new DuoAgendaEventCell(c, parent);
        cell->setObjectName(key);
        // A mouse drag of the row is the month grid's to run.
        new MonthOverflowDragSource(cell, event, config_.date);
        return cell;
    }
    MonthAgendaEventRow::Config rc;
    rc.event = event;
    rc.date = config_.date;
    rc.readOnly = config_.readOnly;
    rc.draggable = config_.draggable && !config_.readOnly;
    // A read-only row gets neither a menu nor a delete callback, and without the latter it builds
    // no swipe. The drag callbacks below are passed regardless, but draggable is already false
    // then.
    if (!config_.readOnly) {
        rc.onEventMenu = config_.onEventMenu;
        rc.onDelete = config_.onDelete;
    }
    rc.onDragStarted = config_.onDragStarted;
    rc.onDragMoved = config_.onDragMoved;
    rc.onDragEnded = config_.onDragEnded;
    auto *row = new MonthAgendaEventRow(rc, parent, clock_);
    row->setObjectName(key);
    return row;
}

void MonthAgendaPanel::buildBody()
{
    MonthAgendaScrollHints::Config hc;
    hc.date = config_.date;
    // Keys in the order of the events, as the heights are, so the two lists match index by index.
    for (const CalendarEvent &event : events_)
        hc.keys.push_back(MonthCalendarLayout::eventKey(event));
    hc.defaultExtent = rowHeight;
    hc.compact = isCompactOverflow();
    if (hc.compact)
        hc.heights = heights_;
    // For the same day the hints widget is kept and only reconfigured; setConfig() deletes it when
    // the day changes.
    if (!hints_) {
        hints_ = new MonthAgendaScrollHints(hc, this, clock_);
        hints_->show();
    } else {
        hints_->setConfig(hc);
    }

    // The rows are made again; the swipe states live in the rows' wrappers,
    // which are kept by key when the same occurrence stays.
    std::vector<QPointer<QWidget>> old = std::move(rows_);
    // A vector that was moved from has unspecified contents, so it is emptied before the new rows
    // are added.
    rows_.clear();
    // Under the hints from the start, so the rows find their scopes while they are made.
    auto *list = new QWidget(hints_);
    // Hidden while it is filled, so half-built rows are not painted.
    list->hide();
    list->setObjectName(QStringLiteral("month-agenda-list"));
    const AppStrings strings = MirvoContext::strings(this);
    for (const CalendarEvent &event : events_) {
        const QString key = MonthCalendarLayout::eventKey(event);
        QWidget *reused = nullptr;
        // Compact cells are always made again; only full rows are matched to the same occurrence
        // by key.
        if (!isCompactOverflow()) {
            for (QPointer<QWidget> &w : old) {
                auto *row = qobject_cast<MonthAgendaEventRow *>(w.data());
                if (row && row->objectName() == key) {
                    // Starts from the row's present config and replaces what the panel controls.
                    // The date is kept, which is right because rows survive only while the day
                    // stays the same.
                    MonthAgendaEventRow::Config rc = row->config();
                    rc.event = event;
                    rc.readOnly = config_.readOnly;
                    rc.draggable = config_.draggable && !config_.readOnly;
                    rc.onEventMenu = config_.readOnly ? nullptr : config_.onEventMenu;
                    rc.onDelete = config_.readOnly ? nullptr : config_.onDelete;
                    rc.onDragStarted = config_.onDragStarted;
                    rc.onDragMoved = config_.onDragMoved;
                    rc.onDragEnded = config_.onDragEnded;
                    row->setConfig(rc);
                    // The row moves to the new list, so it no longer depends on the old one.
                    row->setParent(list);
                    reused = row;
                    // Taken out of the old rows, so it is neither deleted below nor given to a
                    // second event with the same key.
                    w = nullptr;
                    break;
                }
            }
        }
        QWidget *row = reused ? reused : buildRow(event, list);
        // Needed for reused rows too, because changing a widget's parent hides it.
        row->show();
        rows_.emplace_back(row);
    }

    CalendarDateGestureRegion::Config gc;
    gc.date = config_.date;
    gc.longPressDurationMs = longPressMs;
    if (!config_.readOnly) {
        // The same gestures as on the header, so the free space under the rows acts for the date
        // as well.
        gc.onDoubleTap = DesktopPanelRoute::isDesktopHost(this) ? config_.onAdd : config_.onShowDay;
        gc.onTimedAdd = config_.onAdd;
        gc.onDateMenu = config_.onDateMenuStart;
        gc.onDateMenuMove = config_.onDateMenuMove;
        gc.onDateMenuEnd = config_.onDateMenuEnd;
        gc.onDateMenuCancel = config_.onDateMenuCancel;
    }
    // The message for an empty day lies inside the gesture area, so gestures there still work on
    // the date.
    auto *blankChild = new QWidget;
    if (events_.empty()) {
        auto *empty = new ElidedLabel(strings.t(QStringLiteral("ui.month.agenda.panel.no_events")), 1, blankChild);
        empty->setObjectName(QStringLiteral("month-agenda-empty"));
        empty->setTextFont(styledFont(ui::Theme::of(this), ui::TextTheme::bodyMedium, 13));
        empty->setColor(onSurfaceVariant(ui::Theme::of(this).scheme()));
        empty->setAlignment(Qt::AlignCenter);
    }
    blank_ = new CalendarDateGestureRegion(blankChild, gc, list);
    blank_->setObjectName(QStringLiteral("month-agenda-blank"));
    blank_->show();
    // What is left belongs to events no longer shown. Deletion waits for the event loop, since a
    // signal from one of these rows may have led to this rebuild.
    for (QPointer<QWidget> &w : old)
        if (w)
            w->deleteLater();
    list_ = list;
    hints_->setContent(list);
}

void MonthAgendaPanel::buildToolbar()
{
    // The three buttons go with the toolbar, so their pointers are cleared. Outside toolbar mode
    // they stay null.
    delete std::exchange(toolbar_, nullptr);
    pin_ = nullptr;
    mode_ = nullptr;
    toolbarAdd_ = nullptr;
    if (!config_.toolbarMode)
        return;
    const AppStrings strings = MirvoContext::strings(this);
    toolbar_ = new QWidget(this);
    toolbar_->setObjectName(QStringLiteral("month-agenda-toolbar"));
    auto *pin = panelButton(Glyph::pushPin, strings.t(QStringLiteral("ui.month.agenda.panel.floating_date")),
                            QStringLiteral("month-agenda-pin"), toolbar_);
    pin->setEnabled(!config_.readOnly);
    connect(pin, &QAbstractButton::clicked, this, [this] { showFloatingMenu(); });
    auto *add = panelButton(Glyph::plus, strings.t(QStringLiteral("toolbar.add.event")),
                            QStringLiteral("month-agenda-add"), toolbar_);
    // Disabled without an add callback, whereas the header leaves its add button out in that case.
    add->setEnabled(!config_.readOnly && bool(config_.onAdd));
    connect(add, &QAbstractButton::clicked, this, [this] {
        if (config_.onAdd)
            config_.onAdd();
    });
    auto *mode = panelButton(Glyph::sliders, strings.t(QStringLiteral("ui.month.agenda.panel.agenda_display")),
                             QStringLiteral("month-agenda-mode"), toolbar_);
    mode->setEnabled(!config_.readOnly);
    connect(mode, &QAbstractButton::clicked, this, [this] { showModeMenu(); });
    pin_ = pin;
    toolbarAdd_ = add;
    mode_ = mode;
    // The header's add button is not shown in toolbar mode; the toolbar's answers for it.
    if (!add_)
        add_ = add;
    toolbar_->show();
}

void MonthAgendaPanel::showFloatingMenu()
{
    const AppStrings strings = MirvoContext::strings(this);
    std::vector<CalendarMenuItem<QString>> items = {
        {QStringLiteral("date"), strings.t(QStringLiteral("event.export.excel.column.date")),
         glyphIcon(Glyph::calendar), QStringLiteral("month-agenda-pin-date")},
        {QStringLiteral("countdown"), strings.t(QStringLiteral("floating.display.type.countdown")),
         glyphIcon(Glyph::clock), QStringLiteral("month-agenda-pin-countdown")},
        {QStringLiteral("difference"), strings.t(QStringLiteral("ui.month.agenda.panel.day_difference")),
         glyphIcon(Glyph::unfoldMore), QStringLiteral("month-agenda-pin-difference")},
    };
    CalendarMenuOptions options;
    // The menu is anchored at the middle of the pin's top edge: a pin 40 wide whose left edge is
    // at 100 in the window gives x = 120.
    if (pin_)
        options.globalPosition = pin_->mapTo(pin_->window(), QPointF(pin_->width() / 2.0, 0));
    QPointer<MonthAgendaPanel> self(this);
    // The lambda is a coroutine and captures nothing: its object is gone when this method returns,
    // while the menu is still open. Everything it needs comes as a parameter, which the coroutine
    // keeps in its own frame.
    auto run = [](QPointer<MonthAgendaPanel> self, std::vector<CalendarMenuItem<QString>> items,
                  CalendarMenuOptions options) -> Task<> {
        Task<std::optional<QString>> menu = showCalendarActionMenu<QString>(self, std::move(items), std::move(options));
        const std::optional<QString> chosen = co_await std::move(menu);
        // Closing the menu without a choice gives no value and reports nothing. The panel is
        // checked again because it may have been destroyed while the menu was open.
        if (self && chosen && self->config_.onFloatingDateChosen)
            self->config_.onFloatingDateChosen(*chosen);
    };
    runDetached(run(self, std::move(items), std::move(options)));
}

// The modes in menu order, each with whether it is the current one: with "bottom" set, the result
// is inline false, bottom true, pop false.
std::vector<std::pair<QString, bool>> MonthAgendaPanel::modeEntries() const
{
    const QString current = displayModeOf(const_cast<MonthAgendaPanel *>(this));
    std::vector<std::pair<QString, bool>> out;
    for (const char *mode : {"inline", "bottom", "pop"})
        out.emplace_back(QString::fromLatin1(mode), current == QLatin1String(mode));
    return out;
}

void MonthAgendaPanel::showModeMenu()
{
    const AppStrings strings = MirvoContext::strings(this);
    const QColor checkColor = ui::roleColor(ui::Theme::of(this).scheme().primary);
    std::vector<CalendarMenuItem<QString>> items;
    for (const auto &[v, checked] : modeEntries()) {
        // The text key is the mode's own name after the common prefix, except for "pop", whose
        // text is stored under "popover".
        const QString label = v == QLatin1String("pop") ? QStringLiteral("ui.month.agenda.panel.popover")
                                                        : QStringLiteral("ui.month.agenda.panel.") + v;
        // The current mode carries the check; the others an empty icon of the same width.
        items.push_back({v, strings.t(label), checked ? glyphIcon(Glyph::check) : QIcon(),
                         QStringLiteral("month-agenda-mode-") + v,
                         checked ? std::optional<QColor>(checkColor) : std::nullopt});
    }
    CalendarMenuOptions options;
    if (mode_)
        options.globalPosition = mode_->mapTo(mode_->window(), QPointF(mode_->width() / 2.0, 0));
    QPointer<MonthAgendaPanel> self(this);
    // Captures nothing, for the same reason as the coroutine in showFloatingMenu().
    auto run = [](QPointer<MonthAgendaPanel> self, std::vector<CalendarMenuItem<QString>> items,
                  CalendarMenuOptions options) -> Task<> {
        Task<std::optional<QString>> menu = showCalendarActionMenu<QString>(self, std::move(items), std::move(options));
        const std::optional<QString> chosen = co_await std::move(menu);
        if (self && chosen && self->config_.onDisplayModeChosen)
            self->config_.onDisplayModeChosen(*chosen);
    };
    runDetached(run(self, std::move(items), std::move(options)));
}

void MonthAgendaPanel::resizeEvent(QResizeEvent *event)
{
    ui::View::resizeEvent(event);
    layoutParts();
}

// Places everything by hand from the current size: header at the top, toolbar at the bottom, and
// the list in what remains. It changes only geometry and visibility, so a resize needs no rebuild.
void MonthAgendaPanel::layoutParts()
{
    const int w = width();
    int y = 0;
    const bool compact = isCompactOverflow();
    if (headerBar_) {
        // The compact header states its own height; the other has a fixed one.
        const int hh = compact ? headerBar_->sizeHint().height() : headerHeight;
        headerBar_->setGeometry(0, 0, w, hh);
        y = hh;
        if (!compact && header_) {
            int right = w;
            int left = 0;
            const bool rtl = layoutDirection() == Qt::RightToLeft;
            // Close comes first and so takes the outermost place. add_ is placed only if it lives
            // in the header, because in toolbar mode it points at the toolbar's button, which has
            // its own place below.
            for (QAbstractButton *b : {close_, add_ && add_->parentWidget() == headerBar_ ? add_ : nullptr}) {
                if (!b)
                    continue;
                const int side = std::min(headerHeight, b->sizeHint().width());
                if (rtl) {
                    b->setGeometry(left, (headerHeight - side) / 2, side, side);
                    left += side;
                } else {
                    right -= side;
                    b->setGeometry(right, (headerHeight - side) / 2, side, side);
                }
            }
            // The title area gets what the buttons leave. At a width of 300 with one button of 40,
            // it spans 0 to 260, or 40 to 300 when mirrored.
            header_->setGeometry(left, 0, right - left, headerHeight);
            // Title, then the count in the small label style.
            QWidget *labels = header_->child();
            labels->setGeometry(0, 0, header_->width(), headerHeight);
            ElidedLabel *title = nullptr;
            ElidedLabel *count = nullptr;
            for (auto *label : labels->findChildren<ElidedLabel *>(Qt::FindDirectChildrenOnly)) {
                if (label->property("agendaRole").toString() == QLatin1String("count"))
                    count = label;
                else
                    title = label;
            }
            const int pad = 16;
            const int gap = 6;
            const int countWidth = count ? count->sizeHint().width() : 0;
            // The count keeps its full width and the title gives way. With labels 200 wide and a
            // count of 12, the title may take 200 - 32 - 18 = 150; it starts at 16 and the count
            // at 172, ending 16 short of the edge. Mirrored, the title starts at 34 and the count
            // at 16.
            const int available = std::max(0, labels->width() - 2 * pad - (count ? countWidth + gap : 0));
            const int titleWidth = title ? std::min(available, title->sizeHint().width()) : 0;
            const int x0 = rtl ? labels->width() - pad - titleWidth : pad;
            if (title)
                title->setGeometry(x0, 0, titleWidth, headerHeight);
            if (count) {
                const int cx = rtl ? x0 - gap - countWidth : x0 + titleWidth + gap;
                count->setGeometry(cx, 0, countWidth, headerHeight);
            }
        }
    }
    const int toolbarH = toolbar_ ? toolbarHeight : 0;
    const int bottomGap = compact ? 6 : 0;
    // A panel lower than its fixed parts gives the list no height instead of a negative one.
    const int bodyH = std::max(0, height() - y - toolbarH - bottomGap);
    if (hints_) {
        // Sized before its content, because the blank area below is computed from the viewport
        // height.
        hints_->setGeometry(0, y, w, bodyH);
        if (list_) {
            // Rows one under another, then the blank area filling what is left of the viewport.
            double top = 0;
            for (size_t i = 0; i < rows_.size(); ++i) {
                const double h = i < heights_.size() ? heights_[i] : rowHeight;
                // Both edges are rounded, not the height, so neighbours meet without gaps or
                // overlap: two rows of 40.5 become 0 to 41 and 41 to 81. A row already destroyed
                // still keeps its space.
                if (rows_[i])
                    rows_[i]->setGeometry(0, int(std::round(top)), w, int(std::round(top + h)) - int(std::round(top)));
                top += h;
            }
            if (blank_) {
                // With a viewport of 300 and rows adding up to 120, the blank area takes 180; with
                // rows of 300 or more it is hidden, and the rows alone set the length of the list.
                const int blankH = std::max(0, int(std::round(hints_->viewportHeight() - top)));
                blank_->setGeometry(0, int(std::round(top)), w, blankH);
                blank_->setVisible(blankH > 0);
                if (blank_->child())
                    blank_->child()->setGeometry(0, 0, w, blankH);
                for (auto *label : blank_->child()->findChildren<ElidedLabel *>())
                    label->setGeometry(0, 0, w, blankH);
            }
        }
    }
    if (toolbar_) {
        toolbar_->setGeometry(0, height() - toolbarH, w, toolbarH);
        const std::vector<QAbstractButton *> buttons = {pin_, toolbarAdd_, mode_};
        const int n = int(buttons.size());
        // All three buttons are made alike, so the first one's size serves for each.
        const int side = std::min(toolbarHeight, buttons[0]->sizeHint().width());
        if (config_.popoverPresentation) {
            // Centred together.
            const int gap = 16;
            // With three buttons of 40 and gaps of 16 the group is 152 wide; in a panel of 300 the
            // buttons start at 74, 130 and 186.
            const int total = n * side + (n - 1) * gap;
            int x = (w - total) / 2;
            for (QAbstractButton *b : buttons) {
                b->setGeometry(x, (toolbarHeight - side) / 2, side, side);
                x += side + gap;
            }
        } else {
            // Spaced around: equal room on both sides of each button.
            const double slot = double(w) / n;
            // Each button is centred in an equal slot: at a width of 300 the slots are 100 wide,
            // and buttons of 40 start at 30, 130 and 230. Right to left the order is reversed, so
            // the pin comes last from the left.
            for (int i = 0; i < n; ++i) {
                const int index = layoutDirection() == Qt::RightToLeft ? n - 1 - i : i;
                buttons[size_t(index)]->setGeometry(int(std::round(slot * i + (slot - side) / 2)),
                                                    (toolbarHeight - side) / 2, side, side);
            }
        }
    }
}

void MonthAgendaPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const ColorScheme &scheme = ui::Theme::of(this).scheme();
    p.fillRect(rect(), frameColor());
    // A line one pixel high separates the panel from what lies above it; a popover goes without.
    if (!config_.popoverPresentation) {
        p.fillRect(QRect(0, 0, width(), 1), ui::roleColor(scheme.outlineVariant));
    }
}

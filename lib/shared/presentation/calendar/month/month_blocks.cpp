/*
 * Builds the widgets of the month view: a block per month with an optional title band, one
 * swipeable row per week and an optional agenda under the selected week. MonthBlockBuilder takes
 * its inputs through setInputs(), derives month projections from them, caches these, and makes
 * blocks in month(). refresh() adapts a built block to another selection and answers false when it
 * must be built anew. A generation counter ties blocks to the inputs they were made from. Rows
 * already built are switched between interactive and passive in place, through the list of live
 * rows.
 */
#include "shared/presentation/calendar/month/month_blocks.h"

#include "shared/app/gesture_recognizers.h"
#include "shared/app/theme.h"
#include "shared/app/view.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/month/month_week_columns.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/kit/pixel_font.h"
#include "shared/utils/icu_date_format.h"
#include "shared/utils/json.h"

#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

namespace {

// Only samples at most 0.1 s older than the newest one count for the release speed, so a slow
// beginning does not dampen a quick finish.
constexpr qint64 kSpeedWindowMicros = 100'000;

bool eastAsian(const QString &locale)
{
    return locale.startsWith(QLatin1String("zh")) || locale.startsWith(QLatin1String("ja"));
}

// The day is left out, so each date of March 2025 gives "2025:3" and finds the same cache entry.
QString projectionKey(const CivilDate &month) { return QStringLiteral("%1:%2").arg(month.year).arg(month.month); }

// Today as a projection marks it.
std::optional<CivilDate> todayOf(const MonthBlockInputs &inputs)
{
    return inputs.today ? std::optional<CivilDate>(inputs.today->date()) : std::nullopt;
}

} // namespace

// Title band ---------------------------------------------------------------

MonthSectionHeader::MonthSectionHeader(CivilDate month, QString locale, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), month_(month), name_(monthName(month, locale))
{
    setObjectName(QStringLiteral("month-section-header-%1-%2").arg(month.year).arg(month.month));
    // height without parentheses is the band's own constant, which hides QWidget::height() in this
    // class.
    setFixedHeight(int(height));
    setAccessibleName(name_);
    auto *detector = new ui::GestureDetector(this);
    detector->add(std::make_unique<ui::TapRecognizer>())->onTap = [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    };
}

QString MonthSectionHeader::monthName(const CivilDate &month, const QString &locale)
{
    const LocalDateTime wall = LocalDateTime::atMidnight(CivilDate{month.year, month.month, 1});
    // All Chinese variants are formatted with plain "zh". The result is "3月" for Chinese and
    // Japanese and a short name such as "Mar" for an English locale.
    const QString formatLocale = locale.startsWith(QLatin1String("zh")) ? QStringLiteral("zh") : locale;
    return IcuDateFormat::formatPattern(wall, formatLocale, eastAsian(locale) ? QStringLiteral("M月") : QStringLiteral("MMM"));
}

void MonthSectionHeader::paintEvent(QPaintEvent *)
{
    const QColor primary = ui::roleColor(ui::Theme::read(this).scheme().primary);
    QPainter p(this);
    QColor tint = primary;
    tint.setAlphaF(0.2);
    p.fillRect(rect(), tint);
    p.fillRect(QRectF(4, (height - 14) / 2, 4, 14), primary);
    const QFont font = pixelFont(this->font(), 14, QFont::DemiBold);
    p.setFont(font);
    p.setPen(primary);
    // Text starts at 20, clear of the bar that spans 4 to 8, and keeps 4 free on the right: a band
    // 320 wide leaves 296. The lower bound of 0 covers bands narrower than 24.
    const QRectF text(20, 0, std::max(0, width() - 24), height);
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               QFontMetricsF(font).elidedText(name_, Qt::ElideRight, text.width()));
}

// Week swipe ---------------------------------------------------------------

MonthWeekSwipeRegion::MonthWeekSwipeRegion(QWidget *child, Config config, QWidget *parent, Clock &clock)
    : QWidget(parent), child_(child), config_(std::move(config)), clock_(clock)
{
    // Reparenting hands the child to this region, which deletes it along with itself.
    child_->setParent(this);
    syncRecognizer();
}

void MonthWeekSwipeRegion::setConfig(Config config)
{
    config_ = std::move(config);
    syncRecognizer();
}

// Keeps one rule: a detector exists exactly while the config is enabled. Both the constructor and
// setConfig() come through here.
void MonthWeekSwipeRegion::syncRecognizer()
{
    if (!config_.enabled) {
        delete std::exchange(detector_, nullptr);
        // Forgetting the date drops a swipe that was under way; end() does nothing without one.
        startDate_.reset();
        return;
    }
    // An existing detector stays, so a new config that is still enabled does not interrupt a
    // running drag. The handlers read config_ when they fire and so see the new one.
    if (detector_)
        return;
    detector_ = new ui::GestureDetector(this);
    auto *drag = detector_->add(std::make_unique<ui::DragRecognizer>(clock_));
    drag->axis = Qt::Horizontal;
    drag->onStart = [this](const ui::DragDetails &d) {
        // start() empties samples_, so the first sample is added after it. The drag position is in
        // window coordinates and is mapped for the column lookup; the samples keep window
        // coordinates, as only their differences matter.
        start(QPointF(mapFrom(window(), d.position.toPoint())));
        samples_.push_back({clock_.now(), d.position.x()});
    };
    drag->onUpdate = [this](const ui::DragDetails &d) {
        update(d.delta.x());
        samples_.push_back({clock_.now(), d.position.x()});
    };
    drag->onEnd = [this](const ui::DragDetails &) { end(); };
    drag->onCancel = [this] {
        startDate_.reset();
        samples_.clear();
    };
}

// Settles which date the swipe is for before the finger moves on: the day under it if that day
// belongs to the month, otherwise the selected date. A drag that begins outside the day columns
// gets no date and has no effect.
void MonthWeekSwipeRegion::start(QPointF localPosition)
{
    distance_ = 0;
    samples_.clear();
    // The function is preferred because the selection may have moved since the config was made;
    // selectedDate is the value from that time.
    startDate_ = config_.currentSelection ? config_.currentSelection() : config_.selectedDate;
    const std::optional<int> column = MonthWeekColumns(config_.settings, width()).columnAt(localPosition.x());
    if (!column || *column >= config_.dates.size()) {
        startDate_.reset();
        return;
    }
    const CivilDate &date = config_.dates[*column];
    if (config_.monthDates.contains(monthDateKey(date)))
        startDate_ = date;
}

void MonthWeekSwipeRegion::update(double dx) { distance_ += dx; }

// Speed in logical pixels per second between the newest sample and the oldest one inside the
// window. With x 0 at 0 ms, 20 at 50 ms and 110 at 140 ms, the first is too old, and 90 pixels in
// 90 ms give 1000. The sign is dropped, as end() takes the direction from distance_.
double MonthWeekSwipeRegion::speed() const
{
    if (samples_.size() < 2)
        return 0;
    const Sample &last = samples_.back();
    const Sample *first = &samples_.back();
    for (const Sample &s : samples_)
        if (last.at.micros() - s.at.micros() <= kSpeedWindowMicros) {
            first = &s;
            break;
        }
    const qint64 micros = last.at.micros() - first->at.micros();
    // Samples with the same time stamp would divide by zero; they count as no speed.
    return micros > 0 ? std::abs(last.x - first->x) * 1e6 / double(micros) : 0;
}

void MonthWeekSwipeRegion::end()
{
    // The swipe's state is taken and cleared before a callback runs. The speed has to be read
    // before the samples go.
    const std::optional<CivilDate> date = std::exchange(startDate_, std::nullopt);
    const double releaseSpeed = speed();
    samples_.clear();
    if (!config_.enabled || !date)
        return;
    const double d = std::abs(distance_);
    // Either a drag of minDistance at whatever speed counts, or a shorter one of at least
    // flingDistance that is also fast enough.
    if (d < minDistance && !(d >= flingDistance && releaseSpeed >= flingSpeed))
        return;
    // distance_ is the net movement: 80 to the right and 100 back to the left give -20, a left
    // swipe.
    if (distance_ >= 0) {
        if (config_.onSwipeRight)
            config_.onSwipeRight(*date);
    } else if (config_.onSwipeLeft) {
        config_.onSwipeLeft(*date);
    }
}

void MonthWeekSwipeRegion::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    child_->setGeometry(rect());
}

// Blocks -------------------------------------------------------------------

namespace {

// A month block: rows at computed offsets, the title band and the agenda slot.
class MonthBlock : public QWidget {
public:
    // The kind also vouches for the widget's type: a row piece must hold a MonthWeekSwipeRegion
    // whose child is a MonthWeekRowView, because the static casts in this file rely on it.
    enum class Kind { header, row, agenda };
    struct Piece {
        QWidget *widget;
        double top;
        double height;
        Kind kind = Kind::row;
    };
    using QWidget::QWidget;
    // Kept in order from top to bottom. Pieces are added with top 0, and place() works out the
    // real tops, so it has to run after each change to the list.
    std::vector<Piece> pieces;
    double total = 0;
    // What it was made of, so that a refresh knows it still fits.
    MonthBlockBuilder::BlockOptions options;
    // The builder's generation when the block was made; refresh() turns the block down once the
    // two differ.
    int generation = 0;

    QSize sizeHint() const override { return QSize(320, int(std::ceil(total))); }

    // Tops from the heights, then the geometry.
    void place()
    {
        double y = 0;
        for (Piece &piece : pieces) {
            piece.top = y;
            y += piece.height;
        }
        total = y;
        setFixedHeight(int(std::lround(y)));
        // Called directly because setFixedHeight() brings no resize event when the height stays
        // the same, although the pieces may have changed.
        layoutPieces();
    }

protected:
    void resizeEvent(QResizeEvent *) override { layoutPieces(); }

private:
    // Rounds the two edges of a piece, not its height, so neighbours share an edge without gap or
    // overlap. Three rows of 100.4 have edges 0, 100, 201 and 301 and are 100, 101 and 100 high.
    void layoutPieces()
    {
        for (const Piece &piece : pieces) {
            const int top = int(std::lround(piece.top));
            const int bottom = int(std::lround(piece.top + piece.height));
            piece.widget->setGeometry(0, top, width(), bottom - top);
            // A row paints the whole height it is given: a fractional body
            // would leave a faint seam of the page below under a rounded slot.
            if (piece.kind == Kind::row) {
                auto *row = static_cast<MonthWeekRowView *>(static_cast<MonthWeekSwipeRegion *>(piece.widget)->child());
                if (row->bodyHeight() != double(bottom - top))
                    row->setBodyHeight(bottom - top);
            }
        }
    }
};

} // namespace

MonthBlockBuilder::MonthBlockBuilder(MonthCalendarController &controller, QWidget *context)
    : controller_(controller), context_(context)
{
}

// Decides separately what the new inputs make stale: the finished projections, the event source
// they are built from, and the callbacks of rows on screen.
void MonthBlockBuilder::setInputs(MonthBlockInputs inputs)
{
    // A reference to inputs_, so all comparisons must be done before the new inputs are moved in.
    // Today counts by its date alone, so a later time on the same day keeps the cache.
    const MonthBlockInputs &old = inputs_;
    const bool same = old.locale == inputs.locale && todayOf(old) == todayOf(inputs) && old.signedIn == inputs.signedIn
        && old.sourceRevision == inputs.sourceRevision && old.weatherByDate == inputs.weatherByDate
        && old.dateBackgroundColors == inputs.dateBackgroundColors
        && old.dateBackgroundOpacity == inputs.dateBackgroundOpacity && old.settings.drawsSameAs(inputs.settings);
    if (!same) {
        cache_.clear();
        // Blocks built so far no longer match and will be refused by refresh().
        ++generation_;
    }
    // Other event or index pointers under the same revision renew only the source; projections
    // already cached stay in use.
    if (old.events != inputs.events || old.index != inputs.index || old.sourceRevision != inputs.sourceRevision ||
        old.settings.timezone() != inputs.settings.timezone())
        source_.reset();
    // Read before the inputs are replaced, so that rows are touched only when the answer really
    // changes.
    const bool wasInteractive = interactive();
    inputs_ = std::move(inputs);
    if (interactive() != wasInteractive)
        syncLiveRows();
}

void MonthBlockBuilder::clearProjections()
{
    cache_.clear();
    source_.reset();
    ++generation_;
}

// Lists the months from the least to the most recently used, which is the order of the cache.
QStringList MonthBlockBuilder::cachedMonths() const
{
    QStringList out;
    for (const Entry &e : cache_)
        out << e.key;
    return out;
}

// A plain lookup: unlike projection() it does not move the entry in the cache's order.
bool MonthBlockBuilder::hasProjection(const CivilDate &month) const
{
    const QString key = projectionKey(month);
    return std::any_of(cache_.begin(), cache_.end(), [&key](const Entry &e) { return e.key == key; });
}

bool MonthBlockBuilder::vertical() const { return inputs_.settings.scrollDirection() == QLatin1String("vertical"); }

// Weeks are shifted to the previous month only when months scroll vertically; otherwise the
// setting has no effect.
bool MonthBlockBuilder::leading() const
{
    return vertical() && inputs_.settings.japan().value<bool>(QStringLiteral("showLeadingPartialWeekInPreviousMonth"));
}

// A cache that drops the least recently used month: a hit moves to the back, a new month joins at
// the back, and the surplus leaves from the front. The result is a copy, since later calls may
// move or erase the entry.
MonthCalendarProjection MonthBlockBuilder::projection(const CivilDate &month)
{
    const QString key = projectionKey(month);
    const auto hit = std::find_if(cache_.begin(), cache_.end(), [&](const Entry &e) { return e.key == key; });
    if (hit != cache_.end()) {
        // The entry is moved out before the erase, which invalidates the iterator.
        Entry entry = std::move(*hit);
        cache_.erase(hit);
        cache_.push_back(std::move(entry));
        return cache_.back().projection;
    }
    const CivilDate first{month.year, month.month, 1};
    MonthCalendarProjection built = projectionBuilder_ ? projectionBuilder_(inputs_, first) : project(first);
    cache_.push_back(Entry{key, built});
    while (int(cache_.size()) > cacheSize)
        cache_.erase(cache_.begin());
    return built;
}

// Made at the first need and shared by all months until setInputs() or clearProjections() resets
// it. The reference is valid only until then.
const MonthCalendarProjection::Source &MonthBlockBuilder::source()
{
    if (!source_) {
        static const auto none = std::make_shared<const std::vector<CalendarEvent>>();
        // A given index is used with its events. Without one, the source is made from the events
        // and the time zone, and missing events count as an empty list.
        if (inputs_.events && inputs_.index)
            source_ = std::make_shared<const MonthCalendarProjection::Source>(inputs_.events, inputs_.index);
        else
            source_ = std::make_shared<const MonthCalendarProjection::Source>(inputs_.events ? inputs_.events : none,
                                                                              inputs_.settings.timezone());
    }
    return *source_;
}

MonthCalendarProjection::Options MonthBlockBuilder::projectionOptions() const
{
    MonthCalendarProjection::Options options;
    options.signedIn = inputs_.signedIn;
    options.weatherByDate = inputs_.weatherByDate;
    options.dateBackgroundColors = inputs_.dateBackgroundColors;
    options.dateBackgroundOpacity = inputs_.dateBackgroundOpacity;
    return options;
}

MonthCalendarProjection MonthBlockBuilder::project(const CivilDate &month)
{
    return MonthCalendarProjection::build(inputs_.calendars, source(), inputs_.locale,
                                          CivilDate{month.year, month.month, 1}, inputs_.settings, inputs_.today,
                                          projectionOptions());
}

// Fills the cache for several months with one joint build, so that the following month() calls
// find their projections. It is only a shortcut: when it returns early, projection() builds each
// month by itself.
void MonthBlockBuilder::prepare(const QList<CivilDate> &months)
{
    std::vector<CivilDate> missing;
    for (const CivilDate &month : months) {
        const CivilDate first{month.year, month.month, 1};
        // Dates are brought to the first of the month beforehand, so two days of the same month
        // ask for it once.
        if (!hasProjection(first) && std::find(missing.begin(), missing.end(), first) == missing.end())
            missing.push_back(first);
    }
    // Only while the cache keeps them all besides what it holds: it then drops
    // nothing the months' blocks would have kept.
    if (missing.size() < 2 || projectionBuilder_ || int(cache_.size() + missing.size()) > cacheSize)
        return;
    std::vector<MonthCalendarProjection> built = MonthCalendarProjection::buildMonths(
        inputs_.calendars, source(), inputs_.locale, missing, inputs_.settings, inputs_.today, projectionOptions());
    // Projections are matched to their months by position.
    for (size_t i = 0; i < missing.size(); ++i)
        cache_.push_back(Entry{projectionKey(missing[i]), std::move(built[i])});
}

std::vector<MonthWeekLayout> MonthBlockBuilder::weeks(const CivilDate &month)
{
    std::vector<MonthWeekLayout> weeks = projection(month).weeks();
    if (!leading())
        return weeks;
    // Only dates are asked of this geometry, so the row height of 1 is a filler.
    const MonthCalendarGeometry geometry(int(inputs_.settings.firstWeekday()), 1, MonthCalendarGeometry::kTitleHeight, true);
    const CivilDate first = geometry.firstDisplayedDate(month);
    // Drops the rows that end before the first date this month displays. A row that contains this
    // date stays whole.
    std::erase_if(weeks, [&](const MonthWeekLayout &w) { return !w.dates.isEmpty() && w.dates.last() < first; });
    return weeks;
}

QWidget *MonthBlockBuilder::month(const CivilDate &month, double availableHeight, const BlockOptions &options,
                                  QWidget *parent)
{
    const CivilDate first{month.year, month.month, 1};
    std::vector<MonthWeekLayout> rows = weeks(first);
    // With a title band the rows have their natural height and the block is as tall as they need.
    // Without one they share the given height: 600 makes 120 each for five weeks and 100 for six.
    // The lower bound of 1 avoids a division by zero.
    const double rowHeight = options.sectionHeader ? month_week_row::naturalHeight(inputs_.settings)
                                                   : availableHeight / double(std::max<size_t>(rows.size(), 1));
    auto *block = new MonthBlock(parent);
    block->setObjectName(QStringLiteral("month-page-%1-%2").arg(first.year).arg(first.month));
    block->options = options;
    block->generation = generation_;
    if (options.sectionHeader) {
        // The handler captures the controller and not the builder, so the controller has to
        // outlive the block but the builder need not.
        MonthCalendarController *controller = &controller_;
        auto *header = new MonthSectionHeader(first, inputs_.locale, [controller, first] {
            controller->jumpToDate(first, MonthCalendarController::JumpOptions{.force = true});
        }, block);
        block->pieces.push_back({header, 0, MonthSectionHeader::height, MonthBlock::Kind::header});
    }
    for (MonthWeekLayout &layout : rows) {
        QWidget *row = week(first, std::move(layout), options.selectedDate, rowHeight, block);
        block->pieces.push_back({row, 0, rowHeight, MonthBlock::Kind::row});
    }
    // The agenda is inserted before place() runs, so that the rows below it are moved down.
    placeAgenda(block);
    block->place();
    return block;
}

void MonthBlockBuilder::placeAgenda(QWidget *widget)
{
    auto &block = static_cast<MonthBlock &>(*widget);
    const BlockOptions &options = block.options;
    // The controller's selection decides here, even when the options carry a selectedDate of their
    // own.
    const CivilDate selected = controller_.selectedDate();
    if (!options.inlineAgenda || !actions_.agendaBlock)
        return;
    for (auto it = block.pieces.begin(); it != block.pieces.end(); ++it) {
        auto *region = it->kind == MonthBlock::Kind::row ? static_cast<MonthWeekSwipeRegion *>(it->widget) : nullptr;
        if (!region || !region->config().dates.contains(selected))
            continue;
        QWidget *agenda = actions_.agendaBlock(selected, options.agendaHeight, options.agendaProgress, &block);
        if (agenda) {
            // A refreshed block is shown already.
            agenda->show();
            // The slot has the height shown at this progress: 240 at 0.5 takes 120. The insertion
            // invalidates the iterator, so the loop must not go on after it.
            block.pieces.insert(it + 1, {agenda, 0, options.agendaHeight * options.agendaProgress,
                                         MonthBlock::Kind::agenda});
        }
        return;
    }
}

// Reuses a block where only the selection or the agenda differs. It answers false, with the block
// untouched, for another kind of widget, an older generation, a changed title band or a changed
// fixed selection; the caller then needs a new block.
bool MonthBlockBuilder::refresh(QWidget *widget, const BlockOptions &options)
{
    auto *block = dynamic_cast<MonthBlock *>(widget);
    if (!block || block->generation != generation_ || block->options.sectionHeader != options.sectionHeader ||
        block->options.selectedDate != options.selectedDate)
        return false;
    // The agenda goes: a new one is placed under the week that holds the selection.
    for (auto it = block->pieces.begin(); it != block->pieces.end();) {
        if (it->kind != MonthBlock::Kind::agenda) {
            ++it;
            continue;
        }
        // Hidden at once, because deleteLater() removes the widget only when control is back in
        // the event loop.
        it->widget->hide();
        ui::markUnmounted(it->widget);
        it->widget->deleteLater();
        it = block->pieces.erase(it);
    }
    const CivilDate selected = options.selectedDate.value_or(controller_.selectedDate());
    for (const MonthBlock::Piece &piece : block->pieces) {
        if (piece.kind != MonthBlock::Kind::row)
            continue;
        auto *region = static_cast<MonthWeekSwipeRegion *>(piece.widget);
        auto *row = static_cast<MonthWeekRowView *>(region->child());
        const std::optional<CivilDate> shown = row->input().selectedDate;
        // A row is skipped if it shows the selection already, or if neither its old date nor the
        // new one lies in its week. Moving from the 3rd to the 12th thus updates two rows. A
        // skipped row keeps an outdated date, but one outside its week.
        if (shown == selected ||
            ((!shown || !region->config().dates.contains(*shown)) && !region->config().dates.contains(selected)))
            continue;
        row->setSelectedDate(selected);
        // The region's own copy of the date follows the row's, since start() falls back on it when
        // there is no currentSelection.
        MonthWeekSwipeRegion::Config config = region->config();
        config.selectedDate = selected;
        region->setConfig(std::move(config));
    }
    // placeAgenda() reads the options from the block, so they are stored first.
    block->options = options;
    placeAgenda(block);
    block->place();
    return true;
}

// Builds one week row inside its swipe region and records it as live. selectedDate fixes the
// selection; without it the controller's is used, now and at each later swipe.
MonthWeekSwipeRegion *MonthBlockBuilder::week(const CivilDate &month, MonthWeekLayout layout,
                                              std::optional<CivilDate> selectedDate, double rowHeight, QWidget *parent)
{
    const MonthBlockInputs &in = inputs_;
    const CivilDate selected = selectedDate.value_or(controller_.selectedDate());
    const MonthCalendarProjection proj = projection(month);
    const MonthCalendarGeometry geometry(int(in.settings.firstWeekday()), rowHeight, MonthCalendarGeometry::kTitleHeight,
                                         leading());
    const CivilDate from = geometry.firstDisplayedDate(month);
    const CivilDate to = geometry.endDisplayedDate(month);

    // Rows carry every piece of their week: moved, not copied.
    const QList<CivilDate> dates = layout.dates;
    MonthWeekRowInput input;
    input.layout = std::move(layout);
    input.settings = in.settings;
    for (const MonthDayInfo &info : proj.days()) {
        // In vertical scrolling only days from `from` up to, but not including, `to` get an entry.
        // A day without one is also missing from monthDates, and a swipe begun on it falls back to
        // the selection.
        if (vertical() && (info.date < from || !(info.date < to)))
            continue;
        input.dayInfo.insert(monthDateKey(info.date), info);
    }
    input.calendars = QList<MirvoCalendar>(in.calendars.begin(), in.calendars.end());
    input.selectedDate = selected;
    input.now = in.today.value_or(CalendarDates::now(in.settings.timezone()));
    input.month = month;
    input.exportSelection = in.exportSelectedDays;
    input.locale = in.locale;
    input.signedIn = in.signedIn;

    const bool exporting = in.exportSelectedDays.has_value();
    MonthWeekRowCallbacks callbacks = actions_.row;
    // While days are chosen for export, a row reacts to little more than taps on dates: menus,
    // moves, completion and weather are taken out.
    if (exporting) {
        callbacks.onDateDoubleTap = nullptr;
        callbacks.onDateMenuStart = nullptr;
        callbacks.onDateMenuUpdate = nullptr;
        callbacks.onDateMenuEnd = nullptr;
        callbacks.onDateMenuCancel = nullptr;
        callbacks.onEventMenu = nullptr;
        callbacks.onEventSecondaryTap = nullptr;
        callbacks.onToggleCompletion = nullptr;
        callbacks.onWeatherTap = nullptr;
        callbacks.onEventMove = nullptr;
        // An event bar stands for its date.
        callbacks.onEventTap = [tap = actions_.row.onDateTap](const CalendarEvent &, const CivilDate &date) {
            if (tap)
                tap(date);
        };
    }
    if (exporting || in.painting)
        callbacks.onDateAdd = nullptr;
    const bool interactive = this->interactive();
    // Captures the projection by value, so the row can still look up its events after the cache
    // has dropped the month.
    MonthOverflowHover::EventsOnDate eventsOn = [proj](const CivilDate &day) { return proj.eventsOn(day); };
    callbacks.eventsOnDate = nullptr;
    // Kept without eventsOnDate, as the base from which syncLiveRows() makes the passive and the
    // interactive set.
    const MonthWeekRowCallbacks kept = callbacks;
    if (interactive)
        callbacks.eventsOnDate = eventsOn;

    auto *row = new MonthWeekRowView;
    row->setShowWeekdayHeader(false);
    row->setBodyHeight(rowHeight);
    row->setTapController(tapController_);
    row->setCallbacks(std::move(callbacks));

    MonthWeekSwipeRegion::Config config;
    // Swiping a week is for touch in vertical scrolling; a context that uses a pointer goes
    // without it.
    config.enabled = vertical() && interactive && !(context_ && CalendarInteraction::usesPointer(context_));
    config.settings = in.settings;
    config.dates = dates;
    // Must come before setInput(), which moves the input and its dayInfo away.
    for (auto it = input.dayInfo.cbegin(); it != input.dayInfo.cend(); ++it)
        config.monthDates.insert(it.key());
    row->setInput(std::move(input));
    config.selectedDate = selected;
    MonthCalendarController *controller = &controller_;
    // Left empty for a fixed selection, so that the region uses config.selectedDate and does not
    // follow the controller.
    if (!selectedDate)
        config.currentSelection = [controller] { return controller->selectedDate(); };
    config.onSwipeLeft = [controller, show = actions_.onShowDay](const CivilDate &date) {
        // The date is selected before the day view is asked for, so whatever opens finds it
        // already selected. The week callback keeps the same order.
        controller->selectDate(date);
        if (show)
            show(date);
    };
    config.onSwipeRight = [controller, show = actions_.onShowWeek](const CivilDate &date) {
        controller->selectDate(date);
        if (show)
            show(date);
    };
    auto *region = new MonthWeekSwipeRegion(row, std::move(config), parent);
    region->setObjectName(QStringLiteral("month-week-") + monthDateKey(dates.value(0, month)));
    region->resize(region->width(), int(std::lround(rowHeight)));
    // Entries whose region or row is gone are cleared at each new row, so the list does not grow
    // with every rebuilt block.
    std::erase_if(live_, [](const LiveRow &r) { return !r.region || !r.row; });
    live_.push_back({region, row, kept, std::move(eventsOn)});
    return region;
}

// The one condition for hover lookups and swipes. An export with no day chosen yet still counts as
// exporting, because only the presence of the selection is tested.
bool MonthBlockBuilder::interactive() const
{
    return inputs_.active && !inputs_.painting && !inputs_.exportSelectedDays && !inputs_.eventDragged;
}

// Changes this one input without the comparisons of setInputs(): the cache and the generation
// stay, and only live rows are switched.
void MonthBlockBuilder::setEventDragged(bool dragged)
{
    if (inputs_.eventDragged == dragged)
        return;
    inputs_.eventDragged = dragged;
    syncLiveRows();
}

// Brings rows already built in line with interactive() without rebuilding them. Each set starts
// from the kept callbacks, so switching back and forth loses nothing.
void MonthBlockBuilder::syncLiveRows()
{
    std::erase_if(live_, [](const LiveRow &r) { return !r.region || !r.row; });
    const bool on = interactive();
    const bool swipe = vertical() && on && !(context_ && CalendarInteraction::usesPointer(context_));
    for (const LiveRow &live : live_) {
        MonthWeekRowCallbacks callbacks = live.callbacks;
        if (on)
            callbacks.eventsOnDate = live.eventsOn;
        live.row->setCallbacks(std::move(callbacks));
        MonthWeekSwipeRegion::Config config = live.region->config();
        // The config is copied and set only on a real change. Switching it off deletes the
        // detector and ends a swipe in progress.
        if (config.enabled != swipe) {
            config.enabled = swipe;
            live.region->setConfig(std::move(config));
        }
    }
}

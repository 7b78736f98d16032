/*
 * Shows days as sections of a view that scrolls both ways, where a section's index is its distance
 * in days from an anchor day. A rebuild refreshes weather, calendars and strip sizes and
 * invalidates the scroll view, which then asks for sections one by one; each looks up its colours,
 * labels and events. Scroll notices are gathered into one pass after the frame, which reports the
 * range of days on screen and the topmost day. Reveals either scroll to a section that is already
 * laid out or move the anchor, in which case item counts and viewport identity must change with
 * it. During a drag, a timer scrolls while the pointer is over one of two pills. In list mode a
 * section builds only the cards near the view and estimates the height of the others.
 */
#include "shared/presentation/calendar/agenda/day_continuous_list.h"

#include "shared/app/app_scope.h"
#include "shared/app/drag_and_drop.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/gesture_recognizers.h"
#include "shared/app/theme.h"
#include "shared/models/app_settings.h"
#include "shared/presentation/calendar/agenda/duo_agenda_date_header.h"
#include "shared/presentation/calendar/dates/calendar_date_gesture_region.h"
#include "shared/presentation/calendar/dates/calendar_strip_bottom_aligned_text.h"
#include "shared/presentation/calendar/weather/calendar_weather.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/decorations/calendar_strip_date_colors.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/app_strings.h"
#include "shared/services/weather/weather_service.h"
#include "shared/utils/async.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/icu_date_format.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Mixes a translucent colour onto an opaque one and returns an opaque result. With alpha 0.25, a
// channel of 1 over a channel of 0 gives 0.25; alpha 0 returns the lower colour unchanged.
QColor blend(QColor over, const QColor &under)
{
    const double a = over.alphaF();
    return QColor::fromRgbF(float(over.redF() * a + under.redF() * (1 - a)), float(over.greenF() * a + under.greenF() * (1 - a)),
                            float(over.blueF() * a + under.blueF() * (1 - a)), 1.0f);
}

QString formatDay(const CivilDate &date, const QString &locale, const QString &pattern)
{
    return IcuDateFormat::formatPattern(LocalDateTime::atMidnight(date), locale, pattern);
}

// A box of a fixed height that paints a colour (an empty day, a strip's empty space).
class FilledBox final : public QWidget {
public:
    FilledBox(std::optional<QColor> fill, int height, QWidget *parent = nullptr) : QWidget(parent), fill_(fill), height_(height) {}
    // The width hint is 0 because the layout or the parent decides the width; only the height is
    // asked for.
    QSize sizeHint() const override { return QSize(0, height_); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Without a colour nothing is painted, and whatever lies behind shows through. Empty days
        // of the list layout use it this way.
        if (!fill_)
            return;
        QPainter p(this);
        p.fillRect(rect(), *fill_);
    }

private:
    std::optional<QColor> fill_;
    int height_;
};

// The touch host's day header: today's bar, the date title and the labels.
class PhoneDayHeader final : public QWidget {
public:
    PhoneDayHeader(QString title, QString labels, QString metadataKey, bool today, bool tinted, QColor fill,
                   const ui::ThemeData &theme, QWidget *parent)
        : QWidget(parent), fill_(fill), today_(today), theme_(theme)
    {
        // The section measures its header through its minimum and maximum height, so fixing it
        // here also settles the space the header gets.
        setFixedHeight(36);
        title_ = new ElidedLabel(title, 1, this);
        title_->setTextFont(styledFont(theme, ui::TextTheme::titleMedium, tinted ? 16 : 17, tinted ? QFont::DemiBold : QFont::Bold));
        title_->setColor(today ? ui::roleColor(ui::tokens::todayRed) : ui::roleColor(theme.scheme().onSurface));
        labels_ = new ElidedLabel(labels, 1, this);
        labels_->setObjectName(metadataKey);
        labels_->setTextFont(styledFont(theme, ui::TextTheme::bodyMedium, 14));
        labels_->setColor(ui::roleColor(theme.scheme().onSurfaceVariant));
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // The title is served first and the labels take what remains. At width 360 a title of 200
        // leaves the labels from 224 to 344, 120 wide. A title that fills the whole row leaves
        // them a width of 0, never a negative one.
        const int titleWidth = qMin(title_->sizeHint().width(), width() - 32);
        title_->setGeometry(16, 0, titleWidth, height());
        const int left = 16 + titleWidth + 8;
        labels_->setGeometry(left, 0, qMax(0, width() - 16 - left), height());
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), fill_);
        QPainterPath bar;
        bar.addRoundedRect(QRectF(4, 10, 4, 16), 2, 2);
        p.fillPath(bar, today_ ? ui::roleColor(ui::tokens::todayRed) : ui::roleColor(theme_.scheme().onSurface));
        p.fillRect(QRectF(16, height() - 0.5, width() - 32, 0.5), ui::roleColor(theme_.scheme().outline));
    }

private:
    QColor fill_;
    bool today_;
    ui::ThemeData theme_;
    ElidedLabel *title_;
    ElidedLabel *labels_;
};

// The border of a section while an event hovers over it; the pointer passes.
class DropHighlight final : public QWidget {
public:
    DropHighlight(QColor color, QWidget *section) : QWidget(section), color_(color)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
        section->installEventFilter(this);
    }
    // Raised each time it is shown, because cards built after the highlight lie above it and would
    // hide its border.
    void setOn(bool on)
    {
        setVisible(on);
        if (on) {
            setGeometry(parentWidget()->rect());
            raise();
        }
    }

protected:
    // Only follows the section's size. Returning false lets the section handle its own resize as
    // usual.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return false;
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(QPen(color_, 2));
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

private:
    QColor color_;
};

// A day of the list layout: its header, then its cards, of which only those
// within the list's view and cache extent are built (a busy day holds a
// hundred or more). Rows not built yet count with their remembered height or,
// never built, with the last one measured (cards are mostly alike) until they
// are.
class ListDaySection final : public QWidget, public ui::PartialItem {
public:
    using CardBuilder = std::function<QWidget *(const CalendarEvent &, QWidget *parent)>;

    // Takes over the events and sets up cards_ and heights_ in parallel to them, one entry per
    // event, with no card built yet. The two pointers refer to storage of the list, so that
    // measured heights outlive this section and serve the next one built for the same day.
    ListDaySection(QWidget *parent, const CivilDate &day, QList<CalendarEvent> events, CardBuilder build,
                   QHash<QString, double> *remembered, double *typical)
        : QWidget(parent), day_(day), events_(std::move(events)), build_(std::move(build)), remembered_(remembered),
          typical_(typical)
    {
        cards_.fill(nullptr, events_.size());
        heights_.reserve(events_.size());
        // The starting height of a row is what was remembered for this day and event, else the
        // last height measured in any section. Good estimates keep the scroll extent from jumping
        // when the cards are built.
        for (const CalendarEvent &event : std::as_const(events_))
            heights_ << remembered_->value(rowKey(event), *typical_);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void setHeader(QWidget *header) { header_ = header; }
    void setEmpty(QWidget *empty) { empty_ = empty; }

    bool hasHeightForWidth() const override { return true; }
    // Rows count with their stored heights, whether built or not, so this builds no card. The sum
    // is rounded up so that the last row is not cut: 100.4 becomes 101.
    int heightForWidth(int w) const override
    {
        double h = measured(header_, w) + measured(empty_, w);
        for (double row : heights_)
            h += row;
        return int(std::ceil(h));
    }
    QSize sizeHint() const override { return QSize(0, heightForWidth(width())); }

    // Walks down the rows with a running top edge, builds the cards that touch the window and
    // drops those that left it. The returned growth tells the scroll view by how much rows outside
    // the visible part turned out larger or smaller than estimated.
    Growth showPart(const Window &window) override
    {
        Growth growth;
        const int w = availableWidth();
        double y = measured(header_, w);
        for (qsizetype i = 0; i < events_.size(); ++i) {
            const double top = y;
            double bottom = y + heights_[i];
            // The bounds are exclusive, so a row that merely touches the edge of the window stays
            // unbuilt.
            const bool inExtent = bottom > window.low && top < window.high;
            if (inExtent && !cards_[i]) {
                QWidget *card = build_ ? build_(events_.at(i), this) : nullptr;
                if (!card)
                    card = new QWidget(this);
                // The builder may return a card under another parent. Changing the parent hides a
                // widget, which is why show follows below.
                card->setParent(this);
                // Measured now, so the row's height is known while it is placed.
                if (auto *view = qobject_cast<ui::View *>(card))
                    view->rebuildIfNeeded();
                // While painting, the card comes wrapped in a plain holder, so the views directly
                // inside are rebuilt as well. Without that the measurement would see a card with
                // no content yet.
                for (ui::View *inner : card->findChildren<ui::View *>(QString(), Qt::FindDirectChildrenOnly))
                    inner->rebuildIfNeeded();
                card->show();
                cards_[i] = card;
                const double h = measured(card, w);
                // The correction is reported by side, judged by the estimated place of the row. A
                // row estimated at 68 and measured at 92 that ends above the visible part adds 24
                // to aboveView, so the scroll view can make up for it. A row that is partly
                // visible counts on neither side.
                if (h != heights_[i]) {
                    const double dh = h - heights_[i];
                    if (bottom <= window.viewTop)
                        growth.aboveView += dh;
                    else if (top >= window.viewBottom)
                        growth.belowView += dh;
                    heights_[i] = h;
                    // The corrected bottom becomes the next row's top, so the rows below are
                    // tested against their true position within the same pass.
                    bottom = top + h;
                }
                // Stored for the next section of this day, and the height also becomes the
                // estimate for rows that were never measured.
                remembered_->insert(rowKey(events_.at(i)), h);
                *typical_ = h;
            } else if (!inExtent && cards_[i]) {
                // Later: the card may be handling the event that moved the list.
                QWidget *card = std::exchange(cards_[i], nullptr);
                // The row keeps its height in heights_, so dropping the card moves nothing. It is
                // marked unmounted at once, because the object itself lives on until the event
                // loop deletes it.
                card->hide();
                ui::markUnmounted(card);
                card->deleteLater();
            }
            y = bottom;
        }
        place(w);
        return growth;
    }

    // The built cards, in event order.
    QList<QWidget *> builtCards() const
    {
        QList<QWidget *> out;
        for (QWidget *card : cards_)
            if (card)
                out << card;
        return out;
    }

protected:
    // Only places what exists; building cards is left to showPart.
    void resizeEvent(QResizeEvent *) override { place(width()); }

private:
    // Asks for the height at a given width, falls back to the size hint when there is none, and
    // keeps the result within the widget's minimum and maximum. A widget with a fixed height
    // therefore measures exactly that. A null widget takes no space.
    static double measured(const QWidget *widget, int w)
    {
        if (!widget)
            return 0;
        int h = widget->hasHeightForWidth() ? widget->heightForWidth(w) : -1;
        if (h < 0)
            h = widget->sizeHint().height();
        return qBound(widget->minimumHeight(), qMax(h, 0), widget->maximumHeight());
    }
    // Uses the parent's width, since showPart can run before the section itself has been resized,
    // and cards must be measured at the width they will get.
    int availableWidth() const { return parentWidget() ? parentWidget()->width() : width(); }
    // The day is part of the key because an event that spans several days has a row in each of
    // them, and those rows may differ in height.
    QString rowKey(const CalendarEvent &event) const { return day_.toString() + QLatin1Char('/') + event.id(); }
    // Stacks header, rows and the empty area from the top. Each edge is the rounded-down running
    // sum, so neighbours meet without gap or overlap: two rows of 40.5 become 0 to 40 and 40 to
    // 81. A row without a card still moves the sum on and leaves its space free.
    void place(int w)
    {
        double y = 0;
        const auto put = [&y, w](QWidget *widget, double h) {
            const int top = int(std::floor(y));
            y += h;
            if (widget)
                widget->setGeometry(0, top, w, int(std::floor(y)) - top);
        };
        put(header_, measured(header_, w));
        for (qsizetype i = 0; i < events_.size(); ++i)
            put(cards_[i], heights_[i]);
        put(empty_, measured(empty_, w));
    }

    CivilDate day_;
    QList<CalendarEvent> events_;
    CardBuilder build_;
    QHash<QString, double> *remembered_;
    double *typical_;
    QWidget *header_ = nullptr;
    QWidget *empty_ = nullptr;
    QList<double> heights_;
    QList<QWidget *> cards_;
};

} // namespace

// ---- controller

DayContinuousListController::~DayContinuousListController()
{
    if (list_)
        list_->config_.controller = nullptr;
}

// With a list attached the request goes straight to it. Without one it is kept until attach_, and
// a later request replaces an earlier one, so only the last is carried out.
void DayContinuousListController::revealDate(const CivilDate &date, bool reset)
{
    if (list_) {
        list_->requestReveal_(date, reset);
        return;
    }
    pending_ = Reveal{date, reset};
}

// Unlike a reveal this is not kept for later: with no list there is no alignment to preserve.
void DayContinuousListController::preserveDateAlignment(const CivilDate &date)
{
    if (list_)
        list_->preserveDateAlignment_(date);
}

// The list is stored before a waiting reveal is handed over, and the exchange empties the slot so
// that the reveal is not repeated for the next list.
void DayContinuousListController::attach_(DayContinuousList *list)
{
    list_ = list;
    if (auto pending = std::exchange(pending_, std::nullopt))
        list->requestReveal_(pending->date, pending->reset);
}

// Checks who is leaving. If a new list attached before the old one detached, the late call must
// not cut off the new one.
void DayContinuousListController::detach_(DayContinuousList *list)
{
    if (list_ == list)
        list_ = nullptr;
}

// ---- pills

class DayContinuousList::Pill final : public QWidget {
public:
    Pill(int direction, QWidget *parent) : QWidget(parent), direction_(direction)
    {
        setObjectName(direction < 0 ? QStringLiteral("day-list-drag-scroll-previous")
                                    : QStringLiteral("day-list-drag-scroll-next"));
        hide();
    }
    void setActive(bool active)
    {
        if (active_ == active)
            return;
        active_ = active;
        update();
    }
    bool isActive() const { return active_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &scheme = ui::Theme::read(this).scheme();
        // Active colours fall back to the plain primary pair when the scheme defines no primary
        // container. An inactive pill replaces both with a neutral, slightly translucent fill.
        QColor fill = ui::roleColor(scheme.primaryContainer ? scheme.primaryContainer : scheme.primary);
        QColor ink = ui::roleColor(scheme.primaryContainer ? scheme.onPrimaryContainer : scheme.onPrimary);
        if (!active_) {
            fill = ui::roleColor(scheme.surfaceContainerHigh, 0.92);
            ink = ui::roleColor(scheme.onSurface);
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The box leaves 2 pixels free at the bottom, so the shadow drawn 1.5 lower still fits
        // inside the widget.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -2);
        QPainterPath shadow;
        shadow.addRoundedRect(box.translated(0, 1.5), 13, 13);
        p.fillPath(shadow, ui::shade(0.157));
        QPainterPath path;
        path.addRoundedRect(box, 13, 13);
        p.fillPath(path, fill);
        const QRectF arrow(box.center().x() - 9, box.center().y() - 9, 18, 18);
        paintGlyph(p, direction_ < 0 ? Glyph::arrowUp : Glyph::arrowDown, arrow, ink);
    }

private:
    int direction_;
    bool active_ = false;
};

// ---- list

QWidget *DayContinuousList::pill(int direction) const { return direction < 0 ? previousPill_ : nextPill_; }

// The ends of the scrollable time span. The item counts on both sides of the anchor are derived
// from them, so the list cannot scroll past either day.
const CivilDate DayContinuousList::firstDay{1, 1, 1};
const CivilDate DayContinuousList::lastDay{9999, 12, 31};

// What a day looks like apart from its events, worked out once by lookOf and then shared by the
// header and the strip background. The strip colours are set only for strips on the desktop host.
struct DayContinuousList::DayLook {
    MonthDayInfo info;
    bool isToday = false;
    bool tinted = false;
    QColor tint;
    std::optional<CalendarStripDateColors> stripColors;
    QString lunarHeader;
    QString labels;
};

// Sets up the scroll view around the anchor before the controller is attached, because attaching
// may pass on a waiting reveal that needs it. The pills must exist before listenDrag, which lays
// them out.
DayContinuousList::DayContinuousList(Config config, QWidget *parent, Clock &clock)
    : ui::View(parent), config_(std::move(config)), clock_(&clock), autoScroll_(clock)
{
    setObjectName(QStringLiteral("day-continuous-list"));
    anchor_ = config_.date;
    scroll_ = new ui::TwoSidedScrollView(this, clock);
    scroll_->setBuilder([this](qint64 index, QWidget *parent) { return buildSection(index, parent); });
    previousPill_ = new Pill(-1, this);
    nextPill_ = new Pill(1, this);
    for (Pill *pill : {previousPill_, nextPill_}) {
        // A drop on a pill only stops the scrolling.
        new ui::DropTarget(pill, ui::DropTarget::For<DayEventDrag>{
                                     {}, {}, {}, [this](const DayEventDrag &, QPointF) { stopAutoScroll(); }});
    }
    scroll_->setIdentity(identity());
    // Index 0 is the anchor and negative indexes are earlier days. The anchor belongs to the
    // forward count, hence the + 1: with 3 January of year 1 as anchor there are 2 days before it.
    scroll_->setItemCounts(lastDay.dayNumber() - anchor_.dayNumber() + 1, anchor_.dayNumber() - firstDay.dayNumber());
    listenPosition();
    deferPrefetch();
    if (config_.controller)
        config_.controller->attach_(this);
    listenDrag();
    markNeedsRebuild();
}

// Subscriptions and the scroll timer end first, since their callbacks use this list. Detaching
// keeps the controller from sending later reveals to it.
DayContinuousList::~DayContinuousList()
{
    draggedListener_.reset();
    positionListener_.reset();
    autoScroll_.stop();
    direction_.dispose();
    if (config_.controller)
        config_.controller->detach_(this);
    pendingReveal_.reset();
}

// Takes over new settings while keeping the scroll position where possible. Each part of the old
// configuration is compared, so that only what differs is set up again.
void DayContinuousList::setConfig(Config config)
{
    const Config old = std::exchange(config_, std::move(config));
    if (old.controller != config_.controller) {
        if (old.controller)
            old.controller->detach_(this);
        // A reveal still waiting came from the former controller and is dropped. This has to
        // happen before attach_, which may store a new one in the same place.
        pendingReveal_.reset();
        // Without a controller, a new date moves the list only if it differs from the day last
        // reported at the top. After scrolling from 3 to 7 May an owner that passes the reported 7
        // May back causes no jump. With a controller the date never moves the list; reveals do.
        if (config_.controller)
            config_.controller->attach_(this);
    } else if (!config_.controller && config_.date != old.date) {
        const CivilDate compared = currentDate_ ? *currentDate_ : old.date;
        if (config_.date != compared)
            replaceViewport(config_.date);
    }
    if (old.draggedEvent != config_.draggedEvent || old.dragPosition != config_.dragPosition)
        listenDrag();
    // A drag that ended without a notice on the new sources must not leave the timer running.
    if (!config_.draggedEvent || !config_.draggedEvent->value())
        stopAutoScroll();
    if (old.strips != config_.strips)
        scroll_->setIdentity(identity());
    markNeedsRebuild();
}

bool DayContinuousList::desktopHost() const { return DesktopPanelRoute::isDesktopHost(const_cast<DayContinuousList *>(this)); }

// Names the viewport by anchor and layout, plus a generation when a controller is attached. With
// the generation, revealing the same day twice still gives a different name and so a new viewport.
QString DayContinuousList::identity() const
{
    QString id = QStringLiteral("day-continuous-") + anchor_.toString() + QLatin1Char('-') +
                 (config_.strips ? QStringLiteral("true") : QStringLiteral("false"));
    if (config_.controller)
        id += QLatin1Char('-') + QString::number(viewportGeneration_);
    return id;
}

// Has to be called again after the viewport was replaced, so that the notices come from the scroll
// position then in force.
void DayContinuousList::listenPosition()
{
    notices_ = scroll_->position().listen([this](const ui::ScrollNotice &) { scheduleTrack(); });
}

// Brings the data the sections read up to date before the scroll view is invalidated and built,
// because buildSection takes weather, calendars and strip sizes from the members set here.
void DayContinuousList::rebuild()
{
    (void)ui::Theme::of(this);
    if (AppScope::maybeRead(this))
        (void)MirvoContext::repo(this);
    refreshWeather_(false);
    calendars_.clear();
    if (AppScope::maybeRead(this))
        calendars_ = MirvoContext::mirvoEvents(this)->calendars();
    updateStripSizes();
    scroll_->setLeadingInset(config_.agenda || config_.strips ? 0 : 4);
    scroll_->setUserScrollEnabled(true);
    scroll_->invalidate();
    scroll_->rebuildIfNeeded();
    scheduleTrack();
    // Until this is set, track reports nothing, so the owner gets no range from a list that was
    // never built.
    built_ = true;
}

void DayContinuousList::resizeEvent(QResizeEvent *event)
{
    ui::View::resizeEvent(event);
    scroll_->setGeometry(rect());
    updateStripSizes();
    layoutPills();
}

// Seven strips share the height, but none is lower than the base: on the touch host a height of
// 700 gives 100 each, while 420 would give 60 and is raised to 72. The date column takes at most
// 45% of the width.
void DayContinuousList::updateStripSizes()
{
    if (!config_.strips)
        return;
    const bool desktop = desktopHost();
    verticalHeaderWidth_ = std::min(DuoAgendaDateHeader::verticalWidth(this), 0.45 * width());
    const double base = desktop ? DuoAgendaDateHeader::minimumVerticalHeight(this) : 72;
    const double rowHeight = std::max(base, std::floor(height() / 7.0));
    // With an unchanged height the sections can stay, so most resizes in width skip the
    // invalidation.
    if (rowHeight == stripRowHeight_)
        return;
    const double old = stripRowHeight_;
    stripRowHeight_ = rowHeight;
    if (scroll_->position().hasDimensions()) {
        // The same day stays near the top: the offset scales with the rows, after the frame.
        const double scaled = scroll_->position().offset() * rowHeight / old;
        // The callback holds the position itself and checks that it was not disposed, since the
        // viewport may be replaced before the frame ends. An offset of 200 with rows of 80 becomes
        // 250 with rows of 100, which is two and a half rows both times.
        auto position = scroll_->positionHandle();
        ui::FrameScheduler::instance().addPostFrameCallback([position, scaled] {
            if (!position->isDisposed())
                position->jumpTo(position->clamp(scaled));
        });
    }
    scroll_->invalidate();
}

// ---- viewport

void DayContinuousList::replaceViewport(const CivilDate &day)
{
    anchor_ = day;
    visibleRange_.reset();
    // With a controller the day becomes current at once, so track does not report it back as a
    // change made by scrolling.
    if (config_.controller) {
        currentDate_ = day;
        ++viewportGeneration_;
    }
    deferPrefetch();
    scroll_->setItemCounts(lastDay.dayNumber() - anchor_.dayNumber() + 1, anchor_.dayNumber() - firstDay.dayNumber());
    const QString id = identity();
    // Without a controller the same anchor gives the same identity, and setting it again would not
    // tell the scroll view of any change. The viewport is then reset explicitly.
    if (id == scroll_->identity())
        scroll_->resetViewport();
    else
        scroll_->setIdentity(id);
    listenPosition();
}

// With deferral on, the first frame builds just the visible sections and the prefetch zone opens
// after it. This keeps opening and jumping quick.
void DayContinuousList::deferPrefetch()
{
    const int generation = ++prefetchGeneration_;
    if (!config_.deferPrefetch) {
        cacheExtent_ = prefetchExtent;
        scroll_->setCacheExtent(cacheExtent_);
        return;
    }
    cacheExtent_ = 0;
    scroll_->setCacheExtent(0);
    const ui::ViewGuardOf self(this);
    ui::FrameScheduler::instance().addPostFrameCallback([self, generation] {
        // Each call raises the generation, so a callback left over from an earlier viewport does
        // not open the zone too early for the present one.
        if (!self || generation != self->prefetchGeneration_)
            return;
        self->cacheExtent_ = prefetchExtent;
        self->scroll_->setCacheExtent(prefetchExtent);
    });
}

// Gives the widget of a day's section by its distance from the anchor.
QWidget *DayContinuousList::sectionOf(const CivilDate &day) const
{
    return scroll_->itemWidget(day.dayNumber() - anchor_.dayNumber());
}

// ---- tracking

void DayContinuousList::scheduleTrack()
{
    if (trackingScheduled_)
        return;
    trackingScheduled_ = true;
    QPointer<DayContinuousList> self(this);
    ui::FrameScheduler::instance().addPostFrameCallback([self] {
        if (!self)
            return;
        // Cleared before tracking, so that a change made by the owner's callbacks can schedule
        // another pass.
        self->trackingScheduled_ = false;
        self->track();
    });
}

// Goes through the placed sections and derives the range on screen and the topmost day. Each is
// reported only when it differs from the last one; a range that was reset counts as different and
// is reported again.
void DayContinuousList::track()
{
    if (!ui::isMounted(this) || !built_)
        return;
    const double listHeight = height();
    std::optional<CivilDate> first, last, top;
    double topValue = 0;
    for (const ui::TwoSidedScrollView::Placed &placed : scroll_->placedItems()) {
        const double t = placed.rect.top();
        const double b = placed.rect.bottom();
        // A section with no more than one pixel left below the top edge counts as scrolled away.
        // This keeps rounding from holding on to the previous day.
        if (b <= 1)
            continue;
        const CivilDate day = anchor_.addDays(placed.index);
        if (t < listHeight) {
            if (!first || day < *first)
                first = day;
            if (!last || day > *last)
                last = day;
        }
        // Tops above the edge count as 0, so the section that crosses the edge wins. With tops at
        // -30 and 50 the values are 0 and 50, and the first day is the current one.
        const double value = std::max(t, 0.0);
        if (!top || value < topValue) {
            top = day;
            topValue = value;
        }
    }
    if (first && last) {
        const DayDateRange range{*first, *last};
        if (range != visibleRange_) {
            visibleRange_ = range;
            if (config_.onVisibleRangeChanged)
                config_.onVisibleRangeChanged(range);
        }
    }
    if (top) {
        // Before anything was tracked the configured date is the reference, so a list that opens
        // on its own date reports no change.
        const CivilDate compared = currentDate_ ? *currentDate_ : config_.date;
        if (*top != compared) {
            currentDate_ = *top;
            if (config_.onVisibleDateChanged)
                config_.onVisibleDateChanged(*top);
        }
    }
}

// ---- reveals

void DayContinuousList::requestReveal_(const CivilDate &date, bool reset)
{
    if (!ui::isMounted(this))
        return;
    ++revealGeneration_;
    pendingReveal_ = DayContinuousListController::Reveal{date, reset};
    if (!ui::FrameScheduler::instance().isInFrame() && scroll_->position().hasDimensions()) {
        // Taking the request out also empties the slot, so a callback that was scheduled earlier
        // finds nothing left to do.
        const auto request = *std::exchange(pendingReveal_, std::nullopt);
        reveal(request.date, request.reset);
        return;
    }
    if (revealScheduled_)
        return;
    revealScheduled_ = true;
    QPointer<DayContinuousList> self(this);
    ui::FrameScheduler::instance().addPostFrameCallback([self] {
        if (!self)
            return;
        self->revealScheduled_ = false;
        auto request = std::exchange(self->pendingReveal_, std::nullopt);
        if (request && ui::isMounted(self))
            self->reveal(request->date, request->reset);
    });
}

// Brings a day to the top edge. If its section is laid out and no reset is asked for, the list
// only scrolls: an offset of 500 with the section 120 below the edge becomes 620, kept within the
// scroll limits. Otherwise the viewport is replaced and starts at the day.
void DayContinuousList::reveal(const CivilDate &day, bool reset)
{
    // A running drag scroll would move the list away from the day again with its next tick.
    stopAutoScroll();
    ui::ScrollPosition &position = scroll_->position();
    const auto rect = scroll_->itemRect(day.dayNumber() - anchor_.dayNumber());
    if (!reset && position.hasDimensions() && rect) {
        const double target = position.clamp(position.offset() + rect->top());
        // Set before the jump, so tracking does not report the revealed day as scrolled to.
        // Clearing the range makes the next pass report it even if it is the same.
        currentDate_ = day;
        visibleRange_.reset();
        if (std::abs(target - position.offset()) > 0.1)
            position.jumpTo(target);
        scheduleTrack();
        return;
    }
    replaceViewport(day);
    scroll_->rebuildIfNeeded();
    scheduleTrack();
}

// Keeps a day at the top edge when the layout is about to change. It applies only if the day lies
// within half a pixel of the edge now; after the frame the sections are rebuilt and the day is
// revealed at its new place.
void DayContinuousList::preserveDateAlignment_(const CivilDate &date)
{
    if (!ui::isMounted(this) || !scroll_->position().hasDimensions())
        return;
    const auto rect = scroll_->itemRect(date.dayNumber() - anchor_.dayNumber());
    if (!rect || std::abs(rect->top()) > 0.5)
        return;
    const int generation = revealGeneration_;
    const std::weak_ptr<ui::ScrollPosition> position = scroll_->positionHandle();
    const double offset = scroll_->position().offset();
    const ui::ViewGuardOf self(this);
    ui::FrameScheduler::instance().addPostFrameCallback([self, generation, position, offset, date] {
        // Any reveal in between wins over the alignment.
        if (!self || generation != self->revealGeneration_)
            return;
        const auto now = position.lock();
        // The alignment is also dropped if the viewport was replaced or the offset moved by more
        // than 0.1, since somebody has scrolled meanwhile. The weak pointer keeps this callback
        // from holding a replaced position alive.
        if (!now || now != self->scroll_->positionHandle() || std::abs(now->offset() - offset) > 0.1)
            return;
        self->scroll_->rebuildIfNeeded();
        self->reveal(date, false);
    });
}

// ---- weather

void DayContinuousList::refreshWeather_(bool force)
{
    if (!AppScope::maybeRead(this))
        return;
    const AppSettings &settings = MirvoContext::repo(this).workspace().settings();
    const bool desktop = desktopHost();
    const QString language = MirvoContext::strings(this).languageCode();
    const QString query = calendarWeatherLocationQuery(settings);
    const bool showWeather = settings.japan().value<bool>(QStringLiteral("showWeather"));
    auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    const QString key = QStringList{flag(config_.strips), flag(config_.agenda), flag(desktop), flag(showWeather), query, language,
                                    settings.timezone(), CalendarDates::now(settings.timezone()).date().toString()}
                            .join(QLatin1Char(':'));
    if (!force && key == weatherKey_)
        return;
    // Weather for another place, language or day is removed at once. With an unchanged key, as in
    // a forced refresh, the old values stay until the new ones arrive.
    if (key != weatherKey_)
        weather_.clear();
    weatherKey_ = key;
    // The plain list on the touch host has a header without weather, so nothing is loaded for it.
    // The key is stored all the same, and switching the layout changes it.
    if (!(config_.strips || config_.agenda || desktop))
        return;
    runDetached(loadWeather(key, language, query, settings));
}

// Takes its arguments by value, because the coroutine goes on after the caller's variables are
// gone. A failed load counts as an empty result, so the days then show no weather.
Task<> DayContinuousList::loadWeather(QString key, QString locale, QString query, AppSettings settings)
{
    ui::ViewGuard guard(this);
    MonthWeatherByDate result;
    try {
        auto task = MonthCalendarMetadata::loadWeather(locale, query, settings);
        result = co_await std::move(task);
    } catch (...) {
        result.clear();
    }
    // While waiting, the list may have been destroyed or a newer load with another key started.
    // Either way this result is out of date and is dropped.
    if (!guard || weatherKey_ != key)
        co_return;
    weather_ = std::move(result);
    scroll_->invalidate();
}

// The pointer is passed to the coroutine as a parameter, not captured: the lambda object ends with
// this function, while parameters are copied into the coroutine's own frame.
void DayContinuousList::showWeather()
{
    QPointer<DayContinuousList> self(this);
    auto run = [](QPointer<DayContinuousList> self) -> Task<> {
        auto page = showCalendarWeather(self);
        co_await std::move(page);
        if (!self || !ui::isMounted(self))
            co_return;
        // Forced, because the key may be the same after the page closes although the weather shown
        // there has changed.
        self->refreshWeather_(true);
        self->markNeedsRebuild();
    };
    runDetached(run(self));
}

// ---- drag auto-scroll

void DayContinuousList::listenDrag()
{
    draggedListener_.reset();
    positionListener_.reset();
    if (config_.draggedEvent)
        draggedListener_ = config_.draggedEvent->listen([this] { dragScroll(); });
    if (config_.dragPosition)
        positionListener_ = config_.dragPosition->listen([this] { dragScroll(); });
    dragScroll();
}

// The pill's area, centred, 26 high and 8 from the edge. In a list of 400 by 600 it runs from x
// 134 to 266, with the upper pill at y 8 to 34 and the lower at 566 to 592. A list narrower than
// 132 gives it the full width.
QRectF DayContinuousList::scrollIndicatorRect(QSizeF list, int direction)
{
    const double w = std::min(list.width(), 132.0);
    const double left = (list.width() - w) / 2;
    return QRectF(left, direction < 0 ? 8 : list.height() - 34, w, 26);
}

// Pixels to scroll per tick, growing toward the edge: 12 at the edge itself, 7.5 at a distance of
// 21 and 0 from 56 on. The sign follows the direction. Within a pill the distance runs from 34 to
// 8, which gives about 4.7 to 10.3.
double DayContinuousList::autoScrollStep(int direction, double distance)
{
    return direction * 12 * std::clamp((56 - distance) / 56, 0.0, 1.0);
}

// Both pills show during any drag, so the user sees where to go; the one being used is painted
// active. Raising them keeps them above the scroll view.
void DayContinuousList::layoutPills()
{
    const bool dragging = config_.draggedEvent && config_.draggedEvent->value();
    for (int direction : {-1, 1}) {
        Pill *p = direction < 0 ? previousPill_ : nextPill_;
        p->setGeometry(scrollIndicatorRect(size(), direction).toRect());
        p->setVisible(dragging);
        p->setActive(direction_.value() == direction);
        if (dragging)
            p->raise();
    }
}

// Runs on each change of the dragged event or its position. It starts, adjusts or stops the
// scrolling, depending on whether the pointer is over a pill.
void DayContinuousList::dragScroll()
{
    const bool dragged = config_.draggedEvent && config_.draggedEvent->value();
    const std::optional<QPointF> global = config_.dragPosition ? config_.dragPosition->value() : std::nullopt;
    if (!dragged || !global) {
        stopAutoScroll();
        layoutPills();
        return;
    }
    // The drag position is relative to the window, so it is converted to the list's own
    // coordinates before it is compared with the pills.
    const QPointF local = QPointF(mapFrom(window(), global->toPoint()));
    int direction = 0;
    if (scrollIndicatorRect(size(), -1).contains(local))
        direction = -1;
    else if (scrollIndicatorRect(size(), 1).contains(local))
        direction = 1;
    if (direction == 0 || !isVisible() || !scroll_->position().hasDimensions()) {
        stopAutoScroll();
        layoutPills();
        return;
    }
    direction_.setValue(direction);
    const double distance = direction < 0 ? local.y() : height() - local.y();
    step_ = autoScrollStep(direction, distance);
    // A running timer is not restarted. Pointer moves only change the step, since restarting on
    // each of them could put the tick off for as long as the pointer moves.
    if (!autoScroll_.isActive())
        autoScroll_.start(autoScrollTickMs, [this] { tick(); });
    layoutPills();
}

// One step of drag scrolling. The conditions are checked again each time, because the drag can end
// or the list leave the screen between two ticks. The timer fires once, so it is started anew at
// the end.
void DayContinuousList::tick()
{
    const bool dragged = config_.draggedEvent && config_.draggedEvent->value();
    if (!ui::isMounted(this) || !scroll_->position().hasDimensions() || !dragged) {
        stopAutoScroll();
        return;
    }
    ui::ScrollPosition &position = scroll_->position();
    position.jumpTo(position.clamp(position.offset() + step_));
    // The sections move under a pointer that may stand still, so the drag session has to look
    // again for the drop target below it.
    if (ui::DragSession *session = ui::DragSession::current())
        session->refresh();
    autoScroll_.start(autoScrollTickMs, [this] { tick(); });
}

// Can be called at any time, also when nothing is scrolling. The two checks cover a direction
// notifier that is already disposed and pills that are not there yet.
void DayContinuousList::stopAutoScroll()
{
    autoScroll_.stop();
    step_ = 0;
    if (!direction_.isDisposed())
        direction_.setValue(0);
    if (previousPill_)
        layoutPills();
}

// ---- sections

QString DayContinuousList::lunarHeader(const MonthDayInfo &day, const QString &language, const AppSettings &settings)
{
    return MonthCalendarMetadata::lunarLine(day, language, settings);
}

// Joins the lunar line and the holiday with two spaces and leaves out whichever is empty, so no
// stray separator appears.
QString DayContinuousList::headerLabels(const QString &lunarHeader, const std::optional<QString> &holiday)
{
    QStringList parts;
    if (!lunarHeader.isEmpty())
        parts << lunarHeader;
    if (holiday && !holiday->isEmpty())
        parts << *holiday;
    return parts.join(QStringLiteral("  "));
}

// Works out date information, background and labels of a day. Without an app scope it returns a
// plain look on the surface colour, so the list can still be built.
DayContinuousList::DayLook DayContinuousList::lookOf(const CivilDate &day) const
{
    auto *self = const_cast<DayContinuousList *>(this);
    DayLook look;
    const ui::ThemeData &theme = ui::Theme::read(this);
    const QColor surface = ui::roleColor(theme.scheme().surface);
    if (!AppScope::maybeRead(this)) {
        look.info.date = day;
        look.tint = surface;
        return look;
    }
    const AppSettings &settings = AppScope::read(this).repository->workspace().settings();
    const AppStrings strings = MirvoContext::strings(self);
    MonthCalendarMetadata::DayOptions options;
    options.weatherByDate = weather_;
    MonthCalendarDecorationStore *store = config_.decorations;
    // While the store is switching, its date colours are left out, but its opacity is still taken.
    if (store && !store->isSwitching())
        options.dateBackgroundColors = store->dates();
    if (store)
        options.dateBackgroundOpacity = store->opacity();
    look.info = MonthCalendarMetadata::day(day, strings.intlLocale(), day, settings, options);
    look.isToday = look.info.isToday;

    const JapanPreferences &prefs = settings.japan();
    quint32 base = 0;
    double opacity = 0;
    // The first match decides the background: the day's own colour if it is not 0, then the
    // holiday colour, then that of the weekday. Each brings its own opacity.
    if (look.info.backgroundColor && *look.info.backgroundColor != 0) {
        base = *look.info.backgroundColor;
        opacity = store ? store->opacity() : look.info.paintedOpacity();
    } else if (look.info.holiday) {
        base = quint32(prefs.value<qint64>(QStringLiteral("holidayBgColor")));
        opacity = prefs.value<double>(QStringLiteral("holidayBgColorOpacity"));
    } else {
        const QList<qint64> &weekdays = settings.weekdayColors();
        // Weekday 1 reads entry 0 of the colour list. A list that is too short gives 0, which
        // means no tint.
        const int index = day.weekday() - 1;
        base = index >= 0 && index < weekdays.size() ? quint32(weekdays.at(index)) : 0;
        opacity = prefs.value<double>(QStringLiteral("weekdayBgColorOpacity"));
    }
    std::optional<QColor> stripTint;
    if (desktopHost() && config_.strips) {
        look.stripColors = CalendarStripDateColors::fromContext({theme.scheme(), theme.theme.platform, settings}, look.info);
        if (look.stripColors->tint())
            stripTint = QColor::fromRgba(*look.stripColors->tint());
    }
    // A strip tint is used as it is. Otherwise the chosen opacity replaces the colour's alpha and
    // the result is blended onto the surface; base 0 gets alpha 0 and yields the plain surface.
    // Once strip colours exist without a tint, the day counts as untinted whatever the base was.
    if (stripTint) {
        look.tint = *stripTint;
        look.tinted = true;
    } else {
        QColor c = QColor::fromRgba(base);
        c.setAlphaF(base == 0 ? 0.0f : float(opacity));
        look.tint = blend(c, surface);
        look.tinted = !look.stripColors && base != 0;
    }
    look.lunarHeader = lunarHeader(look.info, strings.languageCode(), settings);
    look.labels = headerLabels(look.lunarHeader, look.info.holiday);
    return look;
}

// Wraps a date header or an empty area in the region that handles its gestures, and returns the
// region in the child's place. Which gestures exist depends on the configuration at this moment,
// so a change needs the sections to be rebuilt.
QWidget *DayContinuousList::dateArea(const CivilDate &day, QWidget *child)
{
    QPointer<DayContinuousList> self(this);
    CalendarDateGestureRegion::Config c;
    c.date = day;
    c.longPressDurationMs = 500;
    c.selected = day == config_.date;
    const bool painting = config_.painting;
    if (painting) {
        c.onTap = [self, day] {
            if (!self)
                return;
            self->setCurrent(day);
            if (self->config_.onPaintDate)
                self->config_.onPaintDate(day);
        };
    } else if (config_.onAddDate && desktopHost()) {
        c.onTap = [self, day] {
            if (!self)
                return;
            self->setCurrent(day);
            if (self->config_.onSelectDate)
                self->config_.onSelectDate(day);
            else if (self->config_.onVisibleDateChanged)
                self->config_.onVisibleDateChanged(day);
        };
    }
    if (!painting) {
        c.onDoubleTap = [self, day] {
            if (!self)
                return;
            self->setCurrent(day);
            // Showing the month takes precedence. Only without that callback is the day reported
            // as visible and the owner asked to return to the source.
            if (self->config_.onShowMonth) {
                self->config_.onShowMonth(day);
                return;
            }
            if (self->config_.onVisibleDateChanged)
                self->config_.onVisibleDateChanged(day);
            if (self->config_.onReturnToSource)
                self->config_.onReturnToSource();
        };
        if (config_.onAddDate)
            c.onTimedAdd = [self, day] {
                if (self && self->config_.onAddDate)
                    self->config_.onAddDate(day);
            };
    }
    if (config_.onDateMenu)
        c.onDateMenu = [self](CivilDate date, QPointF at) {
            if (!self)
                return;
            self->setCurrent(date);
            self->config_.onDateMenu(date, at);
        };
    if (config_.onDateMenuUpdate)
        c.onDateMenuMove = config_.onDateMenuUpdate;
    if (config_.onDateMenuEnd)
        c.onDateMenuEnd = config_.onDateMenuEnd;
    if (config_.onDateMenuCancel)
        c.onDateMenuCancel = config_.onDateMenuCancel;
    return new CalendarDateGestureRegion(child, c, child->parentWidget());
}

// Always returns a widget, an empty one if the builder is missing or gives none, so callers can
// place the result directly.
QWidget *DayContinuousList::eventCard(const CalendarEvent &event, const CivilDate &day, DayEventPresentation presentation,
                                      QWidget *parent)
{
    QWidget *card = config_.eventBuilder ? config_.eventBuilder(event, day, presentation, parent) : nullptr;
    if (!card)
        card = new QWidget(parent);
    if (!config_.painting)
        return card;
    // While painting a tap anywhere on the card paints its day.
    auto *holder = new QWidget(parent);
    // The card becomes a child of the holder, which then receives the tap in its stead.
    card->setParent(holder);
    card->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QWidget *inner : card->findChildren<QWidget *>())
        inner->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
    holder->setObjectName(QStringLiteral("day-continuous-painting-") + event.id());
    auto *taps = new ui::GestureDetector(holder);
    auto *tap = taps->add(std::make_unique<ui::TapRecognizer>(*clock_));
    QPointer<DayContinuousList> self(this);
    tap->onTap = [self, day] {
        if (!self)
            return;
        self->setCurrent(day);
        if (self->config_.onPaintDate)
            self->config_.onPaintDate(day);
    };
    return holder;
}

// The agenda and the desktop host share one kind of header, told apart by the prefix of its keys.
// The touch host gets a simpler one without weather.
QWidget *DayContinuousList::listHeader(const CivilDate &day, const DayLook &look, QWidget *parent)
{
    const QString key = day.toString();
    const ui::ThemeData &theme = ui::Theme::read(this);
    if (config_.agenda || desktopHost()) {
        DuoAgendaDateHeader::Config c;
        c.date = day;
        c.isToday = look.isToday;
        c.labels = look.labels;
        c.keyPrefix = config_.agenda ? QStringLiteral("day-agenda") : QStringLiteral("day-list");
        c.metadataKey = QStringLiteral("day-continuous-metadata-") + key;
        // The tint is passed on only for a tinted day; the header is otherwise left to its own
        // background.
        if (look.tinted)
            c.tint = look.tint;
        c.weather = look.info.weather;
        QPointer<DayContinuousList> self(this);
        c.onWeatherTap = [self] {
            if (self)
                self->showWeather();
        };
        auto *header = new DuoAgendaDateHeader(c, parent);
        header->setObjectName(QStringLiteral("day-continuous-header-") + key);
        return header;
    }
    const QString locale = AppScope::maybeRead(this) ? MirvoContext::strings(this).intlLocale() : QStringLiteral("en");
    const bool cjk = locale.startsWith(QLatin1String("zh")) || locale.startsWith(QLatin1String("ja"));
    // Chinese and Japanese put month and day before the weekday with their own characters. In
    // English, 3 May 2024 reads "May 3, Friday".
    const QString title = formatDay(day, locale, cjk ? QStringLiteral("M月d日 EEEE") : QStringLiteral("MMM d, EEEE"));
    auto *header = new PhoneDayHeader(title, look.labels, QStringLiteral("day-continuous-metadata-") + key, look.isToday,
                                      look.tinted, look.tint, theme, parent);
    header->setObjectName(QStringLiteral("day-continuous-header-") + key);
    return header;
}

// Builds the date column at the left of a strip. The desktop host uses the vertical date header on
// the strip colours; everything after that branch is the narrow column of the touch host.
QWidget *DayContinuousList::stripHeader(const CivilDate &day, const DayLook &look, QWidget *parent)
{
    const QString key = day.toString();
    const ui::ThemeData &theme = ui::Theme::read(this);
    if (desktopHost() && look.stripColors) {
        auto *column = new FilledBox(QColor::fromRgba(look.stripColors->background()), int(stripRowHeight_), parent);
        column->setObjectName(QStringLiteral("day-strip-date-") + key);
        // The width was worked out in updateStripSizes from the list's width, so all strips share
        // one column edge.
        column->setFixedWidth(int(std::round(verticalHeaderWidth_)));
        auto *background = new QWidget(column);
        background->setObjectName(QStringLiteral("day-strip-background-") + key);
        DuoAgendaDateHeader::Config c;
        c.date = day;
        c.isToday = look.isToday;
        c.vertical = true;
        c.labels = look.labels;
        c.keyPrefix = QStringLiteral("day-strip");
        c.metadataKey = QStringLiteral("day-continuous-metadata-") + key;
        c.weatherBackground = QColor::fromRgba(look.stripColors->background());
        c.weather = look.info.weather;
        QPointer<DayContinuousList> self(this);
        c.onWeatherTap = [self] {
            if (self)
                self->showWeather();
        };
        auto *header = new DuoAgendaDateHeader(c, column);
        auto *layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(header);
        background->lower();
        return column;
    }
    // The touch host's 60-wide column.
    auto *column = new FilledBox(look.tint, int(stripRowHeight_), parent);
    column->setObjectName(QStringLiteral("day-strip-date-") + key);
    column->setFixedWidth(60);
    const QString locale = AppScope::maybeRead(this) ? MirvoContext::strings(this).intlLocale() : QStringLiteral("en");
    const QColor secondary = ui::roleColor(theme.scheme().onSurfaceVariant);
    QFont monthFont = styledFont(ui::Theme::fallback(), ui::TextTheme::bodyMedium, 10, QFont::DemiBold);
    QFont dayFont = styledFont(ui::Theme::fallback(), ui::TextTheme::bodyMedium, 19, QFont::Bold);
    auto *box = new QWidget(column);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(0);
    // This stretch and the one at the end centre the texts vertically, however many of the
    // optional lines are present.
    v->addStretch(1);
    auto *row = new BaselineRow(2);
    auto *month = new CalendarStripBottomAlignedText({formatDay(day, locale, QStringLiteral("MMM")), monthFont, secondary});
    month->setObjectName(QStringLiteral("day-strip-month-label-") + key);
    auto *number = new CalendarStripBottomAlignedText(
        {QString::number(day.day), dayFont, look.isToday ? ui::roleColor(ui::tokens::todayRed) : ui::roleColor(theme.scheme().onSurface)});
    number->setObjectName(QStringLiteral("day-strip-date-label-") + key);
    row->addWidget(month);
    row->addWidget(number);
    v->addWidget(row, 0, Qt::AlignHCenter);
    auto *weekday = new ElidedLabel(formatDay(day, locale, QStringLiteral("E")), 1);
    weekday->setTextFont(styledFont(theme, ui::TextTheme::bodyMedium, 11, QFont::DemiBold));
    weekday->setColor(secondary);
    weekday->setAlignment(Qt::AlignCenter);
    v->addWidget(weekday);
    if (!look.lunarHeader.isEmpty()) {
        auto *lunar = new ElidedLabel(look.lunarHeader, 2);
        lunar->setObjectName(QStringLiteral("day-continuous-metadata-") + key);
        lunar->setTextFont(styledFont(theme, ui::TextTheme::bodyMedium, 9));
        lunar->setAlignment(Qt::AlignCenter);
        lunar->setColor(secondary);
        v->addWidget(lunar);
    }
    if (look.info.holiday) {
        auto *holiday = new ElidedLabel(*look.info.holiday, 2);
        holiday->setTextFont(styledFont(theme, ui::TextTheme::bodyMedium, 9));
        holiday->setAlignment(Qt::AlignCenter);
        holiday->setColor(secondary);
        v->addWidget(holiday);
    }
    v->addStretch(1);
    // The column has no layout of its own, so the box is placed by hand: 52 wide inside the 60,
    // with 4 free on each side.
    box->setGeometry(4, 0, 52, int(stripRowHeight_));
    const CivilDate today = AppScope::maybeRead(this)
                                ? CalendarDates::now(AppScope::read(this).repository->workspace().settings().timezone()).date()
                                : day;
    // The icon shows for today and the six days after it. If today is 3 May, that is 3 to 9 May;
    // past days give a negative number and get none.
    const qint64 ahead = day.dayNumber() - today.dayNumber();
    if (look.info.weather && ahead >= 0 && ahead <= 6) {
        auto *icon = new CalendarWeatherIcon(*look.info.weather, 18, look.tint, column);
        icon->setObjectName(QStringLiteral("day-strip-weather-") + key);
        icon->setToolTip(look.info.weather->text);
        // Sits in the top right corner, 2 from both edges, which puts it at x 40 in the 60-wide
        // column.
        icon->setGeometry(60 - 2 - 18, 2, 18, 18);
        auto *taps = new ui::GestureDetector(icon);
        auto *tap = taps->add(std::make_unique<ui::TapRecognizer>(*clock_));
        QPointer<DayContinuousList> self(this);
        tap->onTap = [self] {
            if (self)
                self->showWeather();
        };
    }
    return column;
}

// Called by the scroll view for each index it needs. It puts together a day's section from its
// look, header and events and makes it a drop target. Rows of the list layout are not built here
// but later through showPart.
QWidget *DayContinuousList::buildSection(qint64 index, QWidget *parent)
{
    const CivilDate day = anchor_.addDays(index);
    const QString key = day.toString();
    const DayLook look = lookOf(day);
    const QList<CalendarEvent> events = config_.eventsOn ? config_.eventsOn(day) : QList<CalendarEvent>();
    const ui::ThemeData &theme = ui::Theme::read(this);
    const bool desktop = desktopHost();

    QWidget *section = nullptr;
    ListDaySection *list = nullptr;
    if (config_.strips) {
        section = new QWidget(parent);
    } else {
        // Gives the first sections a height to estimate with before any card was measured. A value
        // of 0 would make every row of a busy day seem to fit into the view at once.
        if (typicalRowHeight_ <= 0)
            typicalRowHeight_ = std::max(DayEventCard::listHeight(this), 40.0);
        QPointer<DayContinuousList> self(this);
        // The section gets pointers to the list's height storage, so measured heights carry over
        // when sections are rebuilt or scrolled out and back.
        list = new ListDaySection(
            parent, day, events,
            [self, day](const CalendarEvent &event, QWidget *p) -> QWidget * {
                return self ? self->eventCard(event, day, DayEventPresentation::list, p) : nullptr;
            },
            &rowHeights_, &typicalRowHeight_);
        section = list;
    }
    section->setObjectName(QStringLiteral("day-continuous-section-") + key);

    if (config_.strips) {
        // A strip has one fixed height, the one from updateStripSizes. Scaling the offset there
        // relies on all strips being equally high.
        section->setFixedHeight(int(stripRowHeight_));
        auto *row = new QHBoxLayout(section);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(dateArea(day, stripHeader(day, look, section)), 0, desktop ? Qt::Alignment() : Qt::AlignVCenter);
        const QColor background = look.tinted ? look.tint : ui::roleColor(theme.scheme().surfaceContainerLow);
        if (events.isEmpty()) {
            auto *empty = new FilledBox(background, int(stripRowHeight_), section);
            row->addWidget(dateArea(day, empty), 1);
        } else {
            DayHorizontalStrip::Config s;
            s.date = day;
            s.events = events;
            s.background = background;
            // The store of offsets belongs to the list and not to the strip, so it remains when
            // the section is built again.
            s.offsets = &stripOffsets_;
            s.calendars = calendars_;
            QPointer<DayContinuousList> self(this);
            s.cardBuilder = [self](const CalendarEvent &event, const CivilDate &d, QWidget *p) -> QWidget * {
                return self ? self->eventCard(event, d, DayEventPresentation::strip, p) : nullptr;
            };
            // The free space of a strip takes the same date gestures as the header, so tapping
            // beside the cards works as well.
            s.emptyBuilder = [self, day](QWidget *empty) -> QWidget * { return self ? self->dateArea(day, empty) : empty; };
            row->addWidget(new DayHorizontalStrip(s, section), 1);
        }
    } else {
        list->setHeader(dateArea(day, listHeader(day, look, section)));
        if (events.isEmpty()) {
            // An empty day keeps a small gap of 8 in the agenda. Elsewhere it is as high as a card
            // and at least 48, which leaves room for gestures and drops.
            const int gap = config_.agenda ? 8 : int(std::max(DayEventCard::listHeight(this), 48.0));
            auto *empty = new FilledBox(std::nullopt, gap, section);
            empty->setFixedHeight(gap);
            empty->setObjectName(QStringLiteral("day-continuous-empty-") + key);
            list->setEmpty(dateArea(day, empty));
        }
    }

    // The whole section takes dropped events; a border shows while one hovers.
    auto *highlight = new DropHighlight(ui::roleColor(theme.scheme().primary, 0.8), section);
    QPointer<DayContinuousList> self(this);
    // A section can be destroyed while an event hovers over it, for instance when the list scrolls
    // on, so the handlers check the highlight before using it.
    QPointer<DropHighlight> hover(highlight);
    auto show = [hover](bool on) {
        if (hover)
            hover->setOn(on);
    };
    new ui::DropTarget(section, ui::DropTarget::For<DayEventDrag>{
                                    {},
                                    [show](const DayEventDrag &, QPointF) { show(true); },
                                    [show](const DayEventDrag &) { show(false); },
                                    [self, day, show](const DayEventDrag &drag, QPointF) {
                                        // The border goes off first, since no leave notice may
                                        // follow a drop. Scrolling is stopped before the owner is
                                        // told, so the list stands still while the event is moved.
                                        show(false);
                                        if (!self)
                                            return;
                                        self->stopAutoScroll();
                                        if (self->config_.onDropEvent)
                                            self->config_.onDropEvent(drag.event, day);
                                    }});
    return section;
}

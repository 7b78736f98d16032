/*
 * Builds one event row and turns taps and sideways drags on it into opening or deleting the event.
 * Each rebuild reads settings, calendars and permissions afresh, fills the child widgets and
 * stores the day and swipe permission that the later gestures rely on. A drag only changes a
 * shared offset, from which the content is placed and the delete background painted. Completion
 * and deletion go to the event service as detached tasks, so the row shows their outcome only when
 * it is given new data.
 */
#include "shared/presentation/calendar/cards/event_tile.h"

#include "shared/app/app_scope.h"
#include "shared/app/gesture_recognizers.h"
#include "shared/presentation/calendar/cards/event_completion_control.h"
#include "shared/presentation/calendar/dates/calendar_editor_anchor.h"
#include "shared/presentation/calendar/event/event_editor_host.h"
#include "shared/presentation/calendar/event/event_recurrence_scope.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/presentation_formatters.h"
#include "shared/utils/calendar_dates.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The colour mark at the start of the row: 4 by 36, rounded 4.
class TileColorMark : public QWidget {
public:
    explicit TileColorMark(QWidget *parent) : QWidget(parent) { setFixedSize(4, 36); }
    void setColor(QColor color)
    {
        color_ = color;
        update();
    }
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        painter.drawRoundedRect(rect(), 4, 4);
    }

private:
    QColor color_;
};

// A swipe that ends past this share of the row's width asks to delete.
constexpr double swipeThreshold = 0.4;

} // namespace

EventTile::EventTile(CalendarEvent event, QWidget *parent) : ui::View(parent), event_(std::move(event))
{
    setObjectName(QStringLiteral("event-tile"));
    content_ = new QWidget(this);
    // The content must be opaque: the delete background is painted by the parent beneath it and
    // may show only where a swipe has uncovered it.
    content_->setAutoFillBackground(true);
    auto *row = new QHBoxLayout(content_);
    row->setContentsMargins(16, 8, 12, 8);
    row->setSpacing(12);
    mark_ = new TileColorMark(content_);
    // The empty configuration has no handler, so the tick stays disabled until a rebuild gives it
    // one.
    check_ = new EventCompletionControl({}, content_);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new ElidedLabel(QString(), 2, content_);
    title_->setTextStyle(ui::TextTheme::Style::bodyLarge);
    subtitle_ = new ElidedLabel(QString(), 2, content_);
    subtitle_->setTextStyle(ui::TextTheme::Style::bodySmall);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addWidget(mark_, 0, Qt::AlignVCenter);
    row->addWidget(check_, 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    row->addWidget(new GlyphView(Glyph::chevronRight, 20, &ColorScheme::onSurfaceVariant, content_), 0,
                   Qt::AlignVCenter);

    auto *detector = new ui::GestureDetector(this);
    auto *tap = detector->add(std::make_unique<ui::TapRecognizer>());
    tap->onTap = [this] { openEditor(); };
    auto *drag = detector->add(std::make_unique<ui::DragRecognizer>());
    // The permission is taken once at the start, so a rebuild during the drag cannot turn a
    // running swipe on or off.
    drag->onStart = [this](const ui::DragDetails &) { swiping_ = swipeEnabled_; };
    drag->onUpdate = [this](const ui::DragDetails &details) {
        if (!swiping_)
            return;
        // From the end edge toward the start only.
        offset_ = std::clamp(offset_ + details.delta.x(), -double(width()), 0.0);
        placeContent();
    };
    drag->onEnd = [this](const ui::DragDetails &) {
        // Decided before the offset is cleared below. A row 300 wide needs more than 120 pixels;
        // exactly 120 does not count.
        const bool passed = swiping_ && -offset_ > width() * swipeThreshold;
        swiping_ = false;
        // Refused in every case: the row springs back and goes only with the results.
        offset_ = 0;
        placeContent();
        if (passed)
            runDetached(swipeCompleted());
    };
    drag->onCancel = [this] {
        // A cancelled drag resets the same state as a finished one but never asks to delete,
        // however far it went.
        swiping_ = false;
        offset_ = 0;
        placeContent();
    };
    markNeedsRebuild();
}

// The occurrence key keeps two occurrences of one series apart, as they share the event id.
QString EventTile::swipeKey() const
{
    return event_.id() + QLatin1Char(':') + event_.occurrenceKey().value_or(QStringLiteral("series"));
}

void EventTile::rebuild()
{
    const AppSettings &settings = MirvoContext::repo(this).workspace().settings();
    const AppStrings strings = MirvoContext::strings(this);
    std::unique_ptr<MirvoEventService> events = MirvoContext::mirvoEvents(this);
    // The pointer found below points into this vector, so the vector has to outlive its last use
    // in this method.
    const std::vector<MirvoCalendar> calendars = events->calendars();
    const MirvoCalendar *calendar = nullptr;
    for (const MirvoCalendar &c : calendars)
        if (c.id() == event_.calendarId()) {
            calendar = &c;
            break;
        }

    QString time;
    if (event_.allDay()) {
        // An all-day start is read as a plain date with no zone conversion, so the display zone
        // cannot move it to a neighbouring day. Text that does not parse leaves a default date.
        date_ = CivilDate::parse(event_.start()).value_or(CivilDate{});
        time = strings.t(QStringLiteral("event.all.day"));
    } else {
        // A timed event takes its day from the display zone: 23:30 UTC on the 4th falls on the 5th
        // in a zone two hours ahead. The tick, the editor and the anchor all use this day.
        const ZonedDateTime start = CalendarDates::inZone(event_.start(), settings.timezone());
        date_ = start.date();
        time = CalendarDates::time(start, settings.use24Hour(), strings.intlLocale());
    }
    // The time always comes first; an unknown calendar or an empty location is left out together
    // with its separator, as in "09:30 · Work".
    QStringList parts{time};
    if (calendar)
        parts << calendar->name();
    if (!event_.location().isEmpty())
        parts << event_.location();
    subtitle_->setText(parts.join(QStringLiteral(" · ")));

    const ColorScheme &scheme = ui::Theme::of(this).scheme();
    const QString shownTitle = eventDisplayTitle(event_, MirvoContext::strings(this));
    title_->setText(shownTitle);
    QFont titleFont = ui::Theme::font(this, ui::TextTheme::Style::bodyLarge);
    // Set in both directions on a freshly read font, so a reopened event loses its strike-through.
    titleFont.setStrikeOut(event_.completed());
    title_->setTextFont(titleFont);
    title_->setColor(event_.completed() ? std::optional<QColor>(ui::roleColor(scheme.outline)) : std::nullopt);

    const bool todos = settings.useEventsAsTodos();
    mark_->setVisible(!todos);
    check_->setVisible(todos);
    // The event's own colour wins, then its calendar's, then the theme's primary.
    const qint64 color = event_.color().value_or(calendar ? calendar->color() : qint64(scheme.primary));
    // The cast holds because the constructor stores a TileColorMark here and nothing replaces it.
    static_cast<TileColorMark *>(mark_)->setColor(QColor::fromRgba(quint32(color)));
    if (todos) {
        EventCompletionControl::Config config;
        config.completed = event_.completed();
        config.semanticLabel = shownTitle;
        // Without permission the handler stays empty, which makes the tick show its state but
        // refuse clicks.
        if (events->canComplete(event_)) {
            config.onChanged = [this](bool completed) {
                // The service held by rebuild is gone by the time of a click, so a new one is
                // fetched and shared with the task. The event, day and identity are copied as they
                // are at the click, so a later rebuild cannot change what is being completed.
                std::shared_ptr<MirvoEventService> service = MirvoContext::mirvoEvents(this);
                const QString identity = service->identity();
                runDetached(runMutation(this, [service, event = event_, completed, day = date_, identity]() {
                    return service->setCompleted(event, completed, day, identity);
                }));
            };
        }
        check_->setConfig(std::move(config));
    }

    // All three conditions must hold: not a desktop host, the setting on, and an event the service
    // lets the user delete.
    swipeEnabled_ = !DesktopPanelRoute::isDesktopHost(this) && settings.swipeToDelete() && events->canDelete(event_);

    CalendarEditorAnchor::Config anchor{date_, event_, CalendarEditorAnchor::eventRowPriority, {}};
    // Rebuilds repeat, so an anchor that is already a direct child is updated instead of adding
    // another one each time.
    if (auto *existing = findChild<CalendarEditorAnchor *>(QString(), Qt::FindDirectChildrenOnly))
        existing->setConfig(std::move(anchor));
    else
        new CalendarEditorAnchor(this, std::move(anchor));
    placeContent();
}

void EventTile::openEditor()
{
    OpenEventEditorOptions options;
    options.event = event_;
    runDetached(openEventEditor(this, date_, std::move(options)));
}

// Copies the event and identity before asking, so the question and the deletion concern the same
// occurrence even if the row changes meanwhile.
Task<> EventTile::swipeCompleted()
{
    ui::ViewGuard guard(this);
    std::shared_ptr<MirvoEventService> events = MirvoContext::mirvoEvents(this);
    const QString identity = events->identity();
    const CalendarEvent event = event_;
    const std::optional<EventEditScope> scope = co_await confirmEventDeletionScope(this, event, identity);
    // The row may be destroyed while the question is open, so the guard is tested before `this` is
    // used again. No scope means nothing is deleted.
    if (!guard || !scope)
        co_return;
    // A named task: GCC 12 destroys a capturing lambda inside a co_await expression twice.
    Task<> removal = runMutation(this, [events, event, identity, scope]() {
        return events->deleteEvent(event, identity, event.occurrenceKey(), *scope);
    });
    co_await removal;
}

void EventTile::placeContent()
{
    // The content keeps its full size and only slides: an offset of -12.6 puts its left edge at
    // -13. The repaint then fills the strip it uncovers.
    content_->setGeometry(QRect(QPoint(int(std::round(offset_)), 0), size()));
    update();
}

void EventTile::resizeEvent(QResizeEvent *) { placeContent(); }

void EventTile::paintEvent(QPaintEvent *)
{
    if (offset_ >= 0)
        return;
    // Behind the swiped row: the error container with a bin near the end edge.
    QPainter painter(this);
    const ColorScheme &scheme = ui::Theme::read(this).scheme();
    // An unset container role (0) falls back to the plain error colour, and the bin below tests
    // the same role so that fill and icon come from one pair.
    const quint32 fill = scheme.errorContainer ? scheme.errorContainer : scheme.error;
    painter.fillRect(rect(), ui::roleColor(fill));
    const QRectF bin(width() - 24 - 24, (height() - 24) / 2.0, 24, 24);
    paintGlyph(painter, Glyph::trash, bin, ui::roleColor(scheme.errorContainer ? scheme.onErrorContainer
                                                                                        : scheme.onError));
}

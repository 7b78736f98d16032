/*
 * Turns one event and its date into an interactive agenda row, with the wiring done in rebuild(),
 * which runs from the constructor and after setConfig(). The tap area holds the painted content,
 * the tap recognizer, the editor anchor and, while dragging is allowed, the drag source; where
 * swiping applies, a swipe wrapper holds the tap area. These parts are kept across rebuilds until
 * the swipe key changes, when they are made anew. Callbacks that can outlast the row hold guarded
 * pointers or copies instead of relying on it.
 */
#include "shared/presentation/calendar/agenda/month_agenda_event_row.h"

#include "shared/app/app_scope.h"
#include "shared/app/drag_and_drop.h"
#include "shared/app/gesture_recognizers.h"
#include "shared/app/theme.h"
#include "shared/app/overlay.h"
#include "shared/presentation/calendar/agenda/month_agenda_event_content.h"
#include "shared/presentation/calendar/cards/month_event_drag_feedback.h"
#include "shared/presentation/common/popover/popover_root.h"
#include "shared/presentation/calendar/cards/day_event_swipe_action.h"
#include "shared/presentation/calendar/dates/calendar_editor_anchor.h"
#include "shared/presentation/calendar/event/event_editor_host.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/layout/month_calendar_layout.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/presentation_formatters.h"
#include "shared/services/text/failure_messages.h"
#include "shared/utils/async.h"
#include "shared/utils/errors.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>

namespace {

// The raised card that follows the pointer on desktop hosts.
class AgendaDragCard : public QWidget {
public:
    AgendaDragCard(const QString &title, QColor color, int height) : color_(color)
    {
        // The card sits under the pointer, so mouse events must pass through it to the widgets
        // beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("month-agenda-drag-card"));
        auto *label = new ElidedLabel(title, 2, this);
        label->setColor(ui::roleColor(ui::tokens::inkOnColor));
        label->setTextStyle(ui::TextTheme::labelLarge);
        label_ = label;
        // resizeEvent() uses label_ without a check, so the label is set before the card gets its
        // size. The height follows the dragged row but not below 32: a row 24 high gives a 160 x
        // 32 card with a 140 x 24 text area.
        resize(MonthAgendaEventRow::desktopCardWidth, std::max(height, 32));
    }

protected:
    void resizeEvent(QResizeEvent *) override { label_->setGeometry(rect().adjusted(10, 4, -10, -4)); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // A soft shadow under the card lifts it off the page.
        p.setBrush(ui::shade(0.196));
        // Shadow and card both stay inside the widget, since painting is clipped to it. At 160 x
        // 40 the card fills 158 x 36 from the top left corner and the shadow 157 x 36 from (2, 4),
        // so it shows only along the right and bottom edges.
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 4, -1, 0), 8, 8);
        p.setBrush(color_);
        p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, -2, -4), 8, 8);
    }

private:
    QColor color_;
    QWidget *label_ = nullptr;
};

// Writes the tick's new state and reports a failure on the row. The coroutine can outlast its
// caller, so its parameters are values kept in its frame, and the row is a guarded pointer because
// it can be destroyed while the write is pending.
Task<> setCompletedGuarded(QPointer<QWidget> row, CalendarEvent event, bool completed, CivilDate day)
{
    if (!row)
        co_return;
    std::exception_ptr failure;
    try {
        // The service lookup is inside the try as well, so an exception from it is reported like
        // one from the write.
        const auto service = MirvoContext::mirvoEvents(row);
        Task<> write = service->setCompleted(event, completed, day, std::nullopt);
        co_await std::move(write);
    } catch (...) {
        failure = std::current_exception();
    }
    // The row is checked again after the await: it may be gone or no longer mounted, and then the
    // failure is dropped without a message.
    if (failure && row && ui::isMounted(row))
        showAppMessage(row, failureMessage(viewStrings(row), failure, failure_keys::save));
}

} // namespace

MonthAgendaEventRow::MonthAgendaEventRow(Config config, QWidget *parent, Clock &clock)
    : ui::View(parent), config_(std::move(config)), clock_(clock)
{
    // Builds at once, so the parent must already sit under the scopes that rebuild() looks up.
    rebuild();
}

MonthAgendaEventRow::~MonthAgendaEventRow() = default;

void MonthAgendaEventRow::setConfig(Config config)
{
    config_ = std::move(config);
    markNeedsRebuild();
}

quint32 MonthAgendaEventRow::colorFor(const CalendarEvent &event, const std::vector<MirvoCalendar> &calendars,
                                      quint32 seed)
{
    return dayEventColor(event, calendars, seed);
}

QWidget *MonthAgendaEventRow::buildDesktopCard(const QString &title, QColor color, QSize rowSize)
{
    return new AgendaDragCard(title, color, rowSize.height());
}

// The wrapper and tap area come first, since the content, recognizers, anchor and drag source are
// made on tapArea_; place() comes last, once they all exist.
void MonthAgendaEventRow::rebuild()
{
    (void)AppScope::of(this);
    const auto service = MirvoContext::mirvoEvents(this);
    const AppSettings &settings = MirvoContext::repo(this).workspace().settings();
    const AppStrings strings = MirvoContext::strings(this);
    const QString key = MonthCalendarLayout::eventKey(config_.event);
    const bool desktop = DesktopPanelRoute::isDesktopHost(this);
    const QColor color = QColor::fromRgba(colorFor(config_.event, service->calendars(), quint32(settings.seedColor())));

    // If one of these conditions fails, swipe_ stays null and the tap area is the row's direct
    // child.
    const bool swipe = !desktop && settings.swipeToDelete() && config_.onDelete && service->canDelete(config_.event);
    // The account is part of the wrapper's identity: another account starts closed.
    const QString swipeKey = swipe ? QStringLiteral("month-agenda-swipe-") + service->identity() + QLatin1Char('-') + key
                                   : QString();
    // The key is empty without a swipe, so a plain row keeps its widgets when its event changes,
    // while a swipe row makes them again for another event or account, and either does when the
    // swipe turns on or off. Deleting outer_ takes everything under it along, so each pointer into
    // it is cleared and the null checks below create the parts anew.
    if (!tapArea_ || swipeKey != swipeKey_) {
        delete std::exchange(outer_, nullptr);
        swipe_ = nullptr;
        anchor_ = nullptr;
        drag_ = nullptr;
        taps_ = nullptr;
        content_ = nullptr;
        tapArea_ = new QWidget;
        tapArea_->setAutoFillBackground(false);
        if (swipe) {
            swipe_ = new DayEventSwipeAction(tapArea_, {}, this, clock_);
            swipe_->setObjectName(swipeKey);
            outer_ = swipe_;
        } else {
            tapArea_->setParent(this);
            outer_ = tapArea_;
        }
        swipeKey_ = swipeKey;
        outer_->show();
    }
    tapArea_->setObjectName(QStringLiteral("month-agenda-event-") + key);
    if (swipe_) {
        DayEventSwipeAction::Config pane;
        pane.actionKey = QStringLiteral("month-agenda-delete-") + key;
        pane.label = strings.t(QStringLiteral("common.delete"));
        QPointer<MonthAgendaEventRow> self(this);
        pane.onDelete = [self] {
            // Asked again when the button is pressed, because the right to delete may have changed
            // since the pane was configured.
            if (!self || !MirvoContext::mirvoEvents(self)->canDelete(self->config_.event))
                return;
            if (self->config_.onDelete)
                self->config_.onDelete(self->config_.event);
        };
        swipe_->setConfig(pane);
        // The row slides on the surface colour.
        QPalette pal = tapArea_->palette();
        pal.setColor(QPalette::Window, ui::roleColor(ui::Theme::of(this).scheme().surface));
        tapArea_->setPalette(pal);
        tapArea_->setAutoFillBackground(true);
    }

    MonthAgendaEventContent::Config cc;
    cc.event = config_.event;
    cc.day = config_.date;
    cc.color = color;
    // Without edit rights onCompleted stays empty, which disables the tick. The event and day are
    // copied into the callback, so a write concerns the occurrence the tick was shown for, even if
    // the row is given another one meanwhile.
    if (!config_.readOnly && service->canEdit(config_.event)) {
        QPointer<QWidget> self(this);
        const CalendarEvent event = config_.event;
        const CivilDate day = config_.date;
        cc.onCompleted = [self, event, day](bool completed) {
            runDetached(setCompletedGuarded(self, event, completed, day));
        };
    }
    if (!content_)
        content_ = new MonthAgendaEventContent(cc, tapArea_);
    else
        content_->setConfig(cc);
    content_->show();

    // Made once per tap area: the handlers read config_ when they fire, so a new config needs no
    // new recognizer.
    if (!taps_) {
        taps_ = new ui::GestureDetector(tapArea_);
        auto *tap = taps_->add(std::make_unique<ui::TapRecognizer>(clock_));
        tap->onTap = [this] { tapped(); };
        tap->onSecondaryTap = [this] {
            if (config_.onEventMenu)
                config_.onEventMenu(config_.event, config_.date, std::nullopt);
        };
    }
    CalendarEditorAnchor::Config anchor{config_.date, config_.event, CalendarEditorAnchor::eventRowPriority, {}};
    if (!anchor_)
        anchor_ = new CalendarEditorAnchor(tapArea_, std::move(anchor));
    else
        anchor_->setConfig(std::move(anchor));

    // A series occurrence whose series is gone shows but does not move.
    configureDrag(config_.draggable && !config_.readOnly && service->getById(config_.event.id()).has_value());
    // The content paints its texts itself, so the row has to carry the title for assistive
    // technology.
    setAccessibleName(eventDisplayTitle(config_.event, MirvoContext::strings(this)));
    place();
}

void MonthAgendaEventRow::tapped()
{
    if (config_.readOnly)
        return;
    runDetached(toggleEventEditor(this, config_.date, config_.event));
}

void MonthAgendaEventRow::configureDrag(bool enabled)
{
    if (!enabled) {
        delete std::exchange(drag_, nullptr);
        return;
    }
    const QPointer<MonthAgendaEventRow> self(this);
    ui::DragSource::Config c;
    const CalendarEvent event = config_.event;
    const CivilDate date = config_.date;
    c.data = [event] { return ui::DragData::of(event); };
    // Every device holds first, so a press that moves at once scrolls or swipes.
    c.startsOnMove = [](const ui::PointerEvent &) { return false; };
    c.holdMs = dragHoldMs;
    // A phone holds the month's drag card above the finger; elsewhere the raised title card.
    const bool phone = DesktopPanelRoute::hostPlatformOf(this) == TargetPlatform::other;
    // Each call builds a new card from the config the row has at that moment; a row already gone
    // gives none.
    c.feedback = [self, phone]() -> QWidget * {
        if (!self)
            return nullptr;
        if (phone)
            return self->phoneCard(false);
        const QColor color = QColor::fromRgba(colorFor(self->config_.event,
                                                       MirvoContext::mirvoEvents(self)->calendars(),
                                                       quint32(MirvoContext::repo(self).workspace().settings().seedColor())));
        return buildDesktopCard(eventDisplayTitle(self->config_.event, MirvoContext::strings(self)), color, self->size());
    };
    if (phone)
        c.feedbackOffset = [](QPointF) { return MonthEventDragFeedback::holdPoint(); };
    // The start is reported only while the row lives, with the event and date captured here. Moves
    // and the end go through copied callbacks, so the end is still reported when the row has gone.
    c.onStarted = [self, event, date](const ui::DragStartDetails &) {
        if (self && self->config_.onDragStarted)
            self->config_.onDragStarted(event, date);
    };
    // The callbacks may outlive the row (the list rebuilt under the drag).
    auto moved = config_.onDragMoved;
    auto ended = config_.onDragEnded;
    c.onUpdate = [moved](QPointF position) {
        if (moved)
            moved(position);
    };
    c.onEnd = [self, ended, phone](const ui::DragEndDetails &d) {
        // Where the drag ended, the card shrinks and fades while the row stands.
        if (phone && self && ui::isMounted(self))
            self->showClosingCard(d.position);
        if (ended)
            ended();
    };
    if (!drag_) {
        drag_ = new ui::DragSource(tapArea_, c, clock_);
        // Connected only when the source is made. Later configs go to the same source, and
        // connecting again would run the handler twice for each change.
        connect(drag_, &ui::DragSource::draggingChanged, this, [this](bool dragging) {
            dragging_ = dragging;
            // The row stays behind, faint, while its card travels.
            if (dragging) {
                auto *fade = new QGraphicsOpacityEffect(tapArea_);
                fade->setOpacity(draggedOpacity);
                tapArea_->setGraphicsEffect(fade);
            } else {
                // The widget owns its effect, so setting none also deletes the fade.
                tapArea_->setGraphicsEffect(nullptr);
            }
        });
    } else {
        drag_->setConfig(c);
    }
}

MonthEventDragFeedback *MonthAgendaEventRow::phoneCard(bool closing)
{
    MonthEventDragFeedback::Config fc;
    fc.event = config_.event;
    fc.settings = MirvoContext::repo(this).workspace().settings();
    const AppStrings strings = MirvoContext::strings(this);
    fc.locale = strings.intlLocale();
    fc.allDayLabel = strings.t(QStringLiteral("event.all.day"));
    fc.color = QColor::fromRgba(
        colorFor(config_.event, MirvoContext::mirvoEvents(this)->calendars(), quint32(fc.settings.seedColor())));
    fc.closing = closing;
    auto *card = new MonthEventDragFeedback(fc, nullptr, clock_);
    // The card reads the row's theme wherever it is drawn.
    ui::setScopeParent(card, this);
    return card;
}

void MonthAgendaEventRow::showClosingCard(QPointF position)
{
    // The root overlay is preferred, then the nearest one; with neither, the drag ends without a
    // closing card.
    ui::Overlay *overlay = PopoverRoot::rootOverlayOf(this);
    if (!overlay)
        overlay = ui::Overlay::maybeOf(this);
    if (!overlay)
        return;
    MonthEventDragFeedback *card = phoneCard(true);
    // The position is taken in window coordinates. Subtracting the hold point gives the card's top
    // left corner, so the card closes where it hung: a drop at (200, 300) with a hold point of
    // (60, 80) puts the corner at (140, 220) in the window.
    const QPoint at = overlay->mapFrom(window(), position - MonthEventDragFeedback::holdPoint()).toPoint();
    const QPointer<ui::Overlay> host(overlay);
    const QPointer<MonthEventDragFeedback> entry(card);
    // Overlay and card are both guarded, since either can be destroyed before the card has closed.
    card->setConfigOnClosed([host, entry] {
        if (host && entry)
            host->remove(entry);
    });
    overlay->insert(card, [at, entry](QSize) { return QRect(at, entry ? entry->size() : QSize()); });
    card->show();
}

void MonthAgendaEventRow::resizeEvent(QResizeEvent *event)
{
    ui::View::resizeEvent(event);
    place();
}

void MonthAgendaEventRow::place()
{
    if (outer_)
        outer_->setGeometry(rect());
    // With a swipe wrapper the tap area's position is left to the wrapper, which slides it; the
    // content still gets the row's full size within the tap area.
    if (!swipe_ && tapArea_)
        tapArea_->setGeometry(rect());
    if (content_ && tapArea_)
        content_->setGeometry(0, 0, width(), height());
}

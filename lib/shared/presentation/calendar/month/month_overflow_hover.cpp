/*
 * Opens, refills and closes a week row's single popover, which lists the events of a crowded day.
 * Targets find the host with maybeOf() and report enter, leave, press and scroll; these set
 * hovered_ and drive two timers, whose callbacks end in show() or hidePopover(). show() sets
 * open_, and describePopover() then derives size, anchor and content from config_ for that column.
 * The popover reports back through popoverHovered(), so it stays while the pointer is in it.
 * Callbacks hold the host in a QPointer, because they may run after it is gone.
 */
#include "shared/presentation/calendar/month/month_overflow_hover.h"

#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/overlay.h"
#include "shared/presentation/calendar/agenda/month_agenda_panel.h"
#include "shared/presentation/calendar/agenda/month_overflow_agenda_header.h"
#include "shared/presentation/calendar/event/event_editor_host.h"
#include "shared/presentation/common/popover/native_choice_window.h"
#include "shared/presentation/common/popover/popover_root.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/async.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>

MonthOverflowHover::MonthOverflowHover(QWidget *host, Config config, Clock &clock)
    : ui::ScopeBase(host), config_(std::move(config)), openTimer_(clock), closeTimer_(clock)
{
}

MonthOverflowHover::~MonthOverflowHover()
{
    openTimer_.stop();
    closeTimer_.stop();
    hearEscape(false);
    removePopover();
}

void MonthOverflowHover::removePopover()
{
    // This can run inside one of the popover's own callbacks, such as onDismiss, so without an
    // overlay the deletion waits for the event loop.
    if (ui::Overlay *overlay = popover_ ? ui::Overlay::maybeOf(popover_) : nullptr)
        overlay->remove(popover_);
    else if (popover_)
        popover_->deleteLater();
    popover_ = nullptr;
}

void MonthOverflowHover::setConfig(Config config)
{
    // Read before config_ is replaced: the comparison below needs the open column's old date as
    // well as its new one.
    const std::optional<CivilDate> openDate =
        open_ && *open_ < config_.dates.size() ? std::optional(config_.dates[*open_]) : std::nullopt;
    config_ = std::move(config);
    if (!open_)
        return;
    if (isAvailable(*open_)) {
        // Same column, new content or place.
        if (openDate && *open_ < config_.dates.size() && config_.dates[*open_] == *openDate && popover_)
            describePopover(popover_);
        return;
    }
    // After the frame that drew the loss, unless the row changed again meanwhile.
    const int column = *open_;
    QPointer<MonthOverflowHover> self(this);
    ui::FrameScheduler::instance().addPostFrameCallback([self, column] {
        if (self && self->open_ == column && !self->isAvailable(column))
            self->close();
    });
}

DesktopHoverPopover *MonthOverflowHover::popover() const { return popover_.data(); }

// Also the guard for describePopover(): true means that dates[column] exists and that eventsOnDate
// can be called. A negative column gives false.
bool MonthOverflowHover::isAvailable(int column) const
{
    return config_.eventsOnDate && column >= 0 && column < int(config_.overflow.size()) &&
           column < config_.dates.size() && config_.overflow[column] > 0;
}

void MonthOverflowHover::targetEntered(int column)
{
    if (!isAvailable(column))
        return;
    hovered_ = column;
    openTimer_.stop();
    if (open_ == column) {
        closeTimer_.stop();
        return;
    }
    QPointer<MonthOverflowHover> self(this);
    // Checked again after the 300 ms, since the pointer may have moved on or setConfig() may have
    // taken the overflow away.
    openTimer_.start(openDelayMs, [self, column] {
        if (self && self->hovered_ == column && self->isAvailable(column))
            self->show(column);
    });
}

void MonthOverflowHover::targetLeft(int column)
{
    // If the enter of column 3 arrives before the leave of column 2, hovered_ is already 3, and
    // the late leave must not cancel the pending open.
    if (hovered_ != column)
        return;
    hovered_.reset();
    openTimer_.stop();
    scheduleClose();
}

void MonthOverflowHover::targetPressed(bool primaryMouse)
{
    if (primaryMouse)
        openTimer_.stop();
    else
        close();
}

void MonthOverflowHover::targetScrolled() { close(); }

void MonthOverflowHover::popoverHovered(bool inside)
{
    inside_ = inside;
    if (inside) {
        // A column crossed on the way to the popover may have a pending open, which would swap the
        // content under the pointer.
        openTimer_.stop();
        closeTimer_.stop();
    } else {
        scheduleClose();
    }
}

void MonthOverflowHover::scheduleClose()
{
    // Hovering another column does not keep the popover: when the pointer goes from column 2 to 3
    // and the leave is reported first, column 2 closes after 200 ms and column 3 opens after 300
    // ms.
    if (!open_ || hovered_ == open_ || inside_)
        return;
    QPointer<MonthOverflowHover> self(this);
    // Ends in hidePopover() because close() would also drop the next column's pending open. The
    // callback checks nothing else: coming back to the open column, entering the popover and
    // show() each stop this timer.
    closeTimer_.start(closeDelayMs, [self] {
        if (self)
            self->hidePopover();
    });
}

void MonthOverflowHover::openNow(int column) { show(column); }

void MonthOverflowHover::show(int column)
{
    if (!isAvailable(column))
        return;
    openTimer_.stop();
    closeTimer_.stop();
    // A tap may come without an enter, so the column is marked as hovered here; scheduleClose()
    // then does nothing until hovered_ changes.
    hovered_ = column;
    if (!open_)
        hearEscape(true);
    // Must come before makePopover(), since describePopover() returns at once while open_ is
    // empty.
    open_ = column;
    if (popover_) {
        // Another day of the row: the same entry, new content.
        describePopover(popover_);
        return;
    }
    QWidget *row = host();
    // Above the whole screen: the root's overlay where there is one.
    ui::Overlay *overlay = PopoverRoot::rootOverlayOf(row);
    if (!overlay)
        overlay = ui::Overlay::maybeOf(row);
    if (!overlay)
        return;
    DesktopHoverPopover *popover = makePopover();
    popover_ = popover;
    // The popover reads the row's scopes (theme, services, editor host).
    ui::setScopeParent(popover, row);
    overlay->insert(popover);
    popover->show();
}

// Beyond hiding, this forgets the hovered column and its pending open, so a pointer still resting
// on the target opens nothing until it enters again.
void MonthOverflowHover::close()
{
    openTimer_.stop();
    hovered_.reset();
    hidePopover();
}

void MonthOverflowHover::hidePopover()
{
    closeTimer_.stop();
    inside_ = false;
    if (!open_)
        return;
    // Cleared before the popover goes, so that an exit reported during its removal finds nothing
    // open and starts no close timer.
    open_.reset();
    hearEscape(false);
    removePopover();
}

void MonthOverflowHover::hearEscape(bool on)
{
    if (on == hearsEscape_ || !qApp)
        return;
    hearsEscape_ = on;
    // On the application object the filter sees the key whichever widget has the focus.
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool MonthOverflowHover::eventFilter(QObject *watched, QEvent *event)
{
    if (hearsEscape_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return ui::ScopeBase::eventFilter(watched, event);
}

std::optional<QRectF> MonthOverflowHover::anchor() const
{
    QWidget *row = host();
    // A column needs its right edge too: column 6 reads edges[6] and edges[7], so seven columns
    // take eight edges.
    if (!row || !open_ || *open_ + 1 >= config_.edges.size())
        return std::nullopt;
    const QPointF topLeft = row->mapToGlobal(QPointF(config_.edges[*open_], 0));
    const QPointF bottomRight = row->mapToGlobal(QPointF(config_.edges[*open_ + 1], row->height()));
    return QRectF(topLeft, bottomRight);
}

void MonthOverflowHover::openEvent(const CalendarEvent &event, const CivilDate &date)
{
    // close() removes the panel whose callback led here, so only the row and the arguments are
    // used after it. The panel's lambda takes both arguments by value, which keeps them valid.
    QPointer<QWidget> row = host();
    close();
    if (row)
        runDetached(toggleEventEditor(row, date, event));
}

DesktopHoverPopover *MonthOverflowHover::makePopover()
{
    auto *popover = new DesktopHoverPopover(DesktopHoverPopover::Config{});
    popover->setObjectName(QStringLiteral("month-overflow-popover"));
    describePopover(popover);
    return popover;
}

void MonthOverflowHover::describePopover(DesktopHoverPopover *popover)
{
    if (!open_ || !isAvailable(*open_))
        return;
    QWidget *row = host();
    const CivilDate date = config_.dates[*open_];
    // The content builder below keeps a copy of this list, so later changes to the day's events
    // show only after another describePopover().
    const std::vector<CalendarEvent> events = config_.eventsOnDate(date);
    const AppServices *services = AppScope::maybeRead(row);
    const qint64 maxRows = services && services->repository
                               ? services->repository->workspace().settings().japan().value<qint64>(
                                     QStringLiteral("eventListMaxVisibleRows"))
                               : 4;
    const QSizeF size = MonthOverflowAgendaLayout::of(row).sizeFor(int(events.size()), int(maxRows));
    QPointer<MonthOverflowHover> self(this);
    DesktopHoverPopover::Config c;
    c.anchor = [self]() -> std::optional<QRectF> { return self ? self->anchor() : std::nullopt; };
    c.size = size;
    c.onDismiss = [self] {
        if (self)
            self->close();
    };
    c.onEnter = [self] {
        if (self)
            self->popoverHovered(true);
    };
    c.onExit = [self] {
        if (self)
            self->popoverHovered(false);
    };
    c.child = [self, date, events](QWidget *parent) -> QWidget * {
        MonthAgendaPanel::Config panel;
        panel.date = date;
        panel.events = events;
        panel.toolbarMode = false;
        panel.headerAdd = true;
        panel.draggable = true;
        panel.popoverPresentation = true;
        panel.readOnly = true;
        panel.onOpenEvent = [self](CalendarEvent event, CivilDate day) {
            if (self)
                self->openEvent(event, day);
        };
        // The panel reads the app's services while it is made: it starts under
        // the row, and the popover's surface takes it from there.
        QWidget *under = parent ? parent : (self ? self->host() : nullptr);
        auto *content = new MonthAgendaPanel(panel, under);
        content->setObjectName(QStringLiteral("month-overflow-agenda-") + date.toString());
        return content;
    };
    popover->setConfig(std::move(c));
}

MonthOverflowHover *MonthOverflowHover::maybeOf(const QWidget *from) { return findNearest<MonthOverflowHover>(from); }

void MonthOverflowHover::dismiss(const QWidget *context)
{
    if (MonthOverflowHover *hover = maybeOf(context))
        hover->close();
}

void MonthOverflowHover::showForDate(const QWidget *context, const CivilDate &date)
{
    MonthOverflowHover *hover = maybeOf(context);
    if (!hover)
        return;
    // indexOf() gives -1 for a date outside the row; a date without hidden events is turned away
    // by show().
    const int column = int(hover->config_.dates.indexOf(date));
    if (column >= 0)
        hover->openNow(column);
}

MonthOverflowHoverTarget::MonthOverflowHoverTarget(int column, QWidget *parent) : QWidget(parent), column_(column)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

bool MonthOverflowHoverTarget::event(QEvent *event)
{
    MonthOverflowHover *hover = nullptr;
    switch (event->type()) {
    case QEvent::Enter:
        // A button held down means a drag passing over, which must not start the wait for opening.
        if (QGuiApplication::mouseButtons() == Qt::NoButton && (hover = MonthOverflowHover::maybeOf(this)))
            hover->targetEntered(column_);
        break;
    case QEvent::Leave:
        if ((hover = MonthOverflowHover::maybeOf(this)))
            hover->targetLeft(column_);
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if ((hover = MonthOverflowHover::maybeOf(this))) {
            const auto *press = static_cast<QMouseEvent *>(event);
            // A finger's press reaches widgets as a synthesised mouse press.
            const bool mouse = press->source() == Qt::MouseEventNotSynthesized &&
                               (press->pointingDevice() == nullptr ||
                                press->pointingDevice()->type() != QInputDevice::DeviceType::TouchScreen);
            // buttons() holds every button down at that moment: left alone counts as primary,
            // while left pressed with right still held does not and closes.
            hover->targetPressed(mouse && press->buttons() == Qt::LeftButton);
        }
        break;
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        if ((hover = MonthOverflowHover::maybeOf(this)))
            hover->targetPressed(false);
        break;
    case QEvent::Wheel:
    case QEvent::NativeGesture:
        if ((hover = MonthOverflowHover::maybeOf(this)))
            hover->targetScrolled();
        break;
    default: break;
    }
    // QWidget ignores mouse presses by default, which lets them travel on to the parent.
    return QWidget::event(event);
}

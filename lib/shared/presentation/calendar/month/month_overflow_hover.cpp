#include "shared/presentation/calendar/month/month_overflow_hover.h"

#include "shared/app/overlay.h"
#include "shared/app/theme.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/services/text/presentation_formatters.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kPopoverWidth = 220;
constexpr int kPopoverGap = 4;

// The stand-in popover: a card with the day's titles.
class OverflowPopover final : public ui::Themed<QWidget> {
public:
    OverflowPopover(const std::vector<CalendarEvent> &events, const QString &untitled, std::function<void(bool)> hovered)
        : hovered_(std::move(hovered))
    {
        setObjectName(QStringLiteral("month-overflow-popover"));
        setAttribute(Qt::WA_Hover);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(10, 8, 10, 8);
        column->setSpacing(4);
        for (const CalendarEvent &event : events) {
            auto *title = new PlainLabel(eventDisplayTitle(event.title(), untitled), this);
            title->setObjectName(QStringLiteral("month-overflow-event-") + event.id());
            column->addWidget(title);
        }
    }

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::Enter && hovered_)
            hovered_(true);
        else if (event->type() == QEvent::Leave && hovered_)
            hovered_(false);
        return Themed::event(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &scheme = ui::Theme::read(this).scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ui::roleColor(scheme.outlineVariant), 0.5));
        p.setBrush(ui::roleColor(scheme.surfaceContainerHigh));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    std::function<void(bool)> hovered_;
};

} // namespace

MonthOverflowHover::MonthOverflowHover(QWidget *host, Config config, Clock &clock)
    : ui::ScopeBase(host), config_(std::move(config)), openTimer_(clock), closeTimer_(clock)
{
}

MonthOverflowHover::~MonthOverflowHover() { close(); }

void MonthOverflowHover::setConfig(Config config)
{
    const std::optional<CivilDate> openDate =
        open_ && *open_ < config_.dates.size() ? std::optional(config_.dates[*open_]) : std::nullopt;
    config_ = std::move(config);
    if (!openDate)
        return;
    const int column = int(config_.dates.indexOf(*openDate));
    if (column < 0 || !isAvailable(column)) {
        close();
        return;
    }
    // Same day, new content or place.
    show(column);
}

bool MonthOverflowHover::isAvailable(int column) const
{
    return config_.eventsOnDate && column >= 0 && column < int(config_.overflow.size()) &&
           column < config_.dates.size() && config_.overflow[column] > 0;
}

void MonthOverflowHover::targetEntered(int column)
{
    if (!isAvailable(column))
        return;
    closeTimer_.stop();
    if (open_ == column) {
        pending_.reset();
        openTimer_.stop();
        return;
    }
    pending_ = column;
    openTimer_.start(openDelayMs, [this, column] {
        pending_.reset();
        show(column);
    });
}

void MonthOverflowHover::targetLeft(int column)
{
    if (pending_ == column) {
        pending_.reset();
        openTimer_.stop();
    }
    if (open_)
        closeTimer_.start(closeDelayMs, [this] { close(); });
}

void MonthOverflowHover::openNow(int column)
{
    if (!isAvailable(column))
        return;
    openTimer_.stop();
    closeTimer_.stop();
    pending_.reset();
    show(column);
}

void MonthOverflowHover::close()
{
    openTimer_.stop();
    closeTimer_.stop();
    pending_.reset();
    open_.reset();
    if (popover_) {
        if (ui::Overlay *overlay = ui::Overlay::maybeOf(popover_))
            overlay->remove(popover_);
        else
            popover_->deleteLater();
        popover_ = nullptr;
    }
}

void MonthOverflowHover::popoverHovered(bool inside)
{
    if (inside)
        closeTimer_.stop();
    else if (open_)
        closeTimer_.start(closeDelayMs, [this] { close(); });
}

void MonthOverflowHover::show(int column)
{
    QWidget *row = host();
    ui::Overlay *overlay = ui::Overlay::maybeOf(row);
    if (popover_) {
        if (ui::Overlay *old = ui::Overlay::maybeOf(popover_))
            old->remove(popover_);
        popover_ = nullptr;
    }
    open_ = column;
    if (!overlay)
        return;
    auto *popover = new OverflowPopover(config_.eventsOnDate(config_.dates[column]),
                                        viewStrings(row).t(QStringLiteral("event.untitled")),
                                        [this](bool inside) { popoverHovered(inside); });
    popover_ = popover;
    const QPointer<QWidget> guardRow = row;
    const double left = column + 1 < config_.edges.size() ? config_.edges[column] : 0;
    const double right = column + 1 < config_.edges.size() ? config_.edges[column + 1] : row->width();
    overlay->insert(popover, [guardRow, overlay, popover, left, right](QSize size) {
        if (!guardRow)
            return QRect();
        const QPoint origin = guardRow->mapTo(overlay->window(), QPoint(0, 0)) -
                              overlay->mapTo(overlay->window(), QPoint(0, 0));
        const int height = popover->sizeHint().height();
        // Beside the column: right of it when there is room, else left of it.
        int x = origin.x() + int(right) + kPopoverGap;
        if (x + kPopoverWidth > size.width())
            x = origin.x() + int(left) - kPopoverGap - kPopoverWidth;
        const int y = std::clamp(origin.y(), 0, std::max(0, size.height() - height));
        return QRect(std::max(0, x), y, kPopoverWidth, height);
    });
    popover->show();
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
    if (event->type() == QEvent::Enter && QGuiApplication::mouseButtons() == Qt::NoButton) {
        if (MonthOverflowHover *hover = MonthOverflowHover::maybeOf(this))
            hover->targetEntered(column_);
    } else if (event->type() == QEvent::Leave) {
        if (MonthOverflowHover *hover = MonthOverflowHover::maybeOf(this))
            hover->targetLeft(column_);
    }
    return QWidget::event(event);
}

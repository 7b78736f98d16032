/*
 * Lays a day's events out as a sideways scrolling row of equally wide cards and keeps widgets only
 * for those near the visible part. Wheels and touch drags never move a card themselves: they move
 * the scroll position, whose offset listener stores the offset and runs the layout. A layout first
 * builds and drops cards around the offset, then places them, the filler after them and the marker
 * overlay on top. A resize sets the scroll range before it lays out, because the layout reads the
 * offset.
 */
#include "shared/presentation/calendar/cards/day_horizontal_strip.h"

#include "shared/app/gesture_recognizers.h"
#include "shared/app/pointer_router.h"
#include "shared/app/theme.h"
#include "shared/app/view.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

// The two end markers, drawn over the cards; the pointer passes through.
class DayHorizontalStrip::Markers final : public QWidget {
public:
    explicit Markers(DayHorizontalStrip *strip) : QWidget(strip), strip_(strip)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(strip->config_.keyPrefix + QStringLiteral("-markers"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Hidden hidden = strip_->hidden();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintColumn(p, hidden.left, 2);
        paintColumn(p, hidden.right, width() - 2 - 7);
    }

private:
    void paintColumn(QPainter &p, const QList<int> &indices, double left)
    {
        // Square segments keep their gap of 2 however many there are. In a strip 56 high the
        // column is 40: ten segments are (40 - 18) / 10 = 2.2 high, while 21 leave no height and
        // nothing is drawn. The rounded form narrows the gap instead, to 1 for ten, which makes
        // them 3.1 high.
        if (indices.isEmpty())
            return;
        const double top = 8;
        const double total = height() - 16;
        const int n = int(indices.size());
        const bool rounded = strip_->config_.roundedMarkers;
        const double gap = rounded ? std::min(2.0, total / n / 4) : 2.0;
        const double h = (total - gap * (n - 1)) / n;
        if (h <= 0)
            return;
        p.save();
        if (rounded) {
            QPainterPath clip;
            // Rounds the ends of the whole column; the joints between segments stay square.
            clip.addRoundedRect(QRectF(left, top, 7, total), 2, 2);
            p.setClipPath(clip);
        }
        QColor border(255, 255, 255);
        border.setAlphaF(0.8f);
        for (int k = 0; k < n; ++k) {
            const CalendarEvent &event = strip_->config_.events.at(indices.at(k));
            QColor fill = QColor::fromRgba(markerColor(event, strip_->config_.calendars));
            fill.setAlphaF(0.85f);
            const QRectF r(left, top + k * (h + gap), 7, h);
            // The pen is centred on the rectangle's edge, so half a pixel inward keeps the outline
            // within the 7 wide segment.
            p.setPen(QPen(border, 1));
            p.setBrush(fill);
            p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
        }
        p.restore();
    }

    DayHorizontalStrip *strip_;
};

DayHorizontalStrip::DayHorizontalStrip(Config config, QWidget *parent)
    : QWidget(parent), config_(std::move(config)), position_(std::make_shared<ui::ScrollPosition>())
{
    setObjectName(config_.keyPrefix + QLatin1Char('-') + config_.date.toString());
    // One slot per event at the same index; null means that the card is not built.
    cards_.fill(nullptr, config_.events.size());
    auto *empty = new QWidget(this);
    filler_ = config_.emptyBuilder ? config_.emptyBuilder(empty) : empty;
    filler_->setParent(this);
    filler_->setObjectName(config_.keyPrefix + QStringLiteral("-filler-") + config_.date.toString());
    markers_ = new Markers(this);

    // The kept offset is applied before the listener is attached, so restoring it cannot run a
    // layout from here. The map is not owned and is written on later scrolls, so it must outlive
    // the strip.
    if (config_.offsets) {
        const auto kept = config_.offsets->constFind(storageKey());
        if (kept != config_.offsets->constEnd())
            position_->correctBy(*kept);
    }
    offsetListener_ = position_->listenOffset([this] {
        if (config_.offsets)
            config_.offsets->insert(storageKey(), position_->offset());
        relayout();
    });

    // Sideways wheels (a trackpad, a tilted wheel) scroll the strip.
    wheels_ = new ui::PointerListener(this);
    wheels_->onScroll = [this](const ui::PointerEvent &event) {
        const QPointF d = event.scrollDelta;
        // A wheel must move more sideways than up or down: (8, 5) scrolls the strip, while (5, 8)
        // and (5, 5) are left to others.
        if (event.phase != ui::PointerPhase::scroll || std::abs(d.x()) <= std::abs(d.y()) || !userScrolls())
            return;
        // The handler is registered rather than run here, so it checks that the strip still exists
        // and declines if not.
        const ui::ViewGuardOf self(this);
        ui::PointerRouter::instance().signalResolver().registerHandler(event, [self](const ui::PointerEvent &e) {
            if (!self)
                return false;
            self->position_->wheel(e.scrollDelta.x());
            return true;
        });
    };

    if (config_.touchDrags) {
        auto *drags = new ui::GestureDetector(this);
        auto *drag = drags->add(std::make_unique<ui::DragRecognizer>());
        drag->slop = ui::kTouchSlop;
        drag->axis = Qt::Horizontal;
        // The position is shared: the drag ends on it even when the strip went.
        auto dragged = std::make_shared<std::shared_ptr<ui::ScrollPosition>>();
        // A refused start leaves the handle empty, which turns the updates and the end of that
        // drag into no-ops.
        drag->onStart = [this, dragged](const ui::DragDetails &details) {
            dragged->reset();
            if (details.device == ui::PointerDevice::mouse || !userScrolls())
                return;
            *dragged = position_;
            position_->beginDrag();
        };
        drag->onUpdate = [dragged](const ui::DragDetails &details) {
            if (*dragged)
                (*dragged)->dragBy(-details.delta.x());
        };
        // Emptying the handle before ending the drag means a second end or cancel does nothing.
        auto finish = [dragged] {
            if (auto position = std::exchange(*dragged, nullptr))
                position->endDrag();
        };
        drag->onEnd = [finish](const ui::DragDetails &) { finish(); };
        drag->onCancel = finish;
    }
}

DayHorizontalStrip::~DayHorizontalStrip()
{
    // Detached first, so that disposing of the position cannot call back into a strip being
    // destroyed.
    offsetListener_.reset();
    position_->dispose();
}

QString DayHorizontalStrip::storageKey() const { return config_.storagePrefix + config_.date.toString(); }

// Cards that only touch an edge count as hidden. With cards of 84, offset 168 and width 252, cards
// 0 and 1 are left (2 * 84 = 168) and those from 5 on are right (5 * 84 = 168 + 252).
DayHorizontalStrip::Hidden DayHorizontalStrip::hiddenCards(int count, double offset, double width, double cardWidth)
{
    Hidden hidden;
    for (int i = 0; i < count; ++i) {
        if ((i + 1) * cardWidth <= offset)
            hidden.left << i;
        else if (i * cardWidth >= width + offset)
            hidden.right << i;
    }
    return hidden;
}

quint32 DayHorizontalStrip::markerColor(const CalendarEvent &event, const std::vector<MirvoCalendar> &calendars)
{
    if (event.color())
        return quint32(*event.color());
    for (const MirvoCalendar &calendar : calendars)
        if (calendar.id() == event.calendarId())
            return quint32(calendar.color());
    return ui::tokens::stripMarker;
}

DayHorizontalStrip::Hidden DayHorizontalStrip::hidden() const
{
    return hiddenCards(int(config_.events.size()), position_->hasDimensions() ? position_->offset() : 0, width(),
                       config_.cardWidth);
}

// The larger of the cards' width and the strip's. Three cards of 84 in a strip of 400 give 400 and
// no scroll range; ten give 840 and a range of 440.
double DayHorizontalStrip::contentWidth() const
{
    const double cards = double(config_.events.size()) * config_.cardWidth;
    return cards + std::max(width() - cards, 0.0);
}

void DayHorizontalStrip::resizeEvent(QResizeEvent *)
{
    position_->applyRange(0, std::max(0.0, contentWidth() - width()));
    relayout();
}

// With width 400, offset 0 and the default sizes the upper limit is 700, so cards 0 to 8 are built
// (8 * 84 = 672).
void DayHorizontalStrip::buildInExtent()
{
    const double offset = position_->offset();
    const double low = offset - config_.cacheExtent;
    const double high = offset + width() + config_.cacheExtent;
    for (int i = 0; i < cards_.size(); ++i) {
        const bool inExtent = (i + 1) * config_.cardWidth > low && i * config_.cardWidth < high;
        if (inExtent && !cards_[i]) {
            QWidget *card = config_.cardBuilder ? config_.cardBuilder(config_.events.at(i), config_.date, this) : nullptr;
            // A plain widget fills the slot, so the builder is not asked again on every scroll.
            if (!card)
                card = new QWidget(this);
            card->setParent(this);
            card->show();
            cards_[i] = card;
        } else if (!inExtent && cards_[i]) {
            // Later: the card may be handling the event that scrolled the strip.
            QWidget *card = std::exchange(cards_[i], nullptr);
            // Deletion waits for the event loop, so the card is hidden now. Its slot is already
            // empty, and scrolling back builds a new one.
            card->hide();
            ui::markUnmounted(card);
            card->deleteLater();
        }
    }
}

void DayHorizontalStrip::relayout()
{
    buildInExtent();
    const double offset = position_->offset();
    const int h = height();
    for (int i = 0; i < cards_.size(); ++i) {
        if (!cards_[i])
            continue;
        // Both edges are floored from the same formula, so neighbours meet without a gap: at width
        // 84.5 and offset 0 the edges are 0, 84 and 169.
        const int left = int(std::floor(i * config_.cardWidth - offset));
        const int right = int(std::floor((i + 1) * config_.cardWidth - offset));
        cards_[i]->setGeometry(left, 0, right - left, h);
    }
    const double fillerWidth = std::max(width() - double(cards_.size()) * config_.cardWidth, 0.0);
    const int fillerLeft = int(std::floor(double(cards_.size()) * config_.cardWidth - offset));
    filler_->setGeometry(fillerLeft, 0, int(std::round(fillerWidth)), h);
    // The markers cover the visible strip, not the scrolled content, and are raised again because
    // newly built cards stack above them.
    markers_->setGeometry(rect());
    markers_->raise();
    markers_->update();
}

void DayHorizontalStrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), config_.background);
}

/*
 * Slides a card sideways to uncover a delete pane beneath it. The drag handlers change target_,
 * the revealed width between 0 and openWidth, and on release setReveal() animates to fully open or
 * closed; both end in place(), which positions the widgets from shownOffset(). Offsets are
 * independent of the layout direction, and direction() turns them into screen movement. A tap on
 * the pane closes it before onDelete is called.
 */
#include "shared/presentation/calendar/cards/day_event_swipe_action.h"

#include "shared/app/gesture_recognizers.h"
#include "shared/app/theme.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/pixel_font.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// The red pane: a bin over the label, in the on-error colour.
class SwipeDeletePane : public QWidget {
public:
    explicit SwipeDeletePane(QWidget *parent) : QWidget(parent) {}
    QString label;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const ColorScheme &scheme = ui::Theme::read(this).scheme();
        p.fillRect(rect(), ui::roleColor(scheme.error));
        const QColor ink = ui::roleColor(scheme.onError);
        const QFont font = pixelFont(ui::Theme::read(this).font(ui::TextTheme::labelSmall), 12 * ui::Theme::read(this).textScale);
        const QFontMetricsF metrics(font);
        const double textHeight = font.pixelSize();
        // Icon, gap and label are centred as one block: with a 12 pixel font it is 32 high, so in
        // a 48 high pane the icon starts at 8 and the label at 28.
        const double total = 18 + 2 + textHeight;
        const double top = (height() - total) / 2;
        paintGlyph(p, Glyph::trash, QRectF((width() - 18) / 2.0, top, 18, 18), ink);
        p.setFont(font);
        p.setPen(ink);
        const QString text = metrics.elidedText(label, Qt::ElideRight, width() - 8);
        p.drawText(QRectF(4, top + 20, width() - 8, textHeight), Qt::AlignCenter, text);
    }
};

class SurfaceBacking : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), ui::roleColor(ui::Theme::read(this).scheme().surface));
    }
};

// How far back the fling looks.
constexpr qint64 velocityWindowMicros = 100'000;

} // namespace

DayEventSwipeAction::DayEventSwipeAction(QWidget *child, Config config, QWidget *parent, Clock &clock)
    : QWidget(parent), child_(child), config_(std::move(config)), clock_(clock), animation_(180, ui::Curve::easeOut, clock)
{
    setObjectName(QString());
    paneBox_ = new QWidget(this);
    pane_ = new SwipeDeletePane(paneBox_);
    static_cast<SwipeDeletePane *>(pane_)->label = config_.label;
    pane_->setObjectName(config_.actionKey);
    paneBox_->hide();
    // Under a child without a background of its own: the surface, so the pane
    // shows only where the child moved away.
    backing_ = new SurfaceBacking(this);
    child_->setParent(this);
    // Stacking runs pane, backing, child from bottom to top; the backing covers the pane wherever
    // the child still lies.
    child_->raise();

    auto *paneTap = new ui::GestureDetector(pane_);
    paneTap->add(std::make_unique<ui::TapRecognizer>(clock))->onTap = [this] { paneTapped(); };

    // Horizontal drags anywhere over the card, also where it is transparent.
    auto *detector = new ui::GestureDetector(this);
    auto *drag = detector->add(std::make_unique<ui::DragRecognizer>(clock));
    drag->onStart = [this](const ui::DragDetails &d) {
        // Must come before the first sample is stored, because it clears the list.
        dragStart();
        samples_.push_back({clock_.now(), d.position.x()});
    };
    drag->onUpdate = [this](const ui::DragDetails &d) {
        samples_.push_back({clock_.now(), d.position.x()});
        dragUpdate(d.delta.x());
    };
    drag->onEnd = [this](const ui::DragDetails &) { dragEnd(); };
    drag->onCancel = [this] { dragCancel(); };

    animation_.setOnChanged([this] { place(); });
}

void DayEventSwipeAction::setConfig(Config config)
{
    config_ = std::move(config);
    static_cast<SwipeDeletePane *>(pane_)->label = config_.label;
    pane_->setObjectName(config_.actionKey);
    place();
}

// The screen direction that opens the pane: leftwards normally, rightwards in right-to-left
// layouts.
double DayEventSwipeAction::direction() const { return layoutDirection() == Qt::RightToLeft ? 1.0 : -1.0; }

double DayEventSwipeAction::shownOffset() const
{
    if (dragging_ || !animation_.isRunning())
        return target_;
    return from_ + (target_ - from_) * animation_.value();
}

void DayEventSwipeAction::setReveal(double offset, bool animate)
{
    // Read before target_ changes, since a running animation's position depends on it. Starting
    // again from there avoids a jump when the reveal is redirected midway.
    const double shown = shownOffset();
    target_ = std::clamp(offset, 0.0, openWidth);
    if (animate && shown != target_) {
        from_ = shown;
        animation_.setProgress(0);
        animation_.forward();
    } else {
        animation_.stop();
    }
    place();
}

void DayEventSwipeAction::dragStart()
{
    dragging_ = true;
    animation_.stop();
    samples_.clear();
}

void DayEventSwipeAction::dragUpdate(double dx)
{
    target_ = std::clamp(target_ + direction() * dx, 0.0, openWidth);
    place();
}

// Pixels per second between the last sample and the oldest one within the window. With x 300 at 0
// ms, 280 at 50 ms and 220 at 140 ms, the first is too old, so -60 over 90 ms gives about -667.
// Fewer than two samples, or no time between them, count as standing still.
double DayEventSwipeAction::velocity() const
{
    if (samples_.size() < 2)
        return 0;
    const Sample &last = samples_.back();
    const Sample *first = &samples_.front();
    for (const Sample &s : samples_)
        if (last.at.micros() - s.at.micros() <= velocityWindowMicros) {
            first = &s;
            break;
        }
    const qint64 micros = last.at.micros() - first->at.micros();
    if (micros <= 0)
        return 0;
    return (last.x - first->x) * 1e6 / double(micros);
}

void DayEventSwipeAction::dragEnd()
{
    const double v = direction() * velocity();
    // Cleared before setReveal(), because shownOffset() ignores a running animation while a drag
    // is on.
    dragging_ = false;
    // A fast fling decides by its direction alone; a slower release goes to the nearer end, with
    // exactly half way opening.
    const bool open = v > flingVelocity || (std::abs(v) <= flingVelocity && target_ >= openWidth / 2);
    samples_.clear();
    setReveal(open ? openWidth : 0, true);
}

void DayEventSwipeAction::dragCancel()
{
    dragging_ = false;
    samples_.clear();
    setReveal(target_ >= openWidth / 2 ? openWidth : 0, true);
}

void DayEventSwipeAction::paneTapped()
{
    setReveal(0, true);
    // The local copy keeps the callable alive even if the call replaces the config or destroys
    // this widget.
    if (const auto onDelete = config_.onDelete)
        onDelete();
}

void DayEventSwipeAction::place()
{
    const double shown = shownOffset();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int w = width(), h = height();
    const QRect moved(int(std::lround(direction() * shown)), 0, w, h);
    child_->setGeometry(moved);
    backing_->setGeometry(moved);
    backing_->setVisible(!config_.transparentChild);
    paneBox_->setVisible(shown > 0);
    // A transparent child would let the pane show through, so the box is only as wide as the
    // uncovered strip. With an openWidth of 72 and 30 revealed, the pane starts at -42 and its
    // last 30 pixels show. Otherwise the box stays at full width and the backing hides the rest.
    const int boxWidth = int(std::ceil(config_.transparentChild ? shown : openWidth));
    paneBox_->setGeometry(rtl ? 0 : w - boxWidth, 0, boxWidth, h);
    // The pane keeps its full width, aligned to the box's end.
    pane_->setGeometry(rtl ? 0 : boxWidth - int(openWidth), 0, int(openWidth), h);
    update();
}

void DayEventSwipeAction::resizeEvent(QResizeEvent *) { place(); }


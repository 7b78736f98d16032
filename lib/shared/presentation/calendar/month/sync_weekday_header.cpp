/*
 * Turns the account's sync phase into what the weekday header shows. A notification from the
 * indicator reaches changed(), which records the phase, sets the wave, the done bar and the hold
 * timer, and lets applyStatus() cross-fade the labels and the status line. Animation ticks then
 * run tickWave(), which writes opacity, scale and offset into the labels' paint effects, or
 * layoutLayers(), which places the status, or repaint the cursor. hop() and stop() share one
 * timing, so the gliding bar reaches a column as its label peaks. With reduced motion there is no
 * cursor widget and cursor_ is null.
 */
#include "shared/presentation/calendar/month/sync_weekday_header.h"

#include "shared/app/accessibility.h"
#include "shared/app/app_scope.h"
#include "shared/app/paint_effect.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/pixel_font.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

// Must agree with waveMs (1310): hop() and stop() divide seconds by it to get wave progress.
constexpr double cycleSeconds = 1.31;
constexpr double labelDelay = 0.09;
// A fall takes as long as the rise, so a hop lasts 0.42 s; with starts 0.09 s apart, up to five
// neighbouring labels are in the air at once.
constexpr double riseSeconds = 0.21;

// A label of the row; its paint effect carries the hop.
class HopCell : public QWidget {
public:
    HopCell(QWidget *label, QWidget *parent) : QWidget(parent)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(label);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
};

} // namespace

// The gliding bar and the done bar along the bottom of the header.
class SyncWeekdayHeader::Cursor : public QWidget {
public:
    explicit Cursor(SyncWeekdayHeader *header) : QWidget(header), header_(header)
    {
        setObjectName(QStringLiteral("sync-weekday-cursor"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The cursor keeps no animation state of its own: it takes phase, centres and progress
        // from the header at paint time, so a change to one of them only needs an update().
        const SyncWeekdayHeader &h = *header_;
        const bool doneActive = h.done_.isRunning();
        const QList<Bar> bars = cursorBars(h.phase_ == SyncActivityPhase::syncing, h.centres_, h.wave_.progress(),
                                           h.done_.progress(), doneActive, width());
        if (bars.isEmpty())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The 3 px bar spans height() - 3 to height(), flush with the bottom edge.
        const double y = height() - 1.5;
        for (const Bar &bar : bars) {
            const double opacity = std::clamp(bar.opacity, 0.0, 1.0);
            if (opacity <= 0)
                continue;
            QColor color = h.color_;
            // Scales the header colour's own alpha instead of replacing it: alpha 0.8 at bar
            // opacity 0.5 gives 0.4.
            color.setAlphaF(float(color.alphaF() * opacity));
            painter.setBrush(color);
            painter.drawRoundedRect(QRectF(bar.x - bar.width / 2, y - 1.5, bar.width, 3), 1.5, 1.5);
        }
    }

private:
    SyncWeekdayHeader *header_;
};

SyncWeekdayHeader::SyncWeekdayHeader(SyncActivityIndicator *indicator, QList<double> centres, QColor color,
                                     double fontSize, RowBuilder rowBuilder, QWidget *parent)
    : ui::View(parent), indicator_(indicator), centres_(std::move(centres)), color_(color), fontSize_(fontSize),
      rowBuilder_(std::move(rowBuilder)), wave_(waveMs, ui::Curve::linear), done_(doneMs, ui::Curve::linear),
      rowFade_(fadeMs, ui::Curve::linear), statusFade_(fadeMs, ui::Curve::linear),
      statusSlide_(slideMs, ui::Curve::easeOutBack),
      phase_(indicator ? indicator->value() : SyncActivityPhase::hidden)
{
    setObjectName(QStringLiteral("sync-weekday-header"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    disabled_ = animationsDisabled();

    row_ = rowBuilder_([this](int index, QWidget *label) -> QWidget * {
        auto *cell = new HopCell(label, nullptr);
        cell->setObjectName(QStringLiteral("sync-weekday-label-%1").arg(index));
        ui::PaintTransformEffect::on(cell);
        // Labels may be decorated in any order: the list is padded with nulls up to the index, and
        // an index never decorated stays null, which tickWave() and decorated() allow for.
        while (labels_.size() <= index)
            labels_.append(nullptr);
        labels_[index] = cell;
        return cell;
    });
    row_->setParent(this);

    status_ = new QWidget(this);
    status_->setObjectName(QStringLiteral("sync-weekday-status"));
    auto *statusLayout = new QHBoxLayout(status_);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(3);
    statusIcon_ = new GlyphView(Glyph::checkCircleOutline, int(std::round(fontSize_ + 1)), status_);
    statusIcon_->setColor(color_);
    statusText_ = new PlainLabel(status_);
    statusText_->setFont(pixelFont(statusText_->font(), fontSize_, QFont::Bold));
    QPalette palette = statusText_->palette();
    palette.setColor(QPalette::WindowText, color_);
    statusText_->setPalette(palette);
    statusLayout->addWidget(statusIcon_);
    statusLayout->addWidget(statusText_);
    ui::PaintTransformEffect::on(status_);

    if (!disabled_)
        cursor_ = new Cursor(this);

    // Connected only now because these callbacks lead to tickWave() and layoutLayers(), which use
    // the labels, row_ and status_ created above.
    wave_.setOnChanged([this] { tickWave(); });
    done_.setOnChanged([this] {
        if (cursor_)
            cursor_->update();
    });
    // The row fades through its labels' own effects: an effect on the row
    // around theirs would leave the labels out of the window's painting.
    rowFade_.setOnChanged([this] { tickWave(); });
    const auto placeStatus = [this] { layoutLayers(); };
    statusFade_.setOnChanged(placeStatus);
    statusSlide_.setOnChanged(placeStatus);
    statusSlide_.setProgress(1);

    if (indicator_) {
        // phase_ already holds the indicator's value, so changed() reacts only to a later
        // difference; a header created in the synced phase plays no done bar.
        indicatorListener_ = indicator_->listen([this] { changed(); });
        // A sync already running: the wave goes at once, without the status.
        if (phase_ == SyncActivityPhase::syncing)
            wave_.repeat();
    }
    applyStatus();
    markNeedsRebuild();
}

SyncWeekdayHeader::~SyncWeekdayHeader()
{
    // The listener and the timer both hold callbacks that capture this, so they are cut off before
    // any member is destroyed.
    indicatorListener_.reset();
    timer_.stop();
}

bool SyncWeekdayHeader::animationsDisabled() const { return ui::AccessibilityScope::read(this).reduceMotion; }

void SyncWeekdayHeader::setIndicator(SyncActivityIndicator *indicator)
{
    if (indicator == indicator_)
        return;
    indicator_ = indicator;
    indicatorListener_ = indicator_ ? indicator_->listen([this] { changed(); }) : Subscription();
    // Adopts the new indicator's current phase at once instead of waiting for its next
    // notification; a null indicator counts as hidden.
    changed();
}

void SyncWeekdayHeader::setCentres(QList<double> centres)
{
    if (centres == centres_)
        return;
    centres_ = std::move(centres);
    // Only the cursor depends on the centres; the hops go by label index, so the labels need no
    // update.
    if (cursor_)
        cursor_->update();
}

// Gives each label its own window within the wave, rising from b to d and falling from d to c, and
// 0 outside it. For index 1, b is 0.069, d 0.229 and c 0.389. With seven labels the last one lands
// at 0.733, and the names rest for the remainder of the cycle.
double SyncWeekdayHeader::hop(int index, double t)
{
    const double b = labelDelay * index / cycleSeconds;
    const double d = b + riseSeconds / cycleSeconds;
    const double c = b + 2 * riseSeconds / cycleSeconds;
    if (t <= b || t >= c)
        return 0;
    if (t < d)
        return ui::curveAt(ui::Curve::easeOut, (t - b) / (d - b));
    return 1 - ui::curveAt(ui::Curve::easeIn, (t - d) / (c - d));
}

// Has to stay equal to d in hop(). Label 0 peaks at 0.160 and label 6 at 0.573.
double SyncWeekdayHeader::stop(int index) { return (labelDelay * index + riseSeconds) / cycleSeconds; }

QList<SyncWeekdayHeader::Bar> SyncWeekdayHeader::cursorBars(bool syncing, const QList<double> &centres, double wave,
                                                            double done, bool doneActive, double width)
{
    QList<Bar> bars;
    // Two centres are the minimum, since the bar's width comes from the first gap: a gap of 20
    // gives 9, a gap of 100 is capped at 14.
    if (syncing && centres.size() >= 2) {
        const double t = wave;
        const double first = stop(0);
        const double last = stop(int(centres.size()) - 1);
        Bar bar;
        bar.width = std::clamp(std::abs(centres[1] - centres[0]) * 0.45, 4.0, 14.0);
        // Before the first stop the bar waits at the first column and fades in, with opacity 0.5
        // at t = 0.08; after the last stop it fades out in place, reaching 0 as the wave ends.
        if (t <= first) {
            bar.x = centres.first();
            bar.opacity = first == 0 ? 1.0 : t / first;
        } else if (t >= last) {
            bar.x = centres.last();
            bar.opacity = 1 - (t - last) / (1 - last);
        } else {
            int k = 0;
            // Finds the pair of stops around t. With seven columns and t = 0.26, k is 1 (stops
            // 0.229 and 0.298) and along is about 0.45. The bound keeps k + 1 a valid index.
            while (k + 1 < centres.size() - 1 && !(stop(k) < t && t <= stop(k + 1)))
                ++k;
            const double along = (t - stop(k)) / (stop(k + 1) - stop(k));
            bar.x = centres[k] + (centres[k + 1] - centres[k]) * ui::curveAt(ui::Curve::easeInOut, along);
            bar.opacity = 1;
        }
        bars.append(bar);
    }
    // An animation at rest at 0 or 1 draws nothing, while one halted midway still shows its bar.
    if (doneActive || (done > 0 && done < 1)) {
        static const ui::CubicBezier grow{0.2, 0.9, 0.3, 1.0};
        const double v = done;
        Bar bar;
        bar.x = width / 2;
        // Growth ends at half time: a header 332 wide takes the bar from 8 to 300. The inner
        // maximum keeps the bar at 8 in headers under 40 wide. Opacity holds at 0.9 until 0.55, so
        // the fade starts only after full width is reached.
        bar.width = 8 + (std::max(width - 32, 8.0) - 8) * grow.at(std::clamp(v / 0.5, 0.0, 1.0));
        if (v < 0.15)
            bar.opacity = 0.9 * v / 0.15;
        else if (v <= 0.55)
            bar.opacity = 0.9;
        else
            bar.opacity = 0.9 * (1 - (v - 0.55) / 0.45);
        bars.append(bar);
    }
    return bars;
}

QWidget *SyncWeekdayHeader::cursor() const { return cursor_; }

QWidget *SyncWeekdayHeader::decorated(int index) const
{
    return index >= 0 && index < labels_.size() ? labels_[index] : nullptr;
}

void SyncWeekdayHeader::rebuild()
{
    const bool disabled = ui::AccessibilityScope::of(this).reduceMotion;
    if (disabled != disabled_) {
        disabled_ = disabled;
        if (disabled_) {
            delete cursor_;
            cursor_ = nullptr;
        } else {
            cursor_ = new Cursor(this);
            cursor_->show();
        }
        // Brings both layers in line with the new setting: the status slide is pinned or released,
        // and the labels lose any scale and offset left from a hop.
        applyStatus();
        tickWave();
    }
    // The status text follows the language; none without the app scope.
    const bool syncing = displayPhase_ == SyncActivityPhase::syncing;
    QString text;
    if (AppScope::maybeRead(this))
        text = MirvoContext::strings(this).t(syncing ? QStringLiteral("calendar_sync.indicator.syncing")
                                                     : QStringLiteral("calendar_sync.indicator.synced"));
    statusText_->setText(text);
    statusText_->setVisible(!text.isEmpty());
    statusIcon_->setGlyph(syncing ? Glyph::sync : Glyph::checkCircleOutline);
    if (status_->accessibleName() != text) {
        // A live region: the new status is announced.
        status_->setAccessibleName(text);
        QAccessibleEvent event(status_, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    layoutLayers();
}

void SyncWeekdayHeader::changed()
{
    // An unchanged phase is ignored, so a repeated notification cannot restart the wave or the
    // status hold.
    const SyncActivityPhase phase = indicator_ ? indicator_->value() : SyncActivityPhase::hidden;
    if (!ui::isMounted(this) || phase == phase_)
        return;
    phase_ = phase;
    // A sync that ends after 400 ms leaves 600 ms on the hold timer; stopping it keeps that old
    // hold from hiding the next phase's status.
    timer_.stop();
    switch (phase) {
    case SyncActivityPhase::synced:
        wave_.setProgress(0);
        displayPhase_ = SyncActivityPhase::synced;
        statusShown_ = true;
        if (!disabled_) {
            // Rewinds first, because after an earlier sync the animation rests at its end and
            // would have nothing left to play.
            done_.setProgress(0);
            done_.forward();
        }
        break;
    case SyncActivityPhase::syncing:
        wave_.repeat();
        displayPhase_ = SyncActivityPhase::syncing;
        statusShown_ = true;
        // Only the syncing status times out; the synced one stays until the phase changes again.
        timer_.start(statusHoldMs, [this] {
            if (!ui::isMounted(this) || phase_ != SyncActivityPhase::syncing)
                return;
            statusShown_ = false;
            applyStatus();
        });
        break;
    case SyncActivityPhase::hidden:
        wave_.setProgress(0);
        // displayPhase_ is left alone, so the status keeps its last wording and icon while it
        // fades out.
        statusShown_ = false;
        break;
    }
    applyStatus();
    tickWave();
    markNeedsRebuild();
}

void SyncWeekdayHeader::applyStatus()
{
    if (statusShown_) {
        rowFade_.forward();
        statusFade_.forward();
    } else {
        rowFade_.reverse();
        statusFade_.reverse();
    }
    // Reduced motion pins the slide at its resting place, leaving only the fade.
    if (disabled_)
        statusSlide_.setProgress(1);
    else if (statusShown_)
        statusSlide_.forward();
    else
        statusSlide_.reverse();
    layoutLayers();
}

void SyncWeekdayHeader::tickWave()
{
    const bool syncing = phase_ == SyncActivityPhase::syncing;
    for (int i = 0; i < labels_.size(); ++i) {
        if (!labels_[i])
            continue;
        const double h = syncing ? hop(i, wave_.progress()) : 0.0;
        // While syncing, a resting name is dimmed to 0.55 and reaches 1 at the top of its hop. The
        // row's fade multiplies in: h = 0.5 with the row half faded gives 0.775 * 0.5, about 0.39.
        const double opacity = (syncing ? 0.55 + 0.45 * h : 1.0) * rowOpacity();
        if (disabled_)
            ui::PaintTransformEffect::on(labels_[i])->set(opacity, 1.0);
        else
            ui::PaintTransformEffect::on(labels_[i])->set(opacity, 1 + 0.18 * h, QPointF(0, -3 * h));
    }
    if (cursor_)
        cursor_->update();
}

void SyncWeekdayHeader::layoutLayers()
{
    row_->setGeometry(rect());
    if (cursor_) {
        cursor_->setGeometry(rect());
        cursor_->raise();
    }
    const QSize hint = status_->sizeHint();
    // Centred at the bottom with a pixel below; a quarter of its height lower while hidden.
    const double slide = (1 - statusSlide_.value()) * hint.height() / 4.0;
    const int x = (width() - hint.width()) / 2;
    // In a header 40 high with a status 16 high, y goes from 27 when hidden to 23 when shown. The
    // easeOutBack curve can pass 1, which makes slide negative and may lift the line briefly above
    // its resting place.
    const int y = height() - 1 - hint.height() + int(std::round(slide));
    status_->setGeometry(x, y, hint.width(), hint.height());
    ui::PaintTransformEffect::on(status_)->set(statusOpacity(), 1.0);
    status_->raise();
}

void SyncWeekdayHeader::resizeEvent(QResizeEvent *) { layoutLayers(); }

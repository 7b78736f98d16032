/*
 * Draws the glyph for a sync phase and blends between glyphs when the phase changes. setPhase
 * keeps the outgoing key and restarts the switch animation, while followPhase starts or stops a
 * separate turning animation. Both request repaints as they change, and paintEvent derives scale,
 * opacity and angle from their current state.
 */
#include "platforms/desktop/desktop_sync_activity_icon.h"

#include "shared/presentation/common/kit/glyphs.h"

#include <QPainter>
#include <algorithm>

namespace app {

namespace {
constexpr double kSyncLeastScale = 0.6;
}

DesktopSyncActivityIcon::DesktopSyncActivityIcon(SyncActivityPhase phase, QWidget *parent)
    : Themed(parent), phase_(phase), switch_(kSwitchMs, ui::Curve::easeOutBack)
{
    setFixedSize(kSize, kSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Starting at the end of the run shows the first icon at full size and opacity, with no
    // entrance.
    switch_.setProgress(1);
    switch_.setOnChanged([this] { update(); });
    switch_.setOnFinished([this] {
        outgoing_.clear();
        update();
    });
    followPhase();
}

DesktopSyncActivityIcon::~DesktopSyncActivityIcon() = default;

QString DesktopSyncActivityIcon::keyOf(SyncActivityPhase phase)
{
    switch (phase) {
    case SyncActivityPhase::hidden: return QStringLiteral("idle");
    case SyncActivityPhase::syncing: return QStringLiteral("syncing");
    case SyncActivityPhase::synced: return QStringLiteral("synced");
    }
    return QStringLiteral("idle");
}

void DesktopSyncActivityIcon::setPhase(SyncActivityPhase phase)
{
    if (phase == phase_)
        return;
    const QString before = iconKey();
    phase_ = phase;
    if (iconKey() != before) {
        outgoing_ = before;
        switch_.setProgress(0);
        // With reduced motion the run lands at once.
        switch_.forward();
    }
    followPhase();
    update();
}

void DesktopSyncActivityIcon::followPhase()
{
    if (phase_ != SyncActivityPhase::syncing) {
        if (turns_) {
            // Stopped and rewound, so no turn keeps requesting repaints outside a sync round.
            turns_->stop();
            turns_->setProgress(0);
        }
        return;
    }
    if (!turns_) {
        turns_ = std::make_unique<ui::Animation>(kTurnMs, ui::Curve::linear);
        turns_->setOnChanged([this] { update(); });
    }
    turns_->repeat();
}

double DesktopSyncActivityIcon::angle() const
{
    // A repeating run keeps going under reduced motion: the icon stands still then.
    if (phase_ != SyncActivityPhase::syncing || !turns_ || ui::Animation::reducedMotion())
        return 0;
    // One run is one full turn, so a progress of 0.25 gives 90 degrees.
    return turns_->progress() * 360;
}

void DesktopSyncActivityIcon::paintKey(QPainter &painter, const QString &key, double scale, double opacity) const
{
    if (opacity <= 0 || scale <= 0)
        return;
    const ColorScheme &s = ui::Theme::read(this).scheme();
    // Still arrows take the icon colour of the button around them.
    const QColor color = key == QLatin1String("idle") ? palette().color(foregroundRole()) : ui::roleColor(s.primary);
    const QPointF centre(width() / 2.0, height() / 2.0);
    painter.save();
    painter.setOpacity(opacity);
    // The origin moves to the centre first, so that scaling and turning happen about the icon's
    // middle; the box below is centred on it.
    painter.translate(centre);
    painter.scale(scale, scale);
    if (key == QLatin1String("syncing"))
        painter.rotate(angle());
    const QRectF box(-kSize / 2.0, -kSize / 2.0, kSize, kSize);
    paintGlyph(painter, key == QLatin1String("synced") ? Glyph::checkCircleOutline : Glyph::sync, box, color);
    painter.restore();
}

void DesktopSyncActivityIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The eased value can pass 1 because the curve overshoots, so it drives only the scale: at 1.1
    // the new icon is drawn at 1.04 and the old one at 0.56. Opacity needs to stay within 0 to 1
    // and takes the clamped linear progress.
    const double eased = switch_.value();
    const double linear = std::clamp(switch_.progress(), 0.0, 1.0);
    if (!outgoing_.isEmpty())
        paintKey(p, outgoing_, 1.0 - (1.0 - kSyncLeastScale) * eased, 1.0 - linear);
    paintKey(p, iconKey(), kSyncLeastScale + (1.0 - kSyncLeastScale) * eased, linear);
}

} // namespace app

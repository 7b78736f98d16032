/*
 * Sizes and paints a checkable button as a track with a thumb. QAbstractButton handles clicks and
 * keys and flips the checked state; colours and thumb size are worked out from the checked,
 * enabled and pressed state at each paint. Drawing uses unscaled units, 52 by 32, with the painter
 * scaled by scale_.
 */
#include "shared/presentation/common/kit/switch.h"

#include <QPainter>

namespace {

const ui::SwitchStyle &switchStyle(const QWidget *w) { return ui::Theme::read(w).theme.components.switches; }

// Multiplies the alpha instead of replacing it, so a colour at 0.5 ends at 0.19.
QColor disabled(QColor c)
{
    c.setAlphaF(c.alphaF() * 0.38f);
    return c;
}

} // namespace

Switch::Switch(QWidget *parent) : Themed(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QColor Switch::trackColor() const
{
    const ui::SwitchStyle &style = switchStyle(this);
    const ColorScheme &s = ui::Theme::read(this).scheme();
    const QColor c = ui::roleColor(isChecked() ? style.selectedTrack.value_or(s.primary)
                                               : style.track.value_or(s.surfaceContainerHighest));
    return isEnabled() ? c : disabled(c);
}

// A thumb colour in the style holds for both states; only the scheme's fallback differs between on
// and off.
QColor Switch::thumbColor() const
{
    const ui::SwitchStyle &style = switchStyle(this);
    const ColorScheme &s = ui::Theme::read(this).scheme();
    const QColor c = ui::roleColor(style.thumb.value_or(isChecked() ? s.onPrimary : s.outline));
    return isEnabled() ? c : disabled(c);
}

// The scale must be above zero, as paintEvent divides by it. The size hint depends on it too, so
// the layout is told.
void Switch::setScale(double scale)
{
    scale_ = scale;
    updateGeometry();
    update();
}

void Switch::paintEvent(QPaintEvent *)
{
    const ui::SwitchStyle &style = switchStyle(this);
    const ColorScheme &s = ui::Theme::read(this).scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale_, scale_);
    // The widget's height in unscaled units: 20 pixels at scale 0.5 give 40, which puts the track
    // 4 units down.
    const double h = height() / scale_;
    const QRectF track = QRectF(QPointF(0, (h - kTrackHeight) / 2.0), QSizeF(kTrackWidth, kTrackHeight));
    const double r = kTrackHeight / 2.0;
    // A track that is off carries a 2-wide outline where the style asks for one.
    const bool outlined = style.trackOutline && !isChecked();
    p.setPen(outlined ? QPen(ui::roleColor(s.outline), 2) : QPen(Qt::NoPen));
    p.setBrush(trackColor());
    // A pen 2 wide straddles the edge, so insetting by 1 keeps the outline within the track.
    const QRectF drawn = outlined ? track.adjusted(1, 1, -1, -1) : track;
    p.drawRoundedRect(drawn, drawn.height() / 2, drawn.height() / 2);
    // The thumb grows when on, and while pressed.
    const double diameter = isDown() ? 28 : (isChecked() ? 24 : 16);
    // The thumb's centre lies at x = 16 when off and at 52 - 16 = 36 when on, whatever its
    // diameter.
    const QPointF centre(isChecked() ? track.right() - r : track.left() + r, track.center().y());
    p.setPen(Qt::NoPen);
    p.setBrush(thumbColor());
    p.drawEllipse(centre, diameter / 2, diameter / 2);
    // The focus ring appears only if the window's focus was last moved by keyboard, not after a
    // click.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        p.setPen(QPen(ui::roleColor(s.secondary), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(-2, -2, 2, 2), r + 2, r + 2);
    }
}

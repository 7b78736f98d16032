#include "platforms/desktop/desktop_inspector_toggle.h"

#include "shared/presentation/common/kit/glyphs.h"

#include <QPainter>
#include <QPainterPath>

namespace app {

namespace {
constexpr double kOutlineOpacity = 0.6;
constexpr double kHiddenBackgroundOpacity = 0.78;
} // namespace

InspectorToggle::InspectorToggle(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("macos-toggle-inspector"));
    setFixedSize(kSize, kSize);
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void InspectorToggle::setShown(bool shown, const QString &tooltip)
{
    if (shown_ != shown) {
        shown_ = shown;
        update();
    }
    setToolTip(tooltip);
    setAccessibleName(tooltip);
}

void InspectorToggle::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, kCornerRadius, kCornerRadius);
    p.fillPath(shape, shown_ ? ui::roleColor(s.surfaceContainer)
                             : ui::roleColor(s.surfaceContainerLowest, kHiddenBackgroundOpacity));
    p.setPen(QPen(ui::roleColor(s.outlineVariant, kOutlineOpacity), 1));
    p.drawPath(shape);
    const QColor icon = ui::roleColor(shown_ ? s.onSurface : s.onSurfaceVariant);
    const QRectF iconBox((width() - kIconSize) / 2.0, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
    paintGlyph(p, Glyph::sidebar, iconBox, icon);
}

} // namespace app

/*
 * Paints a fixed-size button whose colours follow a flag set from outside; a click does not change
 * that flag. With the macOS icon a child widget shows the symbol and painting only hands it the
 * colour, otherwise the glyph is drawn here.
 */
#include "platforms/desktop/desktop_inspector_toggle.h"

#include "platforms/macos/macos_sidebar_toggle_image.h"
#include "shared/presentation/common/kit/glyphs.h"

#include <QPainter>
#include <QPainterPath>

namespace app {

namespace {
constexpr double kOutlineOpacity = 0.6;
constexpr double kHiddenBackgroundOpacity = 0.78;
} // namespace

InspectorToggle::InspectorToggle(bool macOS, QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("macos-toggle-inspector"));
    setFixedSize(kSize, kSize);
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    if (macOS) {
        image_ = new MacOSSidebarToggleImage(this);
        // Lets a press on the symbol reach the button beneath it.
        image_->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Centres the icon: (36 - 20) / 2 leaves 8 on each side.
        image_->move((kSize - kIconSize) / 2, (kSize - kIconSize) / 2);
    }
}

void InspectorToggle::setShown(bool shown, const QString &tooltip)
{
    // Only a changed flag needs a repaint, while the tooltip is set on every call.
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
    // The half-pixel inset keeps the 1-wide outline inside the widget, running from 0.5 to 35.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, kCornerRadius, kCornerRadius);
    p.fillPath(shape, shown_ ? ui::roleColor(s.surfaceContainer)
                             : ui::roleColor(s.surfaceContainerLowest, kHiddenBackgroundOpacity));
    p.setPen(QPen(ui::roleColor(s.outlineVariant, kOutlineOpacity), 1));
    p.drawPath(shape);
    const QColor icon = ui::roleColor(shown_ ? s.onSurface : s.onSurfaceVariant);
    if (image_) {
        // Setting a palette can cause another repaint, so it is set only when the colour differs.
        if (image_->palette().color(QPalette::WindowText) != icon) {
            QPalette palette = image_->palette();
            palette.setColor(QPalette::WindowText, icon);
            image_->setPalette(palette);
        }
        return;
    }
    const QRectF iconBox((width() - kIconSize) / 2.0, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
    paintGlyph(p, Glyph::sidebar, iconBox, icon);
}

} // namespace app

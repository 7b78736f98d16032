/*
 * Shows a completion state that its owner holds. Both the click handler and the painting read one
 * stored configuration, so a click only reports the wanted state, and the picture changes once the
 * owner passes in a new configuration. Colour choice and glyph drawing are static, so other
 * painters can draw the same tick without a widget.
 */
#include "shared/presentation/calendar/cards/event_completion_control.h"

#include "shared/presentation/common/kit/glyphs.h"

#include <QPainter>
#include <cmath>

EventCompletionControl::EventCompletionControl(Config config, QWidget *parent)
    : ui::Themed<QAbstractButton>(parent), theme_(ui::Theme::read(this))
{
    setObjectName(QStringLiteral("event-completion-control"));
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    // The button's own toggling is overridden to do nothing, so the new state is worked out from
    // the configuration, not from isChecked().
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (config_.onChanged)
            config_.onChanged(!config_.completed);
    });
    setConfig(std::move(config));
}

void EventCompletionControl::setConfig(Config config)
{
    config_ = std::move(config);
    setChecked(config_.completed);
    setEnabled(bool(config_.onChanged));
    setAccessibleName(config_.semanticLabel);
    updateGeometry();
    update();
}

void EventCompletionControl::applyTheme(const ui::ThemeData &theme)
{
    theme_ = theme;
    update();
}

QColor EventCompletionControl::glyphColor() const { return glyphColor(config_, theme_.scheme()); }

QColor EventCompletionControl::glyphColor(const Config &config, const ColorScheme &scheme)
{
    if (config.color)
        return *config.color;
    if (config.completed)
        return ui::roleColor(scheme.outline);
    // A role value of 0 counts as unset and falls back to onSurface.
    return ui::roleColor(scheme.onSurfaceVariant ? scheme.onSurfaceVariant : scheme.onSurface);
}

void EventCompletionControl::paintGlyph(QPainter &painter, const Config &config, const ColorScheme &scheme,
                                        const QRectF &box)
{
    const Glyph glyph = config.square ? (config.completed ? Glyph::squareCheck : Glyph::squareFilled)
                                      : (config.completed ? Glyph::checkCircleOutline : Glyph::circle);
    // The offset moves the icon away from the centre: in a 30 by 24 box a 20 pixel icon starts at
    // (5, 2), and an offset of (1, 0) makes that (6, 2).
    QRectF icon(0, 0, config.iconSize, config.iconSize);
    icon.moveCenter(box.center() + config.iconOffset);
    ::paintGlyph(painter, glyph, icon, glyphColor(config, scheme));
}

QSize EventCompletionControl::sizeHint() const
{
    // The height never goes below 24, so the default 20 pixel icon gives 30 by 24.
    return QSize(int(std::ceil(config_.width)), int(std::ceil(std::max(config_.iconSize, 24.0))));
}

void EventCompletionControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // The ink reaction: a circle of radius 24 while pressed, a faint one on hover.
    if (isEnabled() && (isDown() || underMouse())) {
        QColor ink = glyphColor();
        ink.setAlphaF(isDown() ? 0.16f : 0.08f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawEllipse(centre, 24, 24);
    }
    paintGlyph(painter, config_, theme_.scheme(), QRectF(rect()));
}

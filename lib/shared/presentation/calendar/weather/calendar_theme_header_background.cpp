/*
 * Paints a flat backdrop over its whole box in one colour, worked out at each paint from the
 * current config and theme.
 */
#include "shared/presentation/calendar/weather/calendar_theme_header_background.h"

#include <QPainter>

CalendarThemeHeaderBackground::CalendarThemeHeaderBackground(Config config, QWidget *parent)
    : Themed(parent), config_(std::move(config))
{
    setObjectName(QStringLiteral("calendar-theme-header-background"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CalendarThemeHeaderBackground::setConfig(Config config)
{
    config_ = std::move(config);
    update();
}

QColor CalendarThemeHeaderBackground::fill() const
{
    if (config_.baseColor)
        return *config_.baseColor;
    const ColorScheme &scheme = ui::Theme::read(this).scheme();
    // A surfaceContainerLow of zero counts as absent, so the scheme's plain surface is used
    // instead.
    return ui::roleColor(scheme.surfaceContainerLow ? scheme.surfaceContainerLow : scheme.surface);
}

void CalendarThemeHeaderBackground::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), fill());
}

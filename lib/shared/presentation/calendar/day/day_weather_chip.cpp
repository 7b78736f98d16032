/*
 * Measures and paints a small button showing a day's weather in one of two forms, picked by
 * withTemperatures: an icon over the whole widget, or a temperature range with the icon in a slot
 * at the right. The icon is a child widget; iconSlot() gives its place to resizeEvent(), which
 * moves it there, and to paintEvent(), which ends the text before it. The content is set once at
 * construction, so afterwards only hover, press and size change the picture.
 */
#include "shared/presentation/calendar/day/day_weather_chip.h"

#include "shared/app/theme.h"
#include "shared/presentation/calendar/weather/calendar_weather.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// The chip: 8 and 6 around its row, the text 8 before a 32-pixel icon slot.
constexpr int kPadX = 8, kPadY = 6, kChipGap = 8, kSlot = 32, kIconPad = 2;
constexpr int kMinHeight = 44, kMaxWidth = 184;
// The panel's icon area alone.
constexpr int kIconArea = 36;

} // namespace

DayWeatherChip::DayWeatherChip(Content content, QWidget *parent) : QAbstractButton(parent), content_(std::move(content))
{
    setObjectName(QStringLiteral("day-weather"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setToolTip(content_.weather.text);
    setAccessibleName(content_.weather.text);
    icon_ = new CalendarWeatherIcon(content_.weather, std::nullopt, ui::roleColor(content_.tint), this);
    // Mouse events over the icon go to the button itself, so a press there counts as one on the
    // chip.
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString DayWeatherChip::temperatures(const MonthWeatherDay &weather)
{
    // Going through an integer turns -0.4 into "0" rather than "-0".
    return QString::number(std::lround(weather.minCelsius)) + QStringLiteral("–") +
           QString::number(std::lround(weather.maxCelsius)) + QStringLiteral("°");
}

QSize DayWeatherChip::sizeHint() const
{
    if (!content_.withTemperatures)
        return {kIconArea, kIconArea};
    const double text = QFontMetricsF(content_.font).horizontalAdvance(shownText());
    const int width = int(std::ceil(text)) + kChipGap + kSlot + 2 * kPadX;
    const int height = std::max(kSlot, int(std::ceil(QFontMetricsF(content_.font).height()))) + 2 * kPadY;
    // A text 40 wide gives 40 + 8 + 32 + 16 = 96. Beyond 128 the sum passes 184, and the text is
    // elided when painted.
    return {std::min(width, kMaxWidth), std::max(height, kMinHeight)};
}

QRect DayWeatherChip::iconSlot() const
{
    if (!content_.withTemperatures)
        return rect().adjusted(kIconPad, kIconPad, -kIconPad, -kIconPad);
    const QRect slot(width() - kPadX - kSlot, (height() - kSlot) / 2, kSlot, kSlot);
    return slot.adjusted(kIconPad, kIconPad, -kIconPad, -kIconPad);
}

void DayWeatherChip::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    icon_->setGeometry(iconSlot());
}

void DayWeatherChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (content_.withTemperatures && (hovered_ || isDown())) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(path, ui::roleColor(content_.highlight, 0.06));
    }
    if (!content_.withTemperatures)
        return;
    // iconSlot() is already inset by kIconPad, which is taken off again to reach the slot's edge.
    // In a chip 96 wide the inset slot starts at 58, and 58 - 2 - 8 - 8 leaves the text its 40.
    const QRect text(kPadX, 0, std::max(0, iconSlot().left() - kIconPad - kChipGap - kPadX), height());
    p.setFont(content_.font);
    p.setPen(ui::roleColor(content_.textColor));
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetrics(content_.font).elidedText(shownText(), Qt::ElideRight, text.width()));
}

void DayWeatherChip::enterEvent(QEnterEvent *event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void DayWeatherChip::leaveEvent(QEvent *event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

/*
 * Works out fonts, colours and rectangles for the header of a month day from measured text;
 * nothing here paints or keeps state. There are two paths: MonthHeaderLayout for the desktop band,
 * where the size of the day number fixes the weather badge and both fix the space left for the
 * lunar text, and MonthCompactHeader, which places number, badge and lunar text in one pass. Both
 * take text sizes from the given measurer.
 */
#include "shared/presentation/calendar/month/month_day_header.h"

#include "shared/app/theme.h"
#include "shared/models/app_settings.h"
#include "shared/presentation/common/kit/pixel_font.h"
#include "shared/services/decorations/calendar_color_math.h"

#include <algorithm>
#include <cmath>

QFont monthDateFont(const AppSettings &settings) { return pixelFont(QFont(), settings.dateFontSize(), QFont::Normal); }

QFont monthLunarFont(const AppSettings &settings) { return pixelFont(QFont(), settings.dateFontSize() - 3); }

QStringList monthLunarParts(const std::optional<MonthDayInfo> &info, const AppSettings &settings)
{
    // Empty texts are dropped here because the number of parts matters later: a single part never
    // wraps, and a blank one would leave a stray separator in the joined text.
    QStringList parts;
    if (!info)
        return parts;
    if (settings.showLunar() && info->lunar && !info->lunar->isEmpty())
        parts << *info->lunar;
    if (settings.showRokuyou() && info->rokuyou && !info->rokuyou->isEmpty())
        parts << *info->rokuyou;
    return parts;
}

QColor monthDesktopLunarColor(const ColorScheme &scheme, const std::optional<CalendarDateSelectionColors> &selection)
{
    if (!selection) {
        // A zero onSurfaceVariant counts as not set, and onSurface stands in for it.
        const quint32 base = scheme.onSurfaceVariant ? scheme.onSurfaceVariant : scheme.onSurface;
        return QColor::fromRgba(calendar_colors::mix(base, scheme.outline, 0.6));
    }
    const quint32 c = calendar_colors::mix(selection->foreground, selection->background, 0.1);
    return QColor::fromRgba(calendar_colors::contrastRatio(c, selection->background) >= 4.5 ? c : selection->foreground);
}

MonthHeaderLayout MonthHeaderLayout::measure(const ui::TextMeasurer &measurer, const QSizeF &size,
                                             const CivilDate &date, const AppSettings &settings, bool withWeather)
{
    const ui::TextMetrics metrics =
        measurer.measure(QString::number(date.day), measurer.resolve(monthDateFont(settings)));
    return fromDateSize(size, QSizeF(metrics.width, metrics.height),
                        settings.dateAlignment() == QLatin1String("center"), withWeather);
}

// Example: a 100 x 24 band with a 16 x 18 number, left-aligned, with weather. The inset is 4 and
// the number covers x 4 to 20. The badge starts near 72, so the lunar text ends near 71, and it
// begins at 20 + 6 = 26.
MonthHeaderLayout MonthHeaderLayout::fromDateSize(const QSizeF &size, const QSizeF &dateSize, bool centred,
                                                  bool withWeather)
{
    const double w = size.width(), h = size.height();
    MonthHeaderLayout layout;
    layout.inset = std::min(w / 6, 4.0);
    const double left = centred ? (w - dateSize.width()) / 2 : layout.inset;
    layout.dateRect = QRectF(left, (h - dateSize.height()) / 2, dateSize.width(), dateSize.height());
    double right = w - layout.inset;
    // weatherBounds() reads inset and dateRect, so both must be set before this call. The max()
    // keeps the right limit from falling left of the number.
    if (withWeather)
        right = std::max(layout.dateRect.right(), layout.weatherBounds(size).left() - 1);
    // The gap is inset + 2 but at most half the room that is left, so it shrinks to 0 in a tight
    // cell. The min() below then gives an empty width rather than a negative one.
    const double gap = std::min(layout.inset + 2, std::max(right - layout.dateRect.right(), 0.0) / 2);
    const double metadataLeft = std::min(layout.dateRect.right() + gap, right);
    layout.metadataRect = QRectF(QPointF(metadataLeft, 2), QPointF(right, std::max(h - 2, 2.0)));
    return layout;
}

QRectF MonthHeaderLayout::weatherBounds(const QSizeF &size) const
{
    const double right = size.width() - inset;
    const double free = right - dateRect.right();
    // With room beside the number the badge leaves up to 2 free. Without room it still gets a
    // small width of at most 6 and overlaps the number: in a band 20 wide whose number ends at 18,
    // free is about -1.3 and the budget about 3.3.
    const double budget = free > 0 ? free - std::min(free / 4, 2.0) : std::min((right - inset) / 4, 6.0);
    const double h = std::min(std::max(size.height() - 4, 0.0), budget / kMonthWeatherAspect);
    return QRectF(QPointF(right - kMonthWeatherAspect * h, 2), QPointF(right, 2 + h));
}

MonthMetadataText monthMetadataForWidth(const ui::TextMeasurer &measurer, const QStringList &parts, const QFont &font,
                                        double width, std::optional<double> lineHeight)
{
    const QString text = parts.join(QLatin1Char(' '));
    if (parts.size() <= 1)
        return {text, false};
    const ui::TextMetrics metrics = measurer.measure(text, measurer.resolve(font));
    // The width is tested after the line has been shrunk to lineHeight. A text of 80 x 16 with a
    // lineHeight of 12 counts as 60 wide and stays on one line in 70; without a lineHeight it
    // would wrap.
    const double scale =
        lineHeight && metrics.height > *lineHeight && metrics.height > 0 ? *lineHeight / metrics.height : 1.0;
    if (metrics.width * scale > width)
        return {parts.join(QLatin1Char('\n')), true};
    return {text, false};
}

double monthFitScale(const ui::TextMeasurer &measurer, const QString &text, const QFont &font, const QSizeF &box,
                     int lines)
{
    double width = 0, height = 0;
    const QStringList split = text.split(QLatin1Char('\n'));
    const QFont resolved = measurer.resolve(font);
    for (const QString &line : split) {
        const ui::TextMetrics m = measurer.measure(line, resolved);
        width = std::max(width, m.width);
        height += m.height;
    }
    Q_UNUSED(lines)
    double scale = 1;
    if (width > box.width())
        scale = width > 0 ? std::max(box.width(), 0.0) / width : 1;
    // The height is tested at the scale the width already forced, so this can only lower the
    // factor. A 100 x 40 text in a 50 x 10 box first gets 0.5, is still 20 high, and ends at 10 /
    // 40 = 0.25.
    if (height * scale > box.height())
        scale = height > 0 ? std::max(box.height(), 0.0) / height : scale;
    return std::clamp(scale, 0.0, 1.0);
}

double monthWeatherBadgePadding(const QSizeF &box, double padding)
{
    const double shorter = std::min(box.width(), box.height());
    // A box 18 high with padding 4 gets (18 - 12) / 2 = 3; below 12 the padding is 0.
    return std::max(std::min(padding, (shorter - 12) / 2), 0.0);
}

MonthCompactHeader MonthCompactHeader::measure(const ui::TextMeasurer &measurer, const QSizeF &box,
                                               const CivilDate &date, const QStringList &lunarParts,
                                               bool withWeather, const AppSettings &settings, bool phone)
{
    MonthCompactHeader out;
    const double w = box.width(), h = box.height();
    const bool centred = settings.dateAlignment() == QLatin1String("center");
    const double a = centred ? 4 : std::min(w / 6, 4.0);
    // The inset a is split into b, where the inner area starts, and the rest a - b, so a
    // left-aligned number still begins at a.
    const double b = std::min(a, 3.0);
    const ui::TextMetrics number =
        measurer.measure(QString::number(date.day), measurer.resolve(monthDateFont(settings)));
    const double dateRight = centred ? (number.width + w) / 2 : a + number.width;
    const double free = std::max(w - dateRight - 2, 0.0);
    const QFont lunarFont = monthLunarFont(settings);
    const bool lunarBelow = withWeather && !lunarParts.isEmpty();
    double lunarHeight = 0;
    if (lunarBelow) {
        const ui::TextMetrics m = measurer.measure(lunarParts.join(QLatin1Char(' ')), measurer.resolve(lunarFont));
        // The strip under the badge takes at most 40 % of the box. With h = 40 and a text height
        // of 16 it gets min(16, 12) = 12.
        lunarHeight = std::min(0.4 * h, 0.75 * m.height);
    }
    const double aspect = withWeather ? kMonthWeatherAspect : 1;
    // The badge is limited by the height above the lunar strip and by the width beside the number.
    // With 25 of height and 26 of width left, the width decides: 26 / 1.1988 gives about 21.7.
    const double badgeHeight =
        std::min(std::max(h - 2 - (lunarHeight > 0 ? 1 + lunarHeight : 0), 0.0), free / aspect);

    out.markerRect = QRectF(0, 2, w, std::max(h - 4, 0.0));
    const double innerLeft = b, innerRight = w - (centred ? 0 : 1);
    const double dateHeight = std::min(number.height, out.markerRect.height());
    const double dateLeft = centred ? (w - number.width) / 2 : innerLeft + (a - b);
    const bool inline_ = !lunarParts.isEmpty() && !withWeather;
    if (withWeather) {
        out.badgeRect = QRectF(w - 1 - aspect * badgeHeight, 1, aspect * badgeHeight, badgeHeight);
        if (lunarHeight > 0) {
            out.lunar = {lunarParts.join(QLatin1Char(' ')), false};
            out.lunarRect = QRectF(w - 1 - free, h - 1 - lunarHeight, free, lunarHeight);
            out.lunarScale = monthFitScale(measurer, out.lunar.text, lunarFont, out.lunarRect->size());
        }
    }
    if (!inline_) {
        out.dateRect = QRectF(dateLeft, out.markerRect.center().y() - dateHeight / 2, number.width, dateHeight);
        return out;
    }
    // The number and, after it, the lunar text on one line (two when it wraps).
    const double avail = innerRight - innerLeft - (a - b + 1) - number.width;
    const std::optional<double> lineHeight = phone ? std::optional(0.75 * dateHeight) : std::nullopt;
    const double rowHeight = out.markerRect.height();
    double lunarWidth = 0;
    // With no room after the number, lunarRect stays unset and just the number is placed.
    if (avail > 0) {
        out.lunar = monthMetadataForWidth(measurer, lunarParts, lunarFont, avail, lineHeight);
        const double boxHeight =
            lineHeight ? std::min(rowHeight, *lineHeight * (out.lunar.wraps ? 2 : 1)) : rowHeight;
        out.lunarScale = monthFitScale(measurer, out.lunar.text, lunarFont, QSizeF(avail, boxHeight),
                                       out.lunar.wraps ? 2 : 1);
        const ui::TextMetrics m = measurer.measure(out.lunar.text.section(QLatin1Char('\n'), 0, 0),
                                                   measurer.resolve(lunarFont));
        lunarWidth = std::min(avail, m.width * out.lunarScale);
        const double lunarHeight2 = (out.lunar.wraps ? 2 : 1) * m.height * out.lunarScale;
        out.lunarRect = QRectF(0, 0, lunarWidth, std::min(lunarHeight2, rowHeight));
    }
    const double total = (a - b + 1) + number.width + lunarWidth;
    // The group is centred as a whole. With w = 60, a 16 wide number and 20 of lunar text, total
    // is 38 and x is 3 + (57 - 38) / 2 = 12.5, so the number starts at 13.5 and the lunar text at
    // 30.5.
    double x = centred ? innerLeft + (innerRight - innerLeft - total) / 2 : innerLeft;
    const double bottom = out.markerRect.center().y() + dateHeight / 2;
    out.dateRect = QRectF(x + (a - b), bottom - dateHeight, number.width, dateHeight);
    x += (a - b + 1) + number.width;
    if (out.lunarRect) {
        const double lh = out.lunarRect->height();
        // Wrapped lines centre on the number; a single line shares its bottom.
        const double top = out.lunar.wraps ? out.markerRect.center().y() - lh / 2 : bottom - lh;
        out.lunarRect = QRectF(x, top, out.lunarRect->width(), lh);
    }
    return out;
}

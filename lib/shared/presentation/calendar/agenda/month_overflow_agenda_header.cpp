/*
 * Sizes a crowded date's agenda card and paints its header row. The layout struct is filled from a
 * widget's theme and then passed by value, so the header and the card around it can work from the
 * same numbers. The header formats its four strings once, in the constructor; painting just places
 * and elides them. A theme change therefore repaints the same texts at the same layout, and a new
 * date, count or locale needs a new header.
 */
#include "shared/presentation/calendar/agenda/month_overflow_agenda_header.h"

#include "shared/app/app_scope.h"
#include "shared/presentation/calendar/cards/duo_agenda_event_cell.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/utils/icu_date_format.h"

#include <QLocale>
#include <QPainter>
#include <algorithm>

MonthOverflowAgendaLayout MonthOverflowAgendaLayout::of(QWidget *context)
{
    MonthOverflowAgendaLayout layout;
    layout.textScale = ui::Theme::of(context).textScale;
    layout.rowHeight = DuoAgendaEventCell::heightFor(context);
    return layout;
}

// Stays at 360 up to text scale 1, then grows by 64 for each further 1.0 of scale and stops at
// 440: scale 1.5 gives 96 - 64 = 32, so 392.
double MonthOverflowAgendaLayout::width() const { return 360 + std::clamp(scale(64) - 64, 0.0, 80.0); }

// At text scale 1 the sum is 27 * 1.2 + 8 = 40.4, so the floor of 44 holds; at 1.5 it is 56.6.
double MonthOverflowAgendaLayout::daySize() const { return std::max(44.0, scale(27) * 1.2 + 8); }

// The 36 is added just when some events do not fit. Five events with three rows of 68 at scale 1
// give 44 + 24 + 204 + 36 + 6 = 314; a count or row limit below zero shows no rows.
QSizeF MonthOverflowAgendaLayout::sizeFor(int count, int maxRows) const
{
    const int visible = std::max(0, std::min(count, maxRows));
    return QSizeF(width(), daySize() + 24 + rowHeight * visible + (visible < count ? 36 : 0) + 6);
}

namespace {

QColor secondaryOf(const ColorScheme &scheme)
{
    return ui::roleColor(scheme.onSurfaceVariant ? scheme.onSurfaceVariant : scheme.onSurface);
}

} // namespace

MonthOverflowAgendaHeader::MonthOverflowAgendaHeader(MonthDayInfo info, int count, MonthOverflowAgendaLayout layout,
                                                     QWidget *parent)
    : Themed(parent), info_(std::move(info)), layout_(layout)
{
    const AppStrings strings = MirvoContext::strings(parent ? parent : this);
    const QLocale locale(strings.intlLocale());
    const LocalDateTime midnight = LocalDateTime::atMidnight(info_.date);
    day_ = locale.toString(info_.date.day);
    month_ = IcuDateFormat::formatSkeleton(midnight, strings.intlLocale(), QStringLiteral("yMMMM"));
    // The weekday comes first, and empty labels are skipped so that no separator stands without a
    // text beside it.
    QStringList parts{IcuDateFormat::formatSkeleton(midnight, strings.intlLocale(), QStringLiteral("EEEE"))};
    for (const std::optional<QString> &part : {info_.holiday, info_.lunar, info_.rokuyou})
        if (part && !part->isEmpty())
            parts << *part;
    detail_ = parts.join(QStringLiteral(" · "));
    // Zero takes the plural text as well.
    const QString key = count == 1 ? QStringLiteral("ui.month.agenda.one_event") : QStringLiteral("ui.month.agenda.event_count");
    count_ = strings.t(key, {{QStringLiteral("count"), locale.toString(count)}});
    setAccessibleName(month_ + QLatin1Char(' ') + detail_);
}

QSize MonthOverflowAgendaHeader::sizeHint() const
{
    return QSize(int(std::ceil(layout_.width())), int(std::ceil(layout_.headerHeight())));
}

void MonthOverflowAgendaHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::ThemeData &theme = ui::Theme::of(this);
    const ColorScheme &scheme = theme.scheme();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double margin = 16;
    const double h = height();

    // The line is 0.7 thick and centred 0.35 above the bottom edge, so its whole thickness lies
    // inside the widget.
    p.setPen(QPen(ui::roleColor(scheme.outlineVariant, 0.58), 0.7));
    p.drawLine(QPointF(0, h - 0.35), QPointF(width(), h - 0.35));

    const double badge = layout_.daySize();
    const double badgeX = rtl ? width() - margin - badge : margin;
    const QRectF badgeRect(badgeX, (h - badge) / 2, badge, badge);
    p.setPen(Qt::NoPen);
    p.setBrush(ui::roleColor(scheme.primary, 0.10));
    p.drawRoundedRect(badgeRect, 12, 12);
    QFont dayFont = styledFont(theme, ui::TextTheme::headlineSmall, 27, QFont::DemiBold);
    p.setFont(dayFont);
    p.setPen(ui::roleColor(scheme.primary));
    p.drawText(badgeRect, Qt::AlignCenter, day_);

    const QFont countFont = styledFont(theme, ui::TextTheme::bodySmall, 12);
    const QFontMetricsF countMetrics(countFont);
    // The count may take at most a quarter of the layout's width, 90 of 360, and is elided beyond
    // that. The extra 1 keeps rounding from eliding a text that fits.
    const double countWidth = std::min(layout_.width() / 4, countMetrics.horizontalAdvance(count_) + 1);
    const double textStart = margin + badge + 12;
    // What is left between badge and count: at width 360 with a badge of 44 and a count of 40 this
    // is 360 - 72 - 8 - 40 - 16 = 224.
    const double textWidth = std::max(0.0, width() - textStart - 8 - countWidth - margin);

    const QFont monthFont = styledFont(theme, ui::TextTheme::titleMedium, 15.5, QFont::DemiBold);
    const QFont detailFont = countFont;
    // Lines 1.2 times their font's height.
    const double monthH = QFontMetricsF(monthFont).height() * 1.2;
    const double detailH = QFontMetricsF(detailFont).height() * 1.2;
    const double top = (h - monthH - 4 - detailH) / 2;
    const double textX = rtl ? width() - textStart - textWidth : textStart;
    const Qt::Alignment start = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    p.setFont(monthFont);
    p.setPen(ui::roleColor(scheme.onSurface));
    p.drawText(QRectF(textX, top, textWidth, monthH), start,
               QFontMetricsF(monthFont).elidedText(month_, Qt::ElideRight, textWidth));
    p.setFont(detailFont);
    p.setPen(secondaryOf(scheme));
    p.drawText(QRectF(textX, top + monthH + 4, textWidth, detailH), start,
               QFontMetricsF(detailFont).elidedText(detail_, Qt::ElideRight, textWidth));

    const double countX = rtl ? margin : width() - margin - countWidth;
    p.setFont(countFont);
    // Still drawn with the detail line's pen, so both share the secondary colour.
    p.drawText(QRectF(countX, 0, countWidth, h), (rtl ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter,
               countMetrics.elidedText(count_, Qt::ElideRight, countWidth));
}

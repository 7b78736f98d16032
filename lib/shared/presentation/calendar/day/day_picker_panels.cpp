/*
 * Paints the parts of the day picker: a single date cell, the month grid made of such cells, and
 * the panel for the selected date. Callers push content in through the setContent methods, and
 * painting derives its geometry from that content instead of caching it. The month panel keeps a
 * gesture region and a cell per day in parallel lists, and passes the row height back into the
 * cells when it places them. The selected-date panel lets SelectedDateLayout arrange its parts,
 * which calls back into measure() for their sizes.
 */
#include "shared/app/theme.h"
#include "shared/presentation/calendar/dates/calendar_date_gesture_region.h"
#include "shared/presentation/calendar/day/day_date_picker.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/pixel_font.h"
#include "shared/services/decorations/calendar_color_math.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

// ---- cell

DayPickerDateCell::DayPickerDateCell(QWidget *parent) : QWidget(parent) {}

void DayPickerDateCell::setContent(Content content)
{
    content_ = std::move(content);
    // Reads the label from the member, because the parameter has just been moved from.
    setAccessibleName(content_.label);
    update();
}

// Derives the cell's drawing measures from its height. A height of 40 gives a centre at 14, a
// radius of 8 and dot rows near 31.5 and 36. A height of 20 is compact, with a centre at 7, a
// radius of 5 and dot rows at 15 and 18.
DayPickerDateCell::Shape DayPickerDateCell::shape() const
{
    Shape s;
    // The month panel supplies the exact row height. The widget's own height, which is rounded to
    // pixels, is used only when none is given.
    const double h = content_.height > 0 ? content_.height : height();
    s.compact = h < 25;
    s.ring = s.compact ? 1.5 : 2;
    s.centreY = 0.35 * h;
    // Leaves room for the ring and half a pixel above the circle; the lower limit keeps a very
    // flat cell from getting a negative radius.
    s.radius = std::clamp(s.centreY - s.ring - 0.5, 0.0, 8.0);
    // A selected today gets a full ring width on both sides, so a radius of 8 with a ring of 2
    // gives 20 instead of 18.
    s.diameter = 2 * s.radius + (content_.selected && content_.today ? 2 * s.ring : s.ring);
    s.dotSize = s.compact ? 2.5 : 3;
    s.secondRowY = std::min(2.7 * h / 3, h - 2);
    // The upper row gives way when the cell is flat, so that half a pixel stays free between the
    // two rows of dots.
    s.firstRowY = std::min(2.36 * h / 3, s.secondRowY - s.dotSize - 0.5);
    s.numberPixels = s.compact ? 10 : 11;
    s.boldNumber = content_.today;
    // The order is the priority: selection beats today, and today beats the month, so today stays
    // red even in a cell outside the month.
    s.numberColor = content_.selected ? content_.selectionForeground
                    : content_.today  ? ui::tokens::todayRed
                    : content_.inMonth ? content_.onSurface
                                       : calendar_colors::withAlpha(ui::tokens::quietGrey, 128);
    return s;
}

void DayPickerDateCell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), ui::roleColor(content_.background));
    const Shape s = shape();
    const double cx = width() / 2.0;
    if (content_.selected) {
        const double r = s.diameter / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(ui::roleColor(content_.selectionBackground));
        p.drawEllipse(QPointF(cx, s.centreY), r, r);
        if (content_.today) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(ui::roleColor(ui::tokens::todayRed), s.ring));
            // Pulled in by half the pen width so that the ring's outer edge meets the disc's edge.
            // With a disc radius of 10 and a ring of 2, the stroke covers 8 to 10.
            p.drawEllipse(QPointF(cx, s.centreY), r - s.ring / 2, r - s.ring / 2);
        }
    }
    p.setFont(pixelFont(font(), s.numberPixels, s.boldNumber ? QFont::Bold : QFont::Normal));
    p.setPen(QColor::fromRgba(s.numberColor));
    p.drawText(QRectF(0, s.centreY - 10, width(), 20), Qt::AlignCenter | Qt::TextSingleLine,
               QString::number(content_.date.day));

    const double slot = s.dotSize * 1.3;
    p.setPen(Qt::NoPen);
    for (int row = 0; row < 2; ++row) {
        const int first = row * 5;
        // Five dots fit in a row and the rest go to the second: 7 dots give 5 and 2, while 3 give
        // 3 and 0. Dots beyond the tenth are not drawn.
        const int count = std::clamp(int(content_.dots.size()) - first, 0, 5);
        const double y = row == 0 ? s.firstRowY : s.secondRowY;
        // Centres the row by its own count. Two dots of size 3 use slots of 3.9 and land 1.95 to
        // either side of the middle.
        const double left = cx - count * slot / 2;
        for (int i = 0; i < count; ++i) {
            p.setBrush(ui::roleColor(calendar_colors::opaque(content_.dots[first + i])));
            p.drawEllipse(QPointF(left + slot * i + slot / 2, y), s.dotSize / 2, s.dotSize / 2);
        }
    }
}

// ---- month panel

DayPickerMonthPanel::DayPickerMonthPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("day-picker-month-panel"));
}

void DayPickerMonthPanel::setContent(QStringList weekdays, QFont weekdayFont, quint32 weekdayColor, quint32 fill,
                                     quint32 outline, std::vector<Day> days)
{
    weekdays_ = std::move(weekdays);
    weekdayFont_ = std::move(weekdayFont);
    weekdayColor_ = weekdayColor;
    fill_ = fill;
    outline_ = outline;
    // Widgets are reused, and only the difference in number is created or deleted. The cell was
    // handed to its region, so just the region is deleted and the cell's pointer dropped. Both
    // lists must shrink together.
    while (regions_.size() > days.size()) {
        delete regions_.back();
        regions_.pop_back();
        cells_.pop_back();
    }
    while (regions_.size() < days.size()) {
        auto *cell = new DayPickerDateCell;
        CalendarDateGestureRegion::Config config;
        // The size of the list is the index of the day about to be added. The date is only a
        // starting value, since configure can set up the region below.
        config.date = days[regions_.size()].content.date;
        auto *region = new CalendarDateGestureRegion(cell, config, this);
        region->show();
        regions_.push_back(region);
        cells_.push_back(cell);
    }
    // Reused and new widgets alike get the new content, so nothing of the previous month remains
    // in them.
    for (std::size_t i = 0; i < days.size(); ++i) {
        cells_[i]->setContent(days[i].content);
        if (days[i].configure)
            days[i].configure(*regions_[i]);
    }
    // Must follow the loop above: the new contents replaced the row heights stored in the cells,
    // and this writes them back.
    placeCells();
    update();
}

double DayPickerMonthPanel::rowHeight() const
{
    const int rows = rowCount();
    // A panel without days has no rows, and the check avoids dividing by zero.
    return rows > 0 ? double(kHeight - kWeekdayRow - kBottom) / rows : 0;
}

QRectF DayPickerMonthPanel::rowsRect() const
{
    // The height comes from the panel's constants, not from the widget, so stretching the widget
    // does not stretch the rows.
    return QRectF(0, kWeekdayRow, width(), kHeight - kWeekdayRow - kBottom);
}

DayPickerDateCell *DayPickerMonthPanel::cellAt(int index) const
{
    return index >= 0 && std::size_t(index) < cells_.size() ? cells_[std::size_t(index)] : nullptr;
}

DayPickerDateCell *DayPickerMonthPanel::cellOf(const CivilDate &date) const
{
    // Returns the first match, or null when the date is not on the panel.
    for (DayPickerDateCell *cell : cells_)
        if (cell->content().date == date)
            return cell;
    return nullptr;
}

void DayPickerMonthPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCells();
}

void DayPickerMonthPanel::placeCells()
{
    const int rows = rowCount();
    if (rows == 0)
        return;
    const QRectF area = rowsRect();
    const double cellWidth = area.width() / 7, cellHeight = area.height() / rows;
    for (std::size_t i = 0; i < regions_.size(); ++i) {
        const int row = int(i) / 7, column = int(i) % 7;
        const QRectF box(area.x() + column * cellWidth, area.y() + row * cellHeight, cellWidth, cellHeight);
        // Edges are rounded instead of widths, so neighbours share an edge without gaps or
        // overlaps. A width of 100 puts the edges at 0, 14, 29, 43, 57, 71, 86 and 100. The corner
        // is one less because QRect includes its bottom right pixel.
        regions_[i]->setGeometry(QRect(QPoint(int(std::lround(box.left())), int(std::lround(box.top()))),
                                       QPoint(int(std::lround(box.right())) - 1, int(std::lround(box.bottom())) - 1)));
        DayPickerDateCell::Content content = cells_[i]->content();
        // The unrounded height is stored, so rows that differ by a pixel still draw alike.
        // Unchanged cells are skipped, which saves a content update.
        if (content.height != cellHeight) {
            content.height = cellHeight;
            cells_[i]->setContent(std::move(content));
        }
    }
}

void DayPickerMonthPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 12, 12);
    p.fillPath(shape, ui::roleColor(fill_));
    p.setPen(QPen(ui::roleColor(outline_), 0.5));
    p.drawPath(shape);
    p.setFont(weekdayFont_);
    p.setPen(ui::roleColor(weekdayColor_));
    // The same seventh of the width as in placeCells(), so the labels stand above their columns.
    const double cellWidth = width() / 7.0;
    const QFontMetrics metrics(weekdayFont_);
    for (int i = 0; i < weekdays_.size(); ++i)
        p.drawText(QRectF(i * cellWidth, 6, cellWidth, 18), Qt::AlignCenter | Qt::TextSingleLine,
                   metrics.elidedText(weekdays_[i], Qt::ElideRight, int(cellWidth)));
}

// ---- selected-date panel

DaySelectedDatePanel::DaySelectedDatePanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("day-selected-date-panel"));
}

void DaySelectedDatePanel::setContent(Content content)
{
    content_ = std::move(content);
    update();
}

SelectedDateLayout DaySelectedDatePanel::layout() const
{
    // The number may take the panel's width less 16 at most, and the outer max keeps a very narrow
    // panel from giving a negative limit.
    const double numberWidth =
        std::min(QFontMetricsF(content_.numberFont).horizontalAdvance(content_.number), std::max(width() - 16.0, 0.0));
    return SelectedDateLayout{.progress = content_.progress,
                              .numberWidth = numberWidth,
                              .panelHeight = content_.panelHeight,
                              .hasLunar = !content_.lunar.isEmpty(),
                              .hasHoliday = content_.holiday.has_value(),
                              .hasWeather = content_.hasWeather};
}

// Returns the size a part wants within the given limit. The padding added here must match what
// paintEvent takes off again, or text is cut or drawn off centre.
QSizeF DaySelectedDatePanel::measure(SelectedDateLayout::Part part, QSizeF max) const
{
    using Part = SelectedDateLayout::Part;
    switch (part) {
    case Part::day: {
        const QFontMetricsF metrics(content_.numberFont);
        const QSizeF natural(metrics.horizontalAdvance(content_.number), metrics.height());
        // An empty number takes no space, and returning here avoids dividing by zero.
        if (natural.isEmpty())
            return {};
        // Shrinks in proportion and never enlarges: 60 by 40 within 30 by 40 gives a scale of 0.5
        // and a size of 30 by 20.
        const double scale = std::min({1.0, max.width() / natural.width(), max.height() / natural.height()});
        return natural * std::max(scale, 0.0);
    }
    case Part::weekday: {
        const QFontMetricsF metrics(content_.weekdayFont);
        return {std::min(std::ceil(metrics.horizontalAdvance(content_.weekday)), max.width()), metrics.height()};
    }
    case Part::lunar: {
        const QFontMetricsF metrics(content_.lunarFont);
        // The chip has 8 of padding on the left and right and 3 above and below.
        return {std::min(std::ceil(metrics.horizontalAdvance(content_.lunar)) + 16, max.width()), metrics.height() + 6};
    }
    case Part::holiday: {
        const QFontMetricsF metrics(content_.holidayFont);
        const QString text = content_.holiday.value_or(QString());
        const double width = std::min(std::ceil(metrics.horizontalAdvance(text)) + 8, max.width());
        // The text wraps to at most two lines inside 4 of padding on each side. With a line height
        // of 15, two lines make a chip 38 high.
        const QStringList lines = elidedLines(text, content_.holidayFont, int(std::floor(width - 8)), 2);
        return {width, metrics.height() * std::max<qsizetype>(1, lines.size()) + 8};
    }
    }
    return {};
}

QHash<SelectedDateLayout::Part, QRectF> DaySelectedDatePanel::partRects() const
{
    // Computed anew on each call from the current size and content, so there is no stored result
    // to invalidate.
    return layout().perform(QSizeF(size()), [this](SelectedDateLayout::Part part, QSizeF max) { return measure(part, max); });
}

QRect DaySelectedDatePanel::weatherRect() const
{
    return content_.hasWeather ? QRect(width() - 6 - 36, 6, 36, 36) : QRect();
}

void DaySelectedDatePanel::paintEvent(QPaintEvent *)
{
    using Part = SelectedDateLayout::Part;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double t = content_.progress;
    // As progress goes from 0 to 1, the corners go from 12 to square and the outline thins out;
    // halfway the radius is 6.
    const double radius = 12 * (1 - t);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    p.fillPath(shape, ui::roleColor(content_.fill));
    // At full progress the pen width would be 0, which Qt draws as a one-pixel line instead of
    // nothing.
    if (t < 1) {
        p.setPen(QPen(ui::roleColor(content_.outline), 0.1 * (1 - t)));
        p.drawPath(shape);
    }
    const auto rects = partRects();

    // The number, scaled down to its box.
    const QRectF number = rects.value(Part::day);
    const QFontMetricsF numberMetrics(content_.numberFont);
    const double natural = numberMetrics.horizontalAdvance(content_.number);
    if (natural > 0 && !number.isEmpty()) {
        p.save();
        // The painter is scaled and not the font, so the text is laid out at its natural width and
        // shrinks to the box. Moving the origin first makes the box's corner the fixed point of
        // the scaling.
        const double scale = number.width() / natural;
        p.translate(number.topLeft());
        p.scale(scale, scale);
        p.setFont(content_.numberFont);
        p.setPen(ui::roleColor(content_.numberColor));
        p.drawText(QRectF(0, 0, natural, numberMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, content_.number);
        p.restore();
    }

    const QRectF weekday = rects.value(Part::weekday);
    p.setFont(content_.weekdayFont);
    p.setPen(ui::roleColor(content_.secondary));
    p.drawText(weekday, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetrics(content_.weekdayFont).elidedText(content_.weekday, Qt::ElideRight, int(std::ceil(weekday.width()))));

    if (rects.contains(Part::lunar)) {
        const QRectF chip = rects.value(Part::lunar);
        QPainterPath path;
        path.addRoundedRect(chip, 10, 10);
        p.fillPath(path, ui::roleColor(content_.chipFill));
        p.save();
        // The lunar text is not elided, so a chip that was limited in width cuts it at the
        // padding.
        p.setClipRect(chip.adjusted(8, 0, -8, 0));
        p.setFont(content_.lunarFont);
        p.setPen(ui::roleColor(content_.secondary));
        p.drawText(chip.adjusted(8, 3, -8, -3), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, content_.lunar);
        p.restore();
    }

    if (rects.contains(Part::holiday)) {
        const QRectF chip = rects.value(Part::holiday);
        QPainterPath path;
        path.addRoundedRect(chip, 10, 10);
        p.fillPath(path, ui::roleColor(content_.holidayChip.fill));
        p.setFont(content_.holidayFont);
        p.setPen(ui::roleColor(content_.holidayChip.text));
        const QStringList lines =
            elidedLines(content_.holiday.value_or(QString()), content_.holidayFont, int(std::floor(chip.width() - 8)), 2);
        const double line = QFontMetricsF(content_.holidayFont).height();
        // With a line height of 15, the lines start 4 and 19 below the top of the chip.
        for (int i = 0; i < lines.size(); ++i)
            p.drawText(QRectF(chip.x() + 4, chip.y() + 4 + i * line, chip.width() - 8, line), Qt::AlignCenter, lines[i]);
    }
}

/*
 * Splits the width of a month grid into an optional week-number column and seven day columns, and
 * draws what rests on that split: the week-number column, the grid lines of one week and the row
 * of weekday names. The edges computed once in MonthWeekColumns serve column lookup, line drawing
 * and label placement, so these agree. The header stores its settings, locale and style and is
 * marked for rebuilding when they change; rebuild() then makes the labels anew, while a resize
 * only moves them.
 */
#include "shared/presentation/calendar/month/month_week_columns.h"

#include "shared/app/theme.h"
#include "shared/models/app_settings.h"
#include "shared/presentation/calendar/month/sync_weekday_header.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/pixel_font.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/icu_date_format.h"

#include <QPainter>
#include <QResizeEvent>
#include <cmath>

MonthWeekColumns::MonthWeekColumns(const AppSettings &settings, double width)
{
    // An eighth of the width, but at most 24: a width of 700 gives 24 and leaves 676 for the days,
    // a width of 160 gives 20 and leaves 140.
    weekNumberWidth = settings.showWeekNumbers() ? std::min(width / 8, 24.0) : 0;
    widths = monthWeekdayWidths(settings, width - weekNumberWidth);
    edges.reserve(8);
    // Running sums, so a column's right edge is exactly the next one's left edge: 24 followed by
    // widths of 100 gives 24, 124, 224 and so on.
    edges << weekNumberWidth;
    for (double w : widths)
        edges << edges.last() + w;
}

std::optional<int> MonthWeekColumns::columnAt(double x) const
{
    if (!std::isfinite(x))
        return std::nullopt;
    // A shared edge belongs to the column on its right: with edges 24, 124, 224, x = 124 is column
    // 1 and x = 10 is none. A default-built value has no edges and finds nothing.
    for (int i = 0; i + 1 < edges.size(); ++i)
        if (edges[i] <= x && x < edges[i + 1])
            return i;
    return std::nullopt;
}

QString monthDateKey(const CivilDate &date) { return date.toString(); }

int monthWeekNumber(const CivilDate &date) { return CalendarDates::isoWeek(date); }

void paintMonthWeekNumberColumn(QPainter &painter, const QRectF &rect, const ColorScheme &scheme)
{
    painter.fillRect(rect, ui::roleColor(scheme.onSurface, 0.035));
    painter.setPen(QPen(ui::roleColor(scheme.outlineVariant), 0.5));
    // Pulled in by half the pen's width, so the whole stroke lies inside rect.
    painter.drawLine(QPointF(rect.right() - 0.25, rect.top()), QPointF(rect.right() - 0.25, rect.bottom()));
}

void MonthWeekGridPainter::paint(QPainter &painter, const QSizeF &size) const
{
    painter.save();
    painter.setPen(QPen(color, 0.5));
    if (horizontalLines) {
        painter.drawLine(QPointF(0, 0), QPointF(size.width(), 0));
        painter.drawLine(QPointF(0, size.height() - 0.25), QPointF(size.width(), size.height() - 0.25));
    }
    // Only the six inner edges: edges[0] borders the week-number column and edges[7] is the outer
    // right side. The size test covers a painter without edges.
    if (verticalLines)
        for (int i = 1; i <= 6 && i < edges.size(); ++i)
            painter.drawLine(QPointF(edges[i], 0), QPointF(edges[i], size.height()));
    painter.restore();
}

bool MonthWeekGridPainter::shouldRepaint(const MonthWeekGridPainter &old) const
{
    return old.horizontalLines != horizontalLines || old.verticalLines != verticalLines || old.color != color ||
           old.edges != edges;
}

struct MonthWeekdayHeader::Data {
    AppSettings settings;
    QString locale;
    // Members left unset fall back in rebuild() and buildRow() to the on-surface colour and size
    // 12.
    LabelStyle style;
    SyncActivityIndicator *indicator = nullptr;
};

MonthWeekdayHeader::MonthWeekdayHeader(const AppSettings &settings, QString locale, QWidget *parent)
    : ui::View(parent), d_(std::make_unique<Data>(Data{settings, std::move(locale), {}, nullptr}))
{
    setObjectName(QStringLiteral("month-weekday-header"));
    setFixedHeight(height);
    markNeedsRebuild();
}

MonthWeekdayHeader::~MonthWeekdayHeader() = default;

void MonthWeekdayHeader::setSettings(const AppSettings &settings)
{
    d_->settings = settings;
    markNeedsRebuild();
}

void MonthWeekdayHeader::setLocale(const QString &locale)
{
    d_->locale = locale;
    markNeedsRebuild();
}

void MonthWeekdayHeader::setLabelStyle(LabelStyle style)
{
    d_->style = style;
    markNeedsRebuild();
}

void MonthWeekdayHeader::setSyncIndicator(SyncActivityIndicator *indicator)
{
    if (indicator == d_->indicator)
        return;
    d_->indicator = indicator;
    // The synced header keeps its animations and moves its listener.
    if (sync_ && indicator) {
        sync_->setIndicator(indicator);
        return;
    }
    // Gaining or losing the indicator changes which kind of row stands, so the row must be made
    // again.
    markNeedsRebuild();
}

QSize MonthWeekdayHeader::sizeHint() const { return QSize(320, height); }

QStringList MonthWeekdayHeader::labels() const
{
    QStringList out;
    const int first = int(d_->settings.firstWeekday());
    for (int i = 0; i < 7; ++i) {
        // With first = 7 (Sunday) this yields 6, 0, 1 and so on to 5.
        const int weekday = (first + i - 1) % 7; // 0 Monday
        // 2024-01-01 was a Monday.
        out << IcuDateFormat::formatPattern(LocalDateTime::atMidnight(CivilDate{2024, 1, 1 + weekday}), d_->locale,
                                            QStringLiteral("E"));
    }
    return out;
}

QWidget *MonthWeekdayHeader::buildRow(const std::function<QWidget *(int, QWidget *)> &decorate)
{
    auto *row = new QWidget;
    const ColorScheme &scheme = ui::Theme::of(this).scheme();
    const QColor color = d_->style.color.value_or(ui::roleColor(scheme.onSurface));
    const QStringList names = labels();
    const int first = int(d_->settings.firstWeekday());
    labels_.clear();
    for (int i = 0; i < 7; ++i) {
        auto *label = new PlainLabel(names[i]);
        label->setObjectName(QStringLiteral("month-weekday-%1").arg((first + i - 1) % 7 + 1));
        label->setAlignment(Qt::AlignCenter);
        label->setFont(pixelFont(label->font(), d_->style.fontSize.value_or(12), QFont::Medium));
        ui::setTextColor(label, color);
        // decorate may wrap the label. labels_ keeps whatever it returns, because placeLabels()
        // must move the outermost widget.
        QWidget *placed = decorate ? decorate(i, label) : label;
        placed->setParent(row);
        labels_ << placed;
    }
    return row;
}

void MonthWeekdayHeader::rebuild()
{
    columns_ = MonthWeekColumns(d_->settings, width());
    // The row goes before the sync header: a deleted QWidget leaves its parent, so deleting sync_
    // cannot delete the row a second time.
    delete row_;
    row_ = nullptr;
    delete sync_;
    sync_ = nullptr;
    labels_.clear();
    if (d_->indicator) {
        QList<double> centres;
        for (int i = 0; i < 7; ++i)
            centres << (columns_.edges[i] + columns_.edges[i + 1]) / 2;
        const ColorScheme &scheme = ui::Theme::of(this).scheme();
        sync_ = new SyncWeekdayHeader(
            d_->indicator, centres, d_->style.color.value_or(ui::roleColor(scheme.onSurface)),
            d_->style.fontSize.value_or(12),
            [this](const SyncWeekdayHeader::Decorate &decorate) {
                return row_ = buildRow([&decorate](int i, QWidget *label) { return decorate(i, label); });
            },
            this);
        sync_->setGeometry(rect());
        sync_->show();
    } else {
        row_ = buildRow({});
        row_->setParent(this);
        row_->setGeometry(rect());
        row_->show();
    }
    if (columns_.weekNumberWidth > 0 && !heading_) {
        heading_ = new QWidget(this);
        heading_->setObjectName(QStringLiteral("month-week-number-heading"));
        heading_->setAttribute(Qt::WA_TransparentForMouseEvents);
        heading_->show();
    } else if (columns_.weekNumberWidth <= 0 && heading_) {
        delete heading_;
        heading_ = nullptr;
    }
    placeLabels();
    update();
}

void MonthWeekdayHeader::placeLabels()
{
    if (heading_)
        heading_->setGeometry(0, 0, int(std::lround(columns_.weekNumberWidth)), height);
    // Rounds the edges, not the widths, so neighbours meet without gap or overlap: edges 24, 120.6
    // and 217.1 become 24, 121 and 217, giving widths 97 and 96.
    for (int i = 0; i < labels_.size() && i + 1 < columns_.edges.size(); ++i) {
        const int left = int(std::lround(columns_.edges[i]));
        const int right = int(std::lround(columns_.edges[i + 1]));
        labels_[i]->setGeometry(left, 0, right - left, height);
    }
}

void MonthWeekdayHeader::resizeEvent(QResizeEvent *event)
{
    ui::View::resizeEvent(event);
    const MonthWeekColumns columns(d_->settings, width());
    // A height-only resize leaves the columns equal, and the labels then stay where they are.
    if (columns != columns_) {
        columns_ = columns;
        if (sync_) {
            QList<double> centres;
            for (int i = 0; i < 7; ++i)
                centres << (columns_.edges[i] + columns_.edges[i + 1]) / 2;
            sync_->setCentres(centres);
        }
        placeLabels();
    }
    if (sync_)
        sync_->setGeometry(rect());
    if (row_ && !sync_)
        row_->setGeometry(rect());
}

void MonthWeekdayHeader::paintEvent(QPaintEvent *)
{
    if (columns_.weekNumberWidth <= 0)
        return;
    QPainter painter(this);
    paintMonthWeekNumberColumn(painter, QRectF(0, 0, columns_.weekNumberWidth, height),
                               ui::Theme::read(this).scheme());
}

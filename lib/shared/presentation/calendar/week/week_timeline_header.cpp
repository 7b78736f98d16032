/*
 * Builds two header rows of a week timeline out of child widgets: date cells with a number and
 * optional weekday, label and weather button, and all-day cells with event chips and a "+n" pill.
 * Each row takes a whole Config through setConfig, which adds, reuses or deletes children to
 * match, fills them and then calls place(). A resize runs place() again on the stored config, so
 * config_ must stay in step with the child lists. Both rows cut their columns from config_.edges,
 * with column i running from edge i to edge i + 1. Texts live in labels, while the date cells
 * paint their own fill and frame.
 */
#include "shared/presentation/calendar/week/week_timeline_header.h"

#include "shared/presentation/calendar/weather/calendar_weather.h"
#include "shared/presentation/calendar/week/week_timeline_layout.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/pixel_font.h"
#include "shared/services/layout/month_calendar_layout.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

QColor headerRole(quint32 argb, double opacity = 1) { return ui::roleColor(argb, opacity); }

// The largest size up to `size` whose line fits `height`.
QFont fittedHeaderFont(const ui::ThemeData &theme, double size, QFont::Weight weight, double height)
{
    QFont font = styledFont(theme, ui::TextTheme::Style::titleMedium, size, weight);
    const double line = QFontMetricsF(font).height();
    // Line height is taken as proportional to pixel size: a 20 px font with a 25 px line in a
    // height of 15 becomes floor(20 * 15 / 25) = 12 px. A height of zero or less leaves the font
    // alone, since scaling by it would give no usable size.
    if (line > height && height > 0 && font.pixelSize() > 1)
        font = pixelFont(font, std::floor(font.pixelSize() * height / line));
    return font;
}

// A "+n" pill over the fourth all-day row; presses go through it to the cell.
class AllDayMorePill : public QWidget {
public:
    explicit AllDayMorePill(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

    void set(const QString &text, double fontSize)
    {
        // An unchanged pill skips both the repaint and the accessible name update, so set() can be
        // called on each config.
        if (text == text_ && fontSize == fontSize_)
            return;
        text_ = text;
        fontSize_ = fontSize;
        setAccessibleName(text);
        update();
    }
    const QString &text() const { return text_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The theme is read on each paint and nothing from it is stored, so a repaint is enough to
        // pick up new colours.
        const ui::ThemeData &theme = ui::Theme::read(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(headerRole(theme.scheme().surfaceContainerHighest, 0.3));
        p.drawRoundedRect(QRectF(rect()), 4, 4);
        p.setFont(styledFont(theme, ui::TextTheme::Style::labelMedium, fontSize_, QFont::Medium));
        p.setPen(headerRole(theme.scheme().onSurface));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text_);
    }

private:
    QString text_;
    double fontSize_ = 12;
};

} // namespace

// ---- the date cell

WeekTimelineDateCell::WeekTimelineDateCell(QWidget *parent) : QWidget(parent)
{
    // The number label exists for the whole life of the cell, so it is used without a null check.
    // The weekday, label and weather children come and go in setConfig and are null while not
    // needed.
    number_ = new ElidedLabel(QString(), 1, this);
    number_->setAlignment(Qt::AlignCenter);
    number_->setShrinkToFit(true);
    // Presses on the text fall through to the cell, as they do for the other labels here.
    number_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QRectF WeekTimelineDateCell::box() const
{
    // The margin is vertical only: off the desktop, a cell 60 high has its box from 4 to 56 at
    // full width.
    const double margin = config_.desktop ? 0 : 4;
    return QRectF(rect()).adjusted(0, margin, 0, -margin);
}

QColor WeekTimelineDateCell::textColor() const
{
    const ColorScheme &scheme = ui::Theme::read(this).scheme();
    // Selection wins over today, because the text must be readable on the selection background. A
    // day that is both still shows red through the frame drawn in paintEvent.
    if (config_.day.selected)
        return QColor::fromRgba(config_.selection.foreground);
    if (config_.day.today)
        return QColor::fromRgba(week_timeline::kTodayRed);
    return headerRole(scheme.onSurface);
}

std::optional<QColor> WeekTimelineDateCell::fill() const
{
    if (config_.day.empty)
        return std::nullopt;
    if (config_.day.selected)
        return QColor::fromRgba(config_.selection.background);
    return config_.day.background;
}

void WeekTimelineDateCell::setConfig(Config config)
{
    // What the box itself draws (the texts are labels that repaint themselves).
    const auto look = [](const Config &c) {
        return std::tuple(c.day.empty, c.day.selected, c.day.today, c.day.background, c.desktop, c.selection.background,
                          c.selection.foreground);
    };
    // The comparison has to come before the move, which overwrites the old config.
    const bool restyled = look(config) != look(config_);
    config_ = std::move(config);
    const WeekTimelineHeaderDay &day = config_.day;
    const QString date = day.date.toString();
    setObjectName(QStringLiteral("week-timeline-date-") + date);
    number_->setObjectName(QStringLiteral("week-timeline-day-number-") + date);
    const bool weekday = config_.desktop && !day.empty;
    if (weekday && !weekday_) {
        weekday_ = new ElidedLabel(QString(), 1, this);
        weekday_->setAttribute(Qt::WA_TransparentForMouseEvents);
        weekday_->show();
    } else if (!weekday && weekday_) {
        // The pointer is cleared along with the delete, because style(), place() and the next
        // setConfig() use null to mean that the child is absent.
        delete std::exchange(weekday_, nullptr);
    }
    if (weekday_) {
        weekday_->setObjectName(QStringLiteral("macos-week-weekday-") + date);
        weekday_->setText(day.weekday);
    }
    const bool label = !day.empty && !day.label.isEmpty();
    if (label && !metadata_) {
        metadata_ = new ElidedLabel(QString(), 1, this);
        metadata_->setAlignment(Qt::AlignCenter);
        metadata_->setAttribute(Qt::WA_TransparentForMouseEvents);
        metadata_->show();
    } else if (!label && metadata_) {
        delete std::exchange(metadata_, nullptr);
    }
    if (metadata_) {
        metadata_->setObjectName(QStringLiteral("week-timeline-metadata-") + date);
        metadata_->setText(day.label);
    }
    const bool weather = !day.empty && day.weather;
    if (weather && !weather_) {
        weather_ = new CalendarWeatherButton(*day.weather, fill(), {}, this);
        weather_->show();
    } else if (!weather && weather_) {
        delete std::exchange(weather_, nullptr);
    }
    if (weather_) {
        weather_->setObjectName(QStringLiteral("week-timeline-weather-") + date);
        // Weather and tint are set again even on a new button, so that a reused one also follows
        // the new day and selection.
        weather_->setWeather(*day.weather);
        weather_->setTint(fill());
        // The callback and date are copied into the lambda, so a tap uses the values of the config
        // that set it and does not reach into the cell.
        const auto show = config_.onShowWeather;
        const CivilDate when = day.date;
        weather_->setOnTap([show, when] {
            if (show)
                show(when);
        });
    }
    number_->setText(day.empty ? QString() : day.number);
    // style() must run before place(), which measures the weekday font that style() has just set.
    // The number's font is set in place() instead, as it depends on the height left over.
    style();
    place();
    if (restyled)
        update();
}

void WeekTimelineDateCell::style()
{
    const ui::ThemeData &theme = ui::Theme::read(this);
    const WeekTimelineHeaderDay &day = config_.day;
    const QColor text = textColor();
    const QColor secondary = headerRole(theme.scheme().onSurfaceVariant);
    const bool marked = day.selected || day.today;
    if (weekday_) {
        weekday_->setTextFont(styledFont(theme, ui::TextTheme::Style::labelSmall, 11, QFont::Medium));
        weekday_->setColor(marked ? text : secondary);
    }
    if (metadata_) {
        metadata_->setTextFont(styledFont(theme, ui::TextTheme::Style::labelSmall,
                                          std::max(8.0, config_.dateFontSize - 4)));
        metadata_->setColor(marked ? text : day.holiday ? QColor::fromRgba(week_timeline::kTodayRed) : secondary);
    }
    number_->setColor(text);
}

// Stacks the weekday line, the number and the label from top to bottom. On a desktop cell 80 high
// with a weekday line of 14, that line spans 5 to 19 and the rest starts at 23 with height 57.
// With a label, number and label get 28.5 each; without one, the number takes all 57.
void WeekTimelineDateCell::place()
{
    const QRectF b = box();
    const ui::ThemeData &theme = ui::Theme::read(this);
    double top = b.top();
    if (weekday_) {
        // With a weather button the text stops 24 short of the right edge. The desktop icon begins
        // 22 short of it (18 wide plus 4 of margin), which leaves a gap of 2.
        const double right = weather_ ? 24 : 4;
        const double line = std::ceil(QFontMetricsF(weekday_->drawnFont()).height());
        const QRectF line1(b.left() + 4, b.top() + 5, std::max(0.0, b.width() - 4 - right), line);
        weekday_->setGeometry(line1.toRect());
        top = line1.bottom();
    }
    const QRectF area(b.left(), top + 4, b.width(), std::max(0.0, b.bottom() - top - 4));
    const double share = metadata_ ? area.height() / 2 : area.height();
    const bool today = config_.day.today;
    const QRectF numberBox(area.left(), area.top(), area.width(), share);
    // The enlargement for today is applied before fitting, so a low cell can still shrink it
    // again.
    number_->setTextFont(fittedHeaderFont(theme, config_.dateFontSize + (today ? 2 : 0),
                                          today ? QFont::Bold : QFont::Normal, share));
    number_->setGeometry(numberBox.toRect());
    if (metadata_)
        metadata_->setGeometry(QRectF(area.left() + 2, area.top() + share, std::max(0.0, area.width() - 4), share).toRect());
    if (weather_) {
        const QRectF icon = config_.desktop ? QRectF(b.right() - 4 - 18, b.top() + 3, 18, 18)
                                            : QRectF(b.right() + 2 - 22, b.top() - 2, 22, 22);
        weather_->setGeometry(icon.toRect());
        // Labels created after the button would otherwise stack above it.
        weather_->raise();
    }
}

void WeekTimelineDateCell::resizeEvent(QResizeEvent *) { place(); }

bool WeekTimelineDateCell::event(QEvent *event)
{
    // New fonts can change line heights, so the children are placed again after restyling, and the
    // box is repainted for its colours.
    if (ui::Theme::isRestyleEvent(event)) {
        style();
        place();
        update();
    }
    return QWidget::event(event);
}

void WeekTimelineDateCell::paintEvent(QPaintEvent *)
{
    if (config_.day.empty)
        return;
    const ColorScheme &scheme = ui::Theme::read(this).scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF b = box();
    const double radius = config_.desktop ? 0 : 8;
    if (const std::optional<QColor> colour = fill()) {
        p.setPen(Qt::NoPen);
        p.setBrush(*colour);
        p.drawRoundedRect(b, radius, radius);
    }
    // Without this the frame below would fill the box again with the brush left from the
    // background.
    p.setBrush(Qt::NoBrush);
    if (config_.day.selected && config_.day.today) {
        p.setPen(QPen(QColor::fromRgba(week_timeline::kTodayRed), 2));
        // The inset is half the pen width, which keeps the whole stroke inside the box; the thin
        // desktop frame does the same with 0.25 for a pen of 0.5.
        p.drawRoundedRect(b.adjusted(1, 1, -1, -1), radius, radius);
    } else if (config_.desktop) {
        p.setPen(QPen(headerRole(scheme.outlineVariant, 0.35), 0.5));
        p.drawRoundedRect(b.adjusted(0.25, 0.25, -0.25, -0.25), radius, radius);
    }
}

// ---- the header row

WeekTimelineHeaders::WeekTimelineHeaders(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("week-timeline-headers"));
}

void WeekTimelineHeaders::setConfig(Config config)
{
    config_ = std::move(config);
    const ui::ThemeData &theme = ui::Theme::read(this);
    if (config_.weekNumber && !weekNumber_) {
        weekNumber_ = new ElidedLabel(QString(), 1, this);
        weekNumber_->setObjectName(QStringLiteral("week-timeline-week-number"));
        weekNumber_->setAlignment(Qt::AlignCenter);
        weekNumber_->setAttribute(Qt::WA_TransparentForMouseEvents);
        weekNumber_->show();
    } else if (!config_.weekNumber && weekNumber_) {
        delete std::exchange(weekNumber_, nullptr);
    }
    if (weekNumber_) {
        weekNumber_->setText(QString::number(*config_.weekNumber));
        weekNumber_->setTextFont(styledFont(theme, ui::TextTheme::Style::labelSmall, 11, QFont::Bold));
        weekNumber_->setColor(ui::roleColor(theme.scheme().onSurfaceVariant));
    }
    // Cells are matched to days by position, not by date. Moving to another week with as many days
    // keeps the widgets and only gives them new configs.
    while (cells_.size() > int(config_.days.size()))
        delete cells_.takeLast();
    while (cells_.size() < int(config_.days.size())) {
        auto *cell = new WeekTimelineDateCell(this);
        cell->show();
        cells_ << cell;
    }
    for (int i = 0; i < cells_.size(); ++i)
        cells_[i]->setConfig({config_.days[size_t(i)], config_.desktop, config_.dateFontSize, config_.selection,
                              config_.onShowWeather});
    place();
}

void WeekTimelineHeaders::place()
{
    // Seven columns need eight edges. With fewer, the children keep the geometry they had.
    if (config_.edges.size() < 8)
        return;
    const int h = height();
    if (weekNumber_)
        weekNumber_->setGeometry(QRectF(0, 0, config_.edges.first(), h).toRect());
    for (int i = 0; i < cells_.size() && i + 1 < config_.edges.size(); ++i) {
        // Edges are rounded rather than widths, so neighbours share a border with no gap or
        // overlap: edges 40, 100.4 and 160.8 give cells 40 to 100 and 100 to 161.
        const int left = int(std::round(config_.edges[i]));
        const int right = int(std::round(config_.edges[i + 1]));
        cells_[i]->setGeometry(left, 0, right - left, h);
    }
}

void WeekTimelineHeaders::resizeEvent(QResizeEvent *) { place(); }

// ---- the all-day row

WeekTimelineAllDay::WeekTimelineAllDay(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("week-timeline-all-day"));
}

QWidget *WeekTimelineAllDay::pill(int index) const
{
    QWidget *p = index >= 0 && index < pills_.size() ? pills_[index] : nullptr;
    // isHidden() reports an explicit hide, so a pill that is due still counts while its parent
    // window is not on screen.
    return p && !p->isHidden() ? p : nullptr;
}

void WeekTimelineAllDay::setConfig(Config config)
{
    config_ = std::move(config);
    const int days = int(config_.days.size());
    while (cells_.size() > days) {
        // The pill is a child of the cell and is destroyed with it, so only its list entry is
        // dropped. cells_ and pills_ must keep the same length and order.
        delete cells_.takeLast();
        pills_.removeLast();
    }
    while (cells_.size() < days) {
        auto *cell = new QWidget(this);
        cell->show();
        auto *pill = new AllDayMorePill(cell);
        pill->hide();
        cells_ << cell;
        pills_ << pill;
    }
    // Chips still in use move from chips_ to this map, so whatever stays in chips_ after the loop
    // is stale.
    QHash<QString, Chip> kept;
    for (int d = 0; d < days; ++d) {
        const Day &day = config_.days[size_t(d)];
        QWidget *cell = cells_[d];
        cell->setObjectName(QStringLiteral("week-timeline-all-day-cell-") + day.date.toString());
        const int shown = std::min<int>(int(day.events.size()), week_timeline::kAllDayChips);
        for (int i = 0; i < shown; ++i) {
            const CalendarEvent &event = day.events[size_t(i)];
            // The key joins day, event and row, so a card is reused only in the same place; an
            // event that moves from row 0 to row 1 gets a new card. place() builds the same key
            // and must change with it.
            const QString key = day.date.toString() + QLatin1Char('|') + MonthCalendarLayout::eventKey(event) +
                                QLatin1Char('|') + QString::number(i);
            Chip chip = chips_.take(key);
            // A card is kept while the record identity is unchanged, so the chip builder runs only
            // for new or changed records. Without a builder a plain widget stands in, so that the
            // later steps always have a card.
            if (!chip.card || chip.record != event.recordIdentity()) {
                if (chip.card)
                    chip.card->deleteLater();
                chip.card = config_.chip ? config_.chip(event, day.date, cell) : new QWidget(cell);
                chip.record = event.recordIdentity();
                chip.card->show();
            }
            const bool faint = config_.faded && config_.faded(event, day.date);
            chip.card->setAttribute(Qt::WA_TransparentForMouseEvents, faint);
            // The effect is touched only when the faint state flips. Passing null removes the
            // current effect, and the widget deletes the old one itself.
            if (faint != bool(chip.card->graphicsEffect())) {
                QGraphicsOpacityEffect *effect = nullptr;
                if (faint) {
                    effect = new QGraphicsOpacityEffect(chip.card);
                    effect->setOpacity(0.35);
                }
                chip.card->setGraphicsEffect(effect);
            }
            kept.insert(key, chip);
        }
        auto *pill = static_cast<AllDayMorePill *>(pills_[d]);
        pill->setObjectName(QStringLiteral("week-timeline-all-day-more-") + day.date.toString());
        // The pill counts only the events without a chip: if the limit were 3, five events would
        // give "+2". At or below the limit it is hidden.
        const int more = int(day.events.size()) - week_timeline::kAllDayChips;
        pill->setVisible(more > 0);
        if (more > 0) {
            pill->set(QStringLiteral("+") + QString::number(more), config_.eventFontSize);
            pill->raise();
        }
    }
    for (Chip &stale : chips_)
        if (stale.card) {
            // deleteLater() waits for the event loop, so the card is hidden now to keep it from
            // showing beside its replacement. The delay also lets a card survive a setConfig()
            // started from its own handler.
            stale.card->hide();
            stale.card->deleteLater();
        }
    // The new map must be in place before place() runs, as it looks the cards up there.
    chips_ = std::move(kept);
    place();
    update();
}

void WeekTimelineAllDay::place()
{
    if (config_.edges.size() < 8)
        return;
    const int h = height();
    for (int d = 0; d < cells_.size() && d + 1 < config_.edges.size(); ++d) {
        const int left = int(std::round(config_.edges[d]));
        const int right = int(std::round(config_.edges[d + 1]));
        cells_[d]->setGeometry(left, 0, right - left, h);
        const Day &day = config_.days[size_t(d)];
        const int shown = std::min<int>(int(day.events.size()), week_timeline::kAllDayChips);
        for (int i = 0; i < shown; ++i) {
            const QString key = day.date.toString() + QLatin1Char('|') +
                                MonthCalendarLayout::eventKey(day.events[size_t(i)]) + QLatin1Char('|') +
                                QString::number(i);
            if (const Chip chip = chips_.value(key); chip.card)
                chip.card->setGeometry(week_timeline::allDayChipRect(right - left, i).toRect());
        }
        // Chip rows count from zero, so this index is the row just after the last possible chip.
        pills_[d]->setGeometry(week_timeline::allDayChipRect(right - left, week_timeline::kAllDayChips).toRect());
    }
}

void WeekTimelineAllDay::resizeEvent(QResizeEvent *) { place(); }

void WeekTimelineAllDay::paintEvent(QPaintEvent *)
{
    // The caption is desktop only, and the check for empty edges protects the call to first()
    // below.
    if (!config_.desktop || config_.edges.isEmpty())
        return;
    const ui::ThemeData &theme = ui::Theme::read(this);
    QPainter p(this);
    ElidedText text;
    text.text = config_.allDayText;
    text.font = styledFont(theme, ui::TextTheme::Style::labelSmall, 10);
    text.color = ui::roleColor(theme.scheme().onSurfaceVariant);
    text.maxLines = 2;
    text.alignment = Qt::AlignCenter;
    // The caption sits left of the first column with 3 spare on each side: a first edge of 50
    // gives a width of 44. Below 6 the width is held at zero.
    paintElidedText(p, QRectF(3, 0, std::max(0.0, config_.edges.first() - 6), height()).toRect(), text);
}

/*
 * Draws and lays out the week header: a title button between two chevron step buttons, plus the
 * text for a week's date range. Everything shown comes in through the header's setConfig, which
 * passes texts, tooltips and enabled states to the three buttons and then places them. Clicks go
 * the other way, to the callbacks held in the current configuration. The title's height follows
 * from its fonts and from whether the week number is shown, and the header's own size hint and
 * placement build on that height.
 */
#include "shared/presentation/calendar/week/week_calendar_header.h"

#include "shared/presentation/common/kit/elided_label.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/icu_date_format.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

// One skeleton serves both ends, so a week from 29 December 2025 to 4 January 2026 names the year
// twice, while 5 to 11 January 2026 names none.
QString week_header::rangeText(const CivilDate &first, const CivilDate &last, const QString &locale)
{
    const QString skeleton = first.year == last.year ? QStringLiteral("MMMd") : QStringLiteral("yMMMd");
    return IcuDateFormat::formatSkeleton(LocalDateTime::atMidnight(first), locale, skeleton) + QStringLiteral(" – ") +
           IcuDateFormat::formatSkeleton(LocalDateTime::atMidnight(last), locale, skeleton);
}

// ---- step buttons

WeekHeaderStepButton::WeekHeaderStepButton(Glyph glyph, QWidget *parent) : Themed(parent), glyph_(glyph)
{
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
    // With this attribute Qt repaints the button when the pointer enters or leaves; paintEvent
    // needs that because it reads underMouse() instead of tracking hover itself.
    setAttribute(Qt::WA_Hover);
}

void WeekHeaderStepButton::applyTheme(const ui::ThemeData &) { update(); }

void WeekHeaderStepButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &scheme = ui::Theme::read(this).scheme();
    // A disabled button gets no tint even under the pointer. When pressed and hovered at once, the
    // stronger press tint wins.
    if (isEnabled() && (isDown() || underMouse())) {
        p.setPen(Qt::NoPen);
        p.setBrush(ui::roleColor(scheme.onSurface, isDown() ? 0.09 : 0.05));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    const QColor ink = isEnabled() ? ui::roleColor(scheme.onSurfaceVariant) : ui::roleColor(scheme.onSurface, 0.38);
    // The glyph box is centred: in a square of 32 the centre is 16, so a glyph of 14 spans 9 to 23
    // on both axes.
    const double half = glyphSize / 2.0;
    const QPointF centre = QRectF(rect()).center();
    paintGlyph(p, glyph_, QRectF(centre.x() - half, centre.y() - half, glyphSize, glyphSize), ink);
}

// ---- title

WeekHeaderTitleButton::WeekHeaderTitleButton(QWidget *parent) : Themed(parent)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The height depends on the week number flag and the font offset but not on the texts, so new
// texts alone bring a repaint and only those two settings ask for a new layout. The comparison
// must come before the members are overwritten.
void WeekHeaderTitleButton::setContent(QString range, QString weekNumber, bool showWeekNumber, int fontOffset)
{
    const bool resized = showWeekNumber != showWeekNumber_ || fontOffset != fontOffset_;
    // Another day of the same week: nothing it draws changes.
    if (!resized && range == range_ && weekNumber == weekNumber_)
        return;
    range_ = std::move(range);
    weekNumber_ = std::move(weekNumber);
    showWeekNumber_ = showWeekNumber;
    fontOffset_ = fontOffset;
    // The button paints its own text and sets no QAbstractButton text, so assistive tools get the
    // wording from here, with the week number only while it is drawn.
    setAccessibleName(showWeekNumber_ ? range_ + QStringLiteral(", ") + weekNumber_ : range_);
    if (resized)
        updateGeometry();
    update();
}

QFont WeekHeaderTitleButton::rangeFont() const
{
    return styledFont(ui::Theme::read(const_cast<WeekHeaderTitleButton *>(this)), ui::TextTheme::titleMedium,
                      16 + fontOffset_, QFont::DemiBold);
}

QFont WeekHeaderTitleButton::weekNumberFont() const
{
    return styledFont(ui::Theme::read(const_cast<WeekHeaderTitleButton *>(this)), ui::TextTheme::bodySmall,
                      11 + fontOffset_, QFont::Normal);
}

int WeekHeaderTitleButton::rangeLineHeight() const
{
    // A pixel size of 16 gives 18.4, rounded up to 19. sizeHint and paintEvent both use this
    // value, which keeps the measured and the drawn block equal.
    return int(std::ceil(rangeFont().pixelSize() * 1.15));
}

int WeekHeaderTitleButton::weekLineHeight() const { return int(std::ceil(QFontMetricsF(weekNumberFont()).height())); }

QString WeekHeaderTitleButton::drawnRange() const
{
    // The 16 is the padding of 8 on each side that paintEvent leaves; the clamp keeps the width
    // from going negative on a very narrow button.
    return QFontMetricsF(rangeFont()).elidedText(range_, Qt::ElideRight, std::max(0, width() - 16));
}

QSize WeekHeaderTitleButton::sizeHint() const
{
    // With a range line of 19 and no week number the sum is 19 + 4 = 23, so minHeight lifts it to
    // 32. The gap of 2 between the lines must match the one in paintEvent.
    int h = rangeLineHeight();
    if (showWeekNumber_)
        h += 2 + weekLineHeight();
    return {std::max(120, int(std::ceil(QFontMetricsF(rangeFont()).horizontalAdvance(range_))) + 16),
            std::max(minHeight, h + 4)};
}

// The width may shrink to 32 because both texts are elided, but the height may not, since the
// lines can't be shortened vertically.
QSize WeekHeaderTitleButton::minimumSizeHint() const { return {32, sizeHint().height()}; }

void WeekHeaderTitleButton::applyTheme(const ui::ThemeData &)
{
    // The fonts come from the theme, so a theme change can alter the size hint as well as the
    // colours.
    updateGeometry();
    update();
}

void WeekHeaderTitleButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &scheme = ui::Theme::read(this).scheme();
    if (isDown() || underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(ui::roleColor(scheme.onSurface, 0.06));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    int content = rangeLineHeight();
    if (showWeekNumber_)
        content += 2 + weekLineHeight();
    // Centres the whole block, not each line: one line of 19 in a height of 32 starts at 6.5.
    double y = (height() - content) / 2.0;
    const QRectF rangeBox(8, y, width() - 16, rangeLineHeight());
    p.setFont(rangeFont());
    p.setPen(ui::roleColor(scheme.onSurface));
    p.drawText(rangeBox, Qt::AlignCenter, drawnRange());
    if (!showWeekNumber_)
        return;
    y += rangeLineHeight() + 2;
    const QFont font = weekNumberFont();
    p.setFont(font);
    p.setPen(ui::roleColor(scheme.onSurfaceVariant));
    const QRectF weekBox(8, y, width() - 16, weekLineHeight());
    p.drawText(weekBox, Qt::AlignCenter, QFontMetricsF(font).elidedText(weekNumber_, Qt::ElideRight, weekBox.width()));
}

// ---- header

WeekCalendarHeader::WeekCalendarHeader(QWidget *parent)
    : Themed(parent), previous_(new WeekHeaderStepButton(Glyph::chevronLeft, this)),
      title_(new WeekHeaderTitleButton(this)), next_(new WeekHeaderStepButton(Glyph::chevronRight, this))
{
    setObjectName(QStringLiteral("macos-week-header"));
    previous_->setObjectName(QStringLiteral("macos-week-previous"));
    next_->setObjectName(QStringLiteral("macos-week-next"));
    title_->setObjectName(QStringLiteral("macos-week-year-entry"));
    // The callback is looked up at the click, so a later setConfig needs no new connection. It is
    // copied before the call because it may itself lead to setConfig, which would replace the
    // function while it runs.
    connect(previous_, &QAbstractButton::clicked, this, [this] {
        if (const auto run = config_.onPrevious)
            run();
    });
    connect(next_, &QAbstractButton::clicked, this, [this] {
        if (const auto run = config_.onNext)
            run();
    });
    connect(title_, &QAbstractButton::clicked, this, [this] {
        if (const auto run = config_.onTitle)
            run();
    });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void WeekCalendarHeader::setConfig(Config config)
{
    config_ = std::move(config);
    // The title takes its content before place() runs, because place() reads the title's size
    // hint.
    title_->setContent(config_.range, config_.weekNumber, config_.showWeekNumber, config_.fontOffset);
    title_->setToolTip(config_.tooltip);
    previous_->setToolTip(config_.previousTooltip);
    previous_->setAccessibleName(config_.previousTooltip);
    next_->setToolTip(config_.nextTooltip);
    next_->setAccessibleName(config_.nextTooltip);
    previous_->setEnabled(config_.previousEnabled);
    next_->setEnabled(config_.nextEnabled);
    updateGeometry();
    // Placed directly, since no resize event arrives when the header keeps its size although the
    // title's height changed.
    place();
}

QSize WeekCalendarHeader::sizeHint() const
{
    // The width is 24 + 64 + 16 + 120 = 224. A content height of up to 40 fits the minimum of 56
    // with its padding of 8 above and below; taller content makes the header grow.
    const int content = std::max(WeekHeaderStepButton::side, title_->sizeHint().height());
    return {2 * paddingX + 2 * WeekHeaderStepButton::side + 2 * gap + 120, std::max(minHeight, content + 2 * paddingY)};
}

void WeekCalendarHeader::applyTheme(const ui::ThemeData &)
{
    updateGeometry();
    update();
}

void WeekCalendarHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void WeekCalendarHeader::place()
{
    const int side = WeekHeaderStepButton::side;
    const int middle = height() / 2;
    previous_->move(paddingX, middle - side / 2);
    next_->move(width() - paddingX - side, middle - side / 2);
    // At a width of 400 the title starts at 12 + 32 + 8 = 52 and is 400 - 104 = 296 wide; it ends
    // at 348, which leaves the gap of 8 before the next button at 356.
    const int left = paddingX + side + gap;
    const int titleWidth = std::max(0, width() - 2 * left);
    // Capped at the header's height, so a title with large fonts can't reach beyond a header that
    // was given less room than it asked for.
    const int titleHeight = std::min(height(), title_->sizeHint().height());
    title_->setGeometry(left, (height() - titleHeight) / 2, titleWidth, titleHeight);
}

void WeekCalendarHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const ColorScheme &scheme = ui::Theme::read(this).scheme();
    // In logical pixels: at a display scale of 2 this is one device pixel along the bottom edge.
    const double line = 0.5;
    p.fillRect(QRectF(0, height() - line, width(), line), ui::roleColor(scheme.outlineVariant, 0.55));
}

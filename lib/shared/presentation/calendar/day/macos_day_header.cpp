/*
 * Draws the header band of one day and arranges its date block, week button and weather widget.
 * All geometry comes from place(width): heightForWidth() takes the height from it, and apply()
 * gives the children its rectangles. rebuild() turns the config, theme and locale into the block's
 * content, makes the weather widget when there is none, and ends in apply(); a resize runs apply()
 * alone. The block must hold its content before place() runs, because its height depends on its
 * texts and fonts. The band itself paints the background, the bottom hairline and the drop border.
 */
#include "shared/presentation/calendar/day/macos_day_header.h"

#include "shared/app/app_scope.h"
#include "shared/app/theme.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/utils/icu_date_format.h"

#include <QAccessible>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kRowGap = 24;
constexpr int kColumnGap = 6;
constexpr int kControlSpacing = 12;
constexpr int kControlRunSpacing = 6;

// The font must be sized in pixels, since pixelSize() is -1 for one sized in points. The result is
// rounded up so that no line is cut: 28 pixels at 1.15 make 32.2, so 33.
int lineOf(const QFont &font, double factor) { return int(std::ceil(font.pixelSize() * factor)); }

void drawLine(QPainter &p, const QRect &box, const QString &text, const QFont &font, quint32 color)
{
    p.setFont(font);
    p.setPen(ui::roleColor(color));
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width());
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

} // namespace

// ---- week button

DayHeaderWeekButton::DayHeaderWeekButton(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("day-header-week"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

// Tooltip and accessible name take the full label even when compact, so the number alone is still
// explained.
void DayHeaderWeekButton::setContent(int number, const QString &label, bool compact, const QFont &font,
                                     quint32 color, quint32 highlight)
{
    number_ = number;
    label_ = label;
    compact_ = compact;
    font_ = font;
    color_ = color;
    highlight_ = highlight;
    setToolTip(label);
    setAccessibleName(label);
    setText(shownText());
    // Text, font and the compact form all feed sizeHint(), so the layout has to hear of the change
    // as well as the painter.
    updateGeometry();
    update();
}

QString DayHeaderWeekButton::shownText() const { return compact_ ? QString::number(number_) : label_; }

QSize DayHeaderWeekButton::sizeHint() const
{
    const QFontMetricsF metrics(font_);
    const int maxWidth = compact_ ? 80 : 160;
    const int width = int(std::ceil(metrics.horizontalAdvance(shownText()))) + 20;
    const int height = int(std::ceil(metrics.height())) + 16;
    // The 20 and 16 added above are the insets of paintEvent(), 10 at each side and 8 above and
    // below. A number 9 wide gives 29 and is raised to 44; a label 170 wide gives 190, is held at
    // 160 and gets elided.
    return {std::clamp(width, 44, maxWidth), std::max(44, height)};
}

void DayHeaderWeekButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hovered_ || isDown()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(path, ui::roleColor(highlight_, 0.06));
    }
    drawLine(p, rect().adjusted(10, 8, -10, -8), shownText(), font_, color_);
    // keyboardFocus_ keeps its value after the focus has gone, so hasFocus() is needed too.
    if (keyboardFocus_ && hasFocus()) {
        p.setPen(QPen(ui::roleColor(color_, 0.5), 1));
        // Half a pixel in, the 1-wide pen covers whole pixels and stays inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
}

void DayHeaderWeekButton::focusInEvent(QFocusEvent *event)
{
    // The ring marks keyboard focus only.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void DayHeaderWeekButton::enterEvent(QEnterEvent *event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void DayHeaderWeekButton::leaveEvent(QEvent *event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- date block

DayHeaderDateBlock::DayHeaderDateBlock(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("day-header-date"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void DayHeaderDateBlock::setContent(Content content)
{
    content_ = std::move(content);
    updateGeometry();
    update();
}

int DayHeaderDateBlock::dateLineHeight() const { return lineOf(content_.dateFont, 1.15); }
int DayHeaderDateBlock::weekdayLineHeight() const { return lineOf(content_.weekdayFont, 1.2); }
int DayHeaderDateBlock::detailsLineHeight() const { return lineOf(content_.detailsFont, 1.2); }

int DayHeaderDateBlock::naturalWidth() const
{
    const double date = QFontMetricsF(content_.dateFont).horizontalAdvance(content_.date);
    const double weekday = QFontMetricsF(content_.weekdayFont).horizontalAdvance(content_.weekday);
    return int(std::ceil(date + 14 + weekday));
}

// Strictly greater, so a block given exactly its natural width keeps the weekday beside the date.
bool DayHeaderDateBlock::wrapped(int width) const { return naturalWidth() > width; }

int DayHeaderDateBlock::heightForWidth(int width) const
{
    // Must add up the same lines and gaps as paintEvent(). With fonts of 28, 17 and 15 pixels the
    // lines are 33, 21 and 18 high: 33 + 6 + 18 = 57 on one line with details, and 33 + 6 + 21 + 6
    // + 18 = 84 when wrapped.
    const int line = wrapped(width) ? dateLineHeight() + 6 + weekdayLineHeight()
                                    : std::max(dateLineHeight(), weekdayLineHeight());
    return line + (content_.details.isEmpty() ? 0 : 6 + detailsLineHeight());
}

QSize DayHeaderDateBlock::sizeHint() const
{
    const int width = naturalWidth();
    return {width, heightForWidth(width)};
}

void DayHeaderDateBlock::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const int w = width();
    const int dateWidth = std::min(w, int(std::ceil(QFontMetricsF(content_.dateFont).horizontalAdvance(content_.date))));
    int y = 0;
    if (wrapped(w)) {
        drawLine(p, QRect(0, y, w, dateLineHeight()), content_.date, content_.dateFont, content_.dateColor);
        y += dateLineHeight() + 6;
        drawLine(p, QRect(0, y, w, weekdayLineHeight()), content_.weekday, content_.weekdayFont,
                 content_.secondaryColor);
        y += weekdayLineHeight();
    } else {
        // The lower of the two is centred on the taller one, not set on its baseline: with heights
        // of 33 and 21 the weekday starts 6 further down.
        const int line = std::max(dateLineHeight(), weekdayLineHeight());
        drawLine(p, QRect(0, y + (line - dateLineHeight()) / 2, dateWidth, dateLineHeight()), content_.date,
                 content_.dateFont, content_.dateColor);
        const int x = dateWidth + 14;
        drawLine(p, QRect(x, y + (line - weekdayLineHeight()) / 2, std::max(0, w - x), weekdayLineHeight()),
                 content_.weekday, content_.weekdayFont, content_.secondaryColor);
        y += line;
    }
    // Here y is the bottom of the date part in both branches, so the details follow 6 below it
    // either way.
    if (!content_.details.isEmpty())
        drawLine(p, QRect(0, y + 6, w, detailsLineHeight()), content_.details, content_.detailsFont,
                 content_.secondaryColor);
}

// ---- header

MacOSDayHeader::MacOSDayHeader(Config config, QWidget *parent) : View(parent), config_(std::move(config))
{
    setObjectName(QStringLiteral("macos-day-header"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Both children have to exist before rebuild() below, which uses them without a check.
    block_ = new DayHeaderDateBlock(this);
    week_ = new DayHeaderWeekButton(this);
    // The callback is looked up at the click, so one that came later through setConfig() is the
    // one that runs.
    connect(week_, &QAbstractButton::clicked, this, [this] {
        if (config_.onWeekTap)
            config_.onWeekTap();
    });
    rebuild();
}

void MacOSDayHeader::setConfig(Config config)
{
    config_ = std::move(config);
    // A new chip for the new weather.
    delete weather_.data();
    // weather_ is a QPointer and became null with the delete, which is what lets rebuild() call
    // the factory of the new config.
    markNeedsRebuild();
    rebuildIfNeeded();
}

void MacOSDayHeader::setDropHighlight(bool on)
{
    if (dropHighlight_ == on)
        return;
    dropHighlight_ = on;
    update();
}

// The week button counts only when it has both its number and its label; one without the other
// leaves it hidden.
bool MacOSDayHeader::hasControls() const
{
    return bool(config_.weather) || (config_.weekNumber && config_.weekLabel);
}

void MacOSDayHeader::rebuild()
{
    const ui::ThemeData &theme = ui::Theme::of(this);
    textScale_ = theme.textScale;
    const ColorScheme &scheme = theme.scheme();
    // Without an app scope above it the header formats its dates in English. The optional holds
    // the strings for as long as the pointer to them is used.
    const AppStrings *strings = nullptr;
    std::optional<AppStrings> own;
    if (AppScope::maybeRead(this)) {
        own = MirvoContext::strings(this);
        strings = &*own;
    }
    const QString locale = strings ? strings->intlLocale() : QStringLiteral("en");
    const LocalDateTime wall = LocalDateTime::atMidnight(config_.date);
    const int o = config_.fontOffset;
    // A colour of 0 counts as not set, and the main text colour takes its place.
    const quint32 secondary = scheme.onSurfaceVariant ? scheme.onSurfaceVariant : scheme.onSurface;

    DayHeaderDateBlock::Content content;
    // The skeleton leaves the order of month and day to the locale; the pattern for the weekday
    // asks for its full name.
    content.date = IcuDateFormat::formatSkeleton(wall, locale, QStringLiteral("MMMd"));
    content.weekday = IcuDateFormat::formatPattern(wall, locale, QStringLiteral("EEEE"));
    content.details = config_.details;
    content.dateFont = styledFont(theme, ui::TextTheme::bodyMedium, 28 + o, QFont::DemiBold);
    content.weekdayFont = styledFont(theme, ui::TextTheme::bodyMedium, 17 + o, QFont::Medium);
    content.detailsFont = styledFont(theme, ui::TextTheme::bodyMedium, 15 + o);
    content.dateColor = config_.isToday ? ui::tokens::todayRed : scheme.onSurface;
    content.secondaryColor = secondary;
    block_->setContent(content);
    block_->setAccessibleName(IcuDateFormat::formatSkeleton(wall, locale, QStringLiteral("yMMMMEEEEd")));

    // A chip that still exists is kept over a rebuild. A new one is shown explicitly, because a
    // child added to a parent that is already visible starts out hidden.
    if (!weather_ && config_.weather) {
        weather_ = config_.weather(this);
        if (weather_)
            weather_->show();
    }

    week_->setVisible(config_.weekNumber && config_.weekLabel);
    apply();
    update();
}

// Measures a throwaway button instead of week_, as place() may ask about a width whose compact
// form the real one does not have now. The font must be the one apply() sets, or the room kept
// would not fit; the colours have no effect on the size.
QSize MacOSDayHeader::weekSize(bool compact) const
{
    if (!(config_.weekNumber && config_.weekLabel))
        return {};
    const ui::ThemeData &theme = ui::Theme::read(this);
    DayHeaderWeekButton probe;
    probe.setContent(*config_.weekNumber, *config_.weekLabel, compact,
                     styledFont(theme, ui::TextTheme::bodyMedium, 15 + config_.fontOffset, QFont::Medium), 0, 0);
    return probe.sizeHint();
}

QSize MacOSDayHeader::weatherSize() const
{
    if (!weather_)
        return {};
    // The bounds hold for whatever widget the factory made: at most 184 wide and at least 44 high.
    const QSize hint = weather_->sizeHint();
    return {std::min(hint.width(), 184), std::max(hint.height(), 44)};
}

MacOSDayHeader::Placement MacOSDayHeader::place(int width) const
{
    Placement out;
    const int inner = std::max(0, width - 2 * kPaddingX);
    // Sitting beside the date takes 560 of inner width and a control text of at most 24 pixels
    // after scaling. A band 600 wide has 564 inside: a row, but with the compact week button, as
    // 564 is under 640. At a text scale of 1.7 the text would be 25.5, so the controls go below at
    // any width.
    out.row = inner >= 560 && 15 * textScale_ <= 24;
    out.compact = !out.row || inner < 640;
    const bool controls = hasControls();
    // Absent controls take no room.
    const QSize week = weekSize(out.compact).expandedTo(QSize(0, 0)), weather = weatherSize().expandedTo(QSize(0, 0));
    const bool hasWeek = !week.isEmpty(), hasWeather = !weather.isEmpty();

    if (out.row) {
        int controlsWidth = 0, controlsHeight = 0;
        if (controls) {
            controlsWidth = week.width() + weather.width() + (hasWeek && hasWeather ? kControlSpacing : 0);
            controlsHeight = std::max(week.height(), weather.height());
        }
        // The controls are served first and the block gets the rest. With 700 inside, a week
        // button of 100 and a chip of 96, the controls take 100 + 12 + 96 = 208, and after the gap
        // of 24 the block keeps 468.
        const int blockWidth = std::max(0, inner - (controls ? kRowGap + controlsWidth : 0));
        const int blockHeight = block_->heightForWidth(blockWidth);
        const int content = std::max(blockHeight, controlsHeight);
        // Content 57 high makes a band of 57 + 32 = 89. Up to 56 the band stays at 88, and top
        // then centres the content in it.
        out.height = std::max(kMinHeight, content + 2 * kPaddingY);
        const int top = (out.height - content) / 2;
        out.block = QRect(kPaddingX, top + (content - blockHeight) / 2, blockWidth, blockHeight);
        int x = kPaddingX + inner - controlsWidth;
        if (hasWeek) {
            out.week = QRect(QPoint(x, top + (content - week.height()) / 2), week);
            x += week.width() + kControlSpacing;
        }
        if (hasWeather)
            out.weather = QRect(QPoint(x, top + (content - weather.height()) / 2), weather);
        return out;
    }

    // Below the date the controls cost the block no width, so it gets all of the inner one.
    const int blockHeight = block_->heightForWidth(inner);
    int y = kPaddingY;
    out.block = QRect(kPaddingX, y, inner, blockHeight);
    y += blockHeight;
    if (controls) {
        y += kColumnGap;
        // The controls wrap, each run aligned to the end.
        const bool oneRun = !hasWeek || !hasWeather || week.width() + kControlSpacing + weather.width() <= inner;
        // With 200 inside, a week button of 44 and a chip of 96 need 152 and share a run; a chip
        // of 184 would need 240, so it goes to a run of its own.
        if (oneRun) {
            const int runHeight = std::max(week.height(), weather.height());
            int x = kPaddingX + inner - (week.width() + weather.width() + (hasWeek && hasWeather ? kControlSpacing : 0));
            if (hasWeek) {
                out.week = QRect(QPoint(x, y + (runHeight - week.height()) / 2), week);
                x += week.width() + kControlSpacing;
            }
            if (hasWeather)
                out.weather = QRect(QPoint(x, y + (runHeight - weather.height()) / 2), weather);
            y += runHeight;
        } else {
            out.week = QRect(QPoint(kPaddingX + inner - week.width(), y), week);
            y += week.height() + kControlRunSpacing;
            // On its own run the chip is cut to the inner width, so that it does not start left of
            // the padding.
            out.weather = QRect(QPoint(kPaddingX + inner - std::min(weather.width(), inner), y),
                                QSize(std::min(weather.width(), inner), weather.height()));
            y += weather.height();
        }
    }
    out.height = std::max(kMinHeight, y + kPaddingY);
    return out;
}

void MacOSDayHeader::apply()
{
    const Placement placement = place(width());
    row_ = placement.row;
    const ui::ThemeData &theme = ui::Theme::read(this);
    const ColorScheme &scheme = theme.scheme();
    // The button is filled here and not in rebuild(), because its compact form follows from the
    // width and can change with a resize.
    if (config_.weekNumber && config_.weekLabel)
        week_->setContent(*config_.weekNumber, *config_.weekLabel, placement.compact,
                          styledFont(theme, ui::TextTheme::bodyMedium, 15 + config_.fontOffset, QFont::Medium),
                          scheme.onSurfaceVariant ? scheme.onSurfaceVariant : scheme.onSurface, scheme.onSurface);
    block_->setGeometry(placement.block);
    week_->setGeometry(placement.week);
    if (weather_)
        weather_->setGeometry(placement.weather);
    // The parent is asked for a new layout only while the height is not the one this width needs.
    // Once it is, the resize it caused asks for nothing more, and the exchange ends.
    if (height() != placement.height)
        updateGeometry();
}

int MacOSDayHeader::heightForWidth(int width) const { return place(width).height; }

QSize MacOSDayHeader::sizeHint() const { return {640, heightForWidth(640)}; }

QSize MacOSDayHeader::minimumSizeHint() const { return {0, kMinHeight}; }

void MacOSDayHeader::resizeEvent(QResizeEvent *event)
{
    View::resizeEvent(event);
    apply();
}

void MacOSDayHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ui::roleColor(config_.background));
    const ColorScheme &scheme = ui::Theme::read(this).scheme();
    p.setRenderHint(QPainter::Antialiasing);
    // Half a logical pixel is one device pixel on a screen with a scale of 2.
    p.fillRect(QRectF(0, height() - 0.5, width(), 0.5), ui::roleColor(scheme.outlineVariant, 0.65));
    if (dropHighlight_) {
        p.setPen(QPen(ui::roleColor(scheme.primary), 2));
        p.setBrush(Qt::NoBrush);
        // One pixel in, the 2-wide pen stays wholly inside the band.
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

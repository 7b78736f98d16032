/*
 * Shows the event's zone with its current offset and chevron, plus the start and end times, either
 * beside the zone or stacked below it. The constructor builds the child widgets and ends with
 * rebuild(), which fills in texts, fonts and colours and then calls place() to set the geometry.
 * setValues() stores new values and asks for another rebuild. The height a layout is told comes
 * from contentHeight(), and place() repeats the same split, so the two must change together. Mouse
 * and keyboard activation both run the callback given at construction.
 */
#include "shared/presentation/calendar/event/event_timezone_summary.h"

#include "shared/app/theme.h"
#include "shared/models/app_settings.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/timezone/timezone_label.h"
#include "shared/services/time/timezone_clock.h"
#include "shared/utils/clock.h"
#include "shared/utils/date_calculator_format.h"
#include "shared/utils/icu_date_format.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>

namespace {

constexpr int kLeft = 52;
constexpr int kRight = 20;
constexpr int kBottom = 8;
constexpr int kGap = 8;
constexpr int kStackGap = 4;
constexpr int kChevron = 14;
constexpr int kChevronGap = 4;
// The 12-point times may grow to 18 at the text scale and still sit beside the name.
constexpr double kTimeSize = 12;
constexpr double kLargestBesideTimeSize = 18;

} // namespace

EventTimezoneSummary::EventTimezoneSummary(QString zoneId, LocalDateTime start, LocalDateTime end,
                                           std::function<void()> onTap, QWidget *parent)
    : ui::View(parent), zoneId_(std::move(zoneId)), start_(start), end_(end), onTap_(std::move(onTap))
{
    setObjectName(QStringLiteral("event-timezone"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // Without this flag a layout would not ask heightForWidth(), and the line could not grow when
    // the times are stacked or the name wraps.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The callback is fixed at construction, as setValues() does not replace it, so the cursor and
    // the focus policy are decided once here.
    if (onTap_) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    zone_ = new TimezoneLabel(zoneId_, std::nullopt, 2, true, Qt::AlignLeft, this);
    offset_ = new ElidedLabel({}, 1, this);
    chevron_ = new GlyphView(Glyph::chevronRight, kChevron, &ColorScheme::onSurfaceVariant, this);
    startLabel_ = new ElidedLabel({}, 1, this);
    endLabel_ = new ElidedLabel({}, 1, this);
    for (ElidedLabel *label : {startLabel_, endLabel_}) {
        // The times have the narrower fit when beside the zone, so they shrink instead of losing
        // their end.
        label->setShrinkToFit(true);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    // The children let the mouse through, so a press on a text or on the chevron reaches this
    // widget's own handlers. The list type is spelled out because the pointers have different
    // classes.
    for (QWidget *w : std::initializer_list<QWidget *>{zone_, offset_, chevron_, startLabel_, endLabel_})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Has to come last: rebuild() uses all five children.
    rebuild();
}

void EventTimezoneSummary::setValues(QString zoneId, LocalDateTime start, LocalDateTime end)
{
    zoneId_ = std::move(zoneId);
    start_ = start;
    end_ = end;
    // The zone label holds its own copy of the zone to show and is told directly; the offset and
    // the two times follow in rebuild().
    zone_->setZoneId(zoneId_);
    markNeedsRebuild();
}

QString EventTimezoneSummary::dateTimeText(QWidget *context, const LocalDateTime &value)
{
    const AppStrings strings = viewStrings(context);
    const AppSettings &settings = viewSettings(context);
    const QString locale = strings.intlLocale();
    const QString time = settings.use24Hour() ? QStringLiteral("HH:mm") : QStringLiteral("h:mm a");
    const QString mode = settings.resolvedJapaneseCalendarDisplayMode();
    // Era years apply to Japanese only; a Chinese locale ignores the mode and takes the pattern
    // further down.
    if (locale.startsWith(QLatin1String("ja")) && mode != QLatin1String("gregorian")) {
        QString era = DateCalculatorFormat::japaneseEraYear(value.date);
        // The combined mode puts the Gregorian year between the era and the day: "令和7年 2025 3月1日 土
        // 14:00". The era is joined outside the pattern, so the formatter never sees it as pattern
        // letters.
        if (mode == QLatin1String("japaneseEraAndGregorian"))
            era += u' ' + QString::number(value.date.year) + u' ';
        return era + IcuDateFormat::formatPattern(value, locale, QStringLiteral("M月d日 EEE ") + time);
    }
    const bool cjk = locale.startsWith(QLatin1String("zh")) || locale.startsWith(QLatin1String("ja"));
    const QString date = cjk ? QStringLiteral("yyyy年M月d日") : QStringLiteral("yyyy/MM/dd");
    return IcuDateFormat::formatPattern(value, locale, date + QStringLiteral(" EEE ") + time);
}

QString EventTimezoneSummary::offsetText() const { return offset_->text(); }
QString EventTimezoneSummary::startText() const { return startLabel_->text(); }
QString EventTimezoneSummary::endText() const { return endLabel_->text(); }

void EventTimezoneSummary::rebuild()
{
    const ui::ThemeData &theme = ui::Theme::of(this);
    const QColor color = ui::roleColor(theme.scheme().onSurfaceVariant);
    // The offset of the zone now, not at the event's dates.
    const std::optional<int> minutes = TimezoneClock::offsetMinutes(zoneId_, Clock::instance().now());
    // A zone without a known offset gives an empty text, which place() and contentHeight() take as
    // a line of height 0.
    offset_->setText(minutes ? TimezoneClock::offsetLabel(*minutes, true) : QString());
    startLabel_->setText(dateTimeText(this, start_));
    endLabel_->setText(dateTimeText(this, end_));
    zone_->label()->setTextFont(styledFont(theme, ui::TextTheme::bodyMedium, 14));
    zone_->label()->setColor(color);
    offset_->setTextFont(styledFont(theme, ui::TextTheme::labelSmall, 11, QFont::Normal));
    offset_->setColor(color);
    chevron_->setColor(color);
    for (ElidedLabel *label : {startLabel_, endLabel_}) {
        label->setTextFont(styledFont(theme, ui::TextTheme::bodySmall, kTimeSize));
        label->setColor(color);
    }
    // Texts and fonts decide the height, so the layout is asked again. place() also runs directly,
    // because the size may stay as it is and then no resize event would follow.
    updateGeometry();
    place();
}

bool EventTimezoneSummary::besideAt(int width) const
{
    // The scale is read at each call, so the answer can change without a change of width; beside_
    // only holds the result of the last place().
    const double scale = ui::Theme::read(this).textScale;
    return width >= kBesideMinWidth && kTimeSize * scale <= kLargestBesideTimeSize;
}

int EventTimezoneSummary::contentHeight(int width, bool beside) const
{
    const int avail = qMax(1, width - kLeft - kRight);
    // The zone gets two fifths of the room. At width 360, 288 remain between the margins, so the
    // zone area is (288 - 8) * 2 / 5 = 112 and its label 94 after the chevron and its gap.
    const int zoneArea = beside ? (avail - kGap) * 2 / 5 : avail;
    const int labelWidth = qMax(1, zoneArea - kChevron - kChevronGap);
    const int offsetHeight = offset_->text().isEmpty() ? 0 : QFontMetrics(offset_->drawnFont()).height();
    const int zoneBlock = zone_->label()->heightForWidth(labelWidth) + offsetHeight;
    // Measured from the style's font and not from a label's, since the labels may shrink their
    // text to fit; the line height then stays the same for short and long times.
    const QFontMetrics time(styledFont(ui::Theme::read(this), ui::TextTheme::bodySmall, kTimeSize));
    const int times = 2 * time.height();
    // Side by side the taller block decides; stacked, both blocks and the gap between them add up.
    return beside ? qMax(zoneBlock, times) : zoneBlock + kStackGap + times;
}

int EventTimezoneSummary::heightForWidth(int width) const
{
    return qMax(kMinHeight, contentHeight(width, besideAt(width)) + kBottom);
}

QSize EventTimezoneSummary::sizeHint() const
{
    // Before the first layout there is no width yet, so 360 stands in for it.
    const int w = width() > 0 ? width() : 360;
    return {w, heightForWidth(w)};
}

QSize EventTimezoneSummary::minimumSizeHint() const { return {kLeft + kRight + 40, kMinHeight}; }

void EventTimezoneSummary::resizeEvent(QResizeEvent *event)
{
    ui::View::resizeEvent(event);
    // Another width may stack the times or unstack them, and so change the height.
    if (besideAt(width()) != beside_)
        updateGeometry();
    place();
}

void EventTimezoneSummary::place()
{
    beside_ = besideAt(width());
    const int avail = qMax(1, width() - kLeft - kRight);
    const int zoneArea = beside_ ? (avail - kGap) * 2 / 5 : avail;
    const int labelWidth = qMax(1, zoneArea - kChevron - kChevronGap);
    const int nameHeight = zone_->label()->heightForWidth(labelWidth);
    const int offsetHeight = offset_->text().isEmpty() ? 0 : QFontMetrics(offset_->drawnFont()).height();
    const int zoneBlock = nameHeight + offsetHeight;
    const int lineHeight = QFontMetrics(styledFont(ui::Theme::read(this), ui::TextTheme::bodySmall, kTimeSize)).height();
    const int content = contentHeight(width(), beside_);
    // Centres the content in what is left above the bottom margin: height 44 with content 30 gives
    // (44 - 8 - 30) / 2 = 3. With too little height the content starts at 0 and runs over at the
    // bottom.
    const int top = qMax(0, (height() - kBottom - content) / 2);

    // Side by side the lower of the two blocks is centred against the taller one, here and for
    // timesTop.
    const int zoneTop = beside_ ? top + (content - zoneBlock) / 2 : top;
    zone_->setGeometry(kLeft, zoneTop, labelWidth, nameHeight);
    offset_->setGeometry(kLeft, zoneTop + nameHeight, labelWidth, offsetHeight);
    offset_->setVisible(offsetHeight > 0);
    chevron_->move(kLeft + zoneArea - kChevron, zoneTop + (zoneBlock - kChevron) / 2);
    chevron_->setVisible(bool(onTap_));

    // At width 360 the times start at 52 + 112 + 8 = 172 and are 288 - 112 - 8 = 168 wide, so they
    // end at 340, the right margin.
    const int timesLeft = beside_ ? kLeft + zoneArea + kGap : kLeft;
    const int timesWidth = beside_ ? avail - zoneArea - kGap : avail;
    const int timesTop = beside_ ? top + (content - 2 * lineHeight) / 2 : top + zoneBlock + kStackGap;
    startLabel_->setGeometry(timesLeft, timesTop, timesWidth, lineHeight);
    endLabel_->setGeometry(timesLeft, timesTop + lineHeight, timesWidth, lineHeight);
}

void EventTimezoneSummary::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press makes this widget the one that gets the release. Without a callback the
    // press goes to the base class.
    if (onTap_ && event->button() == Qt::LeftButton)
        event->accept();
    else
        ui::View::mousePressEvent(event);
}

void EventTimezoneSummary::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the widget cancels the tap.
    if (onTap_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        // The local copy keeps the callable alive while it runs, even if the tap ends in this
        // widget being deleted. For the same reason no member is touched afterwards.
        const auto tap = onTap_;
        tap();
        return;
    }
    ui::View::mouseReleaseEvent(event);
}

void EventTimezoneSummary::keyPressEvent(QKeyEvent *event)
{
    if (onTap_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        const auto tap = onTap_;
        tap();
        return;
    }
    ui::View::keyPressEvent(event);
}

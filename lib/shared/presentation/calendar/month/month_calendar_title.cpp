/*
 * Shows the visible month and its year as a tappable heading that shrinks to fit the room it has.
 * A change of month, locale or settings goes through refresh(), which rebuilds the label texts,
 * places them and announces the new size hint. Placing measures the texts at full size to find a
 * scale, then again with the scaled fonts to set positions. A resize repeats only the placing, and
 * a press changes only the painted background.
 */
#include "shared/presentation/calendar/month/month_calendar_title.h"

#include "shared/app/gesture_recognizers.h"
#include "shared/app/theme.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/common/kit/pixel_font.h"
#include "shared/services/decorations/month_calendar_metadata.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/icu_date_format.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace {

// The height is the font's line height, so it doesn't depend on the text: month names with and
// without descenders sit at the same level.
QSizeF textSize(const QString &text, const QFont &font)
{
    const QFontMetricsF m(font);
    return QSizeF(m.horizontalAdvance(text), m.height());
}

} // namespace

// Splits the title into separately styled parts. For June 2025, an English locale gives the month
// "Jun" and the year "2025"; Chinese gives "6月", with the year taken from the localized title and
// placed first.
MonthCalendarTitle::Labels MonthCalendarTitle::labels(const CivilDate &month, const QString &locale,
                                                       const AppSettings &settings)
{
    const bool east = locale.startsWith(QLatin1String("zh")) || locale.startsWith(QLatin1String("ja"));
    // Every Chinese variant formats the month with plain "zh"; Japanese keeps its own locale.
    const QString formatLocale = locale.startsWith(QLatin1String("zh")) ? QStringLiteral("zh") : locale;
    const CivilDate first{month.year, month.month, 1};
    const LocalDateTime wall = LocalDateTime::atMidnight(first);
    const QStringList lines = MonthCalendarMetadata::localizedMonthTitle(first, locale, settings).split(QLatin1Char('\n'));
    Labels out;
    out.yearFirst = east;
    if (east) {
        static const QRegularExpression monthPart(QStringLiteral("\\d+月$"));
        // The title's first line ends in the month, which has its own label, so it is cut off:
        // "2025年6月" leaves "2025年". A line without that ending stays whole.
        out.year = QString(lines.value(0)).remove(monthPart).trimmed();
    } else {
        out.year = IcuDateFormat::formatPattern(wall, locale, QStringLiteral("y"));
    }
    out.month = IcuDateFormat::formatPattern(wall, formatLocale, east ? QStringLiteral("M月") : QStringLiteral("MMM"));
    // A second title line means the first one counts years differently, so the Gregorian year is
    // given as well.
    if (lines.size() > 1)
        out.gregorianYear = QString::number(first.year);
    return out;
}

MonthCalendarTitle::MonthCalendarTitle(MonthCalendarController &controller, AppSettings settings, QString locale,
                                       std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), controller_(controller), settings_(std::move(settings)), locale_(std::move(locale))
{
    setObjectName(QStringLiteral("month-calendar-title"));
    month_ = new QLabel(this);
    month_->setObjectName(QStringLiteral("navbar-month-label"));
    year_ = new QLabel(this);
    year_->setObjectName(QStringLiteral("navbar-year-label"));
    gregorian_ = new QLabel(this);
    gregorian_->setObjectName(QStringLiteral("navbar-gregorian-year-label"));
    for (QLabel *label : {month_, year_, gregorian_}) {
        label->setTextFormat(Qt::PlainText);
        // The labels cover much of the title; letting the mouse through leaves presses to the
        // title's own detector.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    auto *detector = new ui::GestureDetector(this);
    auto *tap = detector->add(std::make_unique<ui::TapRecognizer>());
    tap->onTapDown = [this](const ui::TapDetails &) {
        pressed_ = true;
        update();
    };
    auto release = [this] {
        pressed_ = false;
        update();
    };
    tap->onTapCancel = release;
    // The pressed look is cleared before the callback runs, so it doesn't linger behind whatever
    // the tap opens. An empty callback is allowed.
    tap->onTap = [this, release, onTap = std::move(onTap)] {
        release();
        if (onTap)
            onTap();
    };
    subscription_ = controller_.listen([this] { refresh(); });
    refresh();
}

void MonthCalendarTitle::setSettings(AppSettings settings)
{
    settings_ = std::move(settings);
    refresh();
}

void MonthCalendarTitle::setLocale(QString locale)
{
    locale_ = std::move(locale);
    refresh();
}

// Places the labels here because new texts at an unchanged widget size bring no resize event.
// updateGeometry() then lets a surrounding layout ask for the new size hint.
void MonthCalendarTitle::refresh()
{
    labels_ = labels(controller_.visibleMonth(), locale_, settings_);
    month_->setText(labels_.month);
    year_->setText(labels_.year);
    gregorian_->setText(labels_.gregorianYear.value_or(QString()));
    gregorian_->setVisible(labels_.gregorianYear.has_value());
    place();
    updateGeometry();
}

// Measures at scale 1, so its font sizes, weights and gaps must match those in place(). With two
// year lines, a month 40 wide beside lines of 30 and 24 gives 40 + 4 + 30 = 74. The Gregorian year
// is dereferenced whenever lines() exceeds one, so the two must agree.
QSizeF MonthCalendarTitle::naturalSize() const
{
    const bool two = labels_.lines() > 1;
    const QFont base = font();
    const QSizeF month = textSize(labels_.month, pixelFont(base, 22, QFont::DemiBold));
    const QSizeF year = textSize(labels_.year, pixelFont(base, two ? 14 : 15, two ? QFont::DemiBold : QFont::Medium));
    QSizeF column = year;
    if (two) {
        const QSizeF g = textSize(*labels_.gregorianYear, pixelFont(base, 11, QFont::Medium));
        column = QSizeF(std::max(year.width(), g.width()), year.height() + g.height());
    }
    const double gap = two ? 4 : 6;
    return QSizeF(month.width() + gap + column.width(), std::max(month.height(), column.height()));
}

QSize MonthCalendarTitle::sizeHint() const
{
    const QSizeF s = naturalSize();
    // The padding exceeds the 8 and 4 that place() sets aside, so the hinted size needs no
    // shrinking: 74 wide asks for 90, which leaves room for 82.
    return QSize(int(std::ceil(s.width())) + 16, int(std::ceil(s.height())) + 8);
}

void MonthCalendarTitle::place()
{
    const QSizeF natural = naturalSize();
    const double room = std::max(0.0, width() - 8.0), roomH = std::max(0.0, height() - 4.0);
    // Only ever shrinks, by the tighter direction. A natural 100 by 30 in a widget of 58 by 40 has
    // room for 50 by 36, so the scale is 0.5. A zero size is kept out of the division.
    scale_ = natural.width() > 0 && natural.height() > 0
                 ? std::min({1.0, room / natural.width(), roomH / natural.height()})
                 : 1.0;
    const bool two = labels_.lines() > 1;
    const QFont base = font();
    const QFont monthFont = pixelFont(base, 22 * scale_, QFont::DemiBold);
    const QFont yearFont = pixelFont(base, (two ? 14 : 15) * scale_, two ? QFont::DemiBold : QFont::Medium);
    const QFont gregorianFont = pixelFont(base, 11 * scale_, QFont::Medium);
    month_->setFont(monthFont);
    year_->setFont(yearFont);
    gregorian_->setFont(gregorianFont);
    // Measured anew instead of multiplied by the scale, since glyph widths needn't shrink in exact
    // proportion to the font size.
    const QSizeF m = textSize(labels_.month, monthFont);
    const QSizeF y = textSize(labels_.year, yearFont);
    const QSizeF g = two ? textSize(*labels_.gregorianYear, gregorianFont) : QSizeF();
    const QSizeF column(std::max(y.width(), g.width()), y.height() + g.height());
    const double gap = (two ? 4 : 6) * scale_;
    const double total = m.width() + gap + column.width();
    double x = (width() - total) / 2;
    const double cy = height() / 2.0;
    // Rounds the position down and the size up, with one pixel more in width, so that fractions
    // don't clip the last glyph.
    auto put = [](QLabel *label, double left, double top, QSizeF size) {
        label->setGeometry(int(std::floor(left)), int(std::floor(top)), int(std::ceil(size.width())) + 1,
                           int(std::ceil(size.height())));
    };
    auto putColumn = [&](double left) {
        const double top = cy - column.height() / 2;
        put(year_, left + (column.width() - y.width()) / 2, top, y);
        if (two)
            put(gregorian_, left + (column.width() - g.width()) / 2, top + y.height(), g);
    };
    // Both orders start at the same `x` and use the same total width, so the group stays centred
    // whichever part leads.
    if (labels_.yearFirst) {
        putColumn(x);
        put(month_, x + column.width() + gap, cy - m.height() / 2, m);
    } else {
        put(month_, x, cy - m.height() / 2, m);
        putColumn(x + m.width() + gap);
    }
}

void MonthCalendarTitle::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void MonthCalendarTitle::paintEvent(QPaintEvent *)
{
    // Nothing is drawn at rest. While pressed, the rounded tint lies behind the texts, because
    // child widgets are painted after their parent.
    if (!pressed_)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ui::roleColor(ui::Theme::read(this).scheme().onSurface, 0.1));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
}

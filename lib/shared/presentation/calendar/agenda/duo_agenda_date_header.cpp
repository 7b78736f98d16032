/*
 * Shows one day's date line for an agenda: as a flat row of badge, weekday, labels and forecast,
 * or as a narrow column with month, day number and weekday over the labels and forecast. rebuild()
 * reads the theme, settings and locale, throws the old parts away, makes the parts of the chosen
 * form and lays them out; resizes repeat the layout only. The column form depends on metrics
 * measured over all months and weekdays, so headers of different days share the same columns and
 * height. Those metrics must exist before the layout or the size hints are used, which is why the
 * vertical build fetches them first.
 */
#include "shared/presentation/calendar/agenda/duo_agenda_date_header.h"

#include "shared/app/app_scope.h"
#include "shared/app/gesture_recognizers.h"
#include "shared/app/paint_effect.h"
#include "shared/app/theme.h"
#include "shared/models/app_settings.h"
#include "shared/presentation/calendar/dates/calendar_strip_bottom_aligned_text.h"
#include "shared/presentation/calendar/weather/calendar_weather.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/services/text/app_strings.h"
#include "shared/utils/icu_date_format.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <cmath>
#include <typeinfo>

namespace {

// The system red of the vertical form's day number, by brightness and contrast.
QColor systemRed(Brightness brightness, bool highContrast)
{
    const ui::ColorPair red = highContrast ? ui::tokens::systemRedHighContrast : ui::tokens::systemRed;
    return QColor::fromRgba(red.of(brightness == Brightness::dark));
}

QString format(const CivilDate &date, const QString &locale, const QString &pattern)
{
    return IcuDateFormat::formatPattern(LocalDateTime::atMidnight(date), locale, pattern);
}

QString dayKey(const CivilDate &date) { return date.toString(); }

// A font of the theme's body family at a size and weight, before the text scale.
QFont bodyFont(ui::ThemeData theme, double size, QFont::Weight weight)
{
    // The theme is a copy, so the caller's scale stays as it was. The scale is taken out here
    // because the measurer and the strip texts apply it themselves; leaving it in would scale the
    // text twice.
    theme.textScale = 1.0;
    return styledFont(theme, ui::TextTheme::bodyMedium, size, weight);
}

// One line of a style with a fixed line height (times its scaled size), as
// the vertical metrics measure it: the line box is the factor times the size,
// shared between ascent and descent in the font's own proportion.
struct StyledLine {
    double width = 0;
    double height = 0;
    // Distance from the top of the line box to the baseline; height minus ascent is the descent.
    double ascent = 0;
};
StyledLine measureLine(const ui::TextMeasurer &measurer, const QString &text, const QFont &unscaled, double lineHeight)
{
    const QFont font = measurer.resolve(unscaled);
    const ui::TextMetrics m = measurer.measure(text, font);
    // pixelSize() is -1 for a font set in points, so the point size stands in then.
    const double size = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
    const double height = lineHeight * size;
    // With a line height of 1.2 and size 11 the box is 13.2; a font measuring 9 of 12 above the
    // baseline then gets an ascent of 9.9. A font without height puts the whole box above the
    // baseline, which avoids dividing by zero.
    const double ascent = m.height > 0 ? m.ascent * height / m.height : height;
    return {m.width, height, ascent};
}

// The date badge: the date (or "today") on an optional rounded fill.
class AgendaDateBadge final : public QWidget {
public:
    AgendaDateBadge(QString text, QFont font, QColor color, std::optional<QColor> fill, QWidget *parent)
        : QWidget(parent), text_(std::move(text)), font_(std::move(font)), color_(color), fill_(fill)
    {
        setProperty("text", text_);
    }
    const QString &text() const { return text_; }
    QSize sizeHint() const override
    {
        const QFontMetricsF fm(font_);
        // The 16 and 10 are the padding that paintEvent takes off again, 8 on each side and 5
        // above and below. Change them together, or the text is elided at its own preferred size.
        return QSize(int(std::ceil(fm.horizontalAdvance(text_))) + 16, int(std::ceil(fm.height())) + 10);
    }
    QSize minimumSizeHint() const override { return QSize(16, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (fill_) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), 8, 8);
            p.fillPath(path, *fill_);
        }
        p.setFont(font_);
        p.setPen(color_);
        const QRectF inner = QRectF(rect()).adjusted(8, 5, -8, -5);
        // The layout may give the badge less than its hint, so the text is cut to the width really
        // there.
        const QString shown = QFontMetricsF(font_).elidedText(text_, Qt::ElideRight, inner.width());
        p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }

private:
    QString text_;
    QFont font_;
    QColor color_;
    std::optional<QColor> fill_;
};

} // namespace

// ---- forecast

DuoAgendaForecast::DuoAgendaForecast(const MonthWeatherDay &day, QFont font, QColor textColor, int iconSize,
                                     QColor iconTint, double maxWidth, QWidget *parent)
    : QWidget(parent), day_(day), font_(std::move(font)), color_(textColor), iconSize_(iconSize), maxWidth_(maxWidth)
{
    setToolTip(day.text);
    icon_ = new CalendarWeatherIcon(day, double(iconSize), iconTint, this);
    // Presses on the icon pass through to this widget, whose detector then handles a tap anywhere
    // on the forecast.
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *taps = new ui::GestureDetector(this);
    auto *tap = taps->add(std::make_unique<ui::TapRecognizer>());
    tap->onTap = [this] {
        if (onTap_) {
            // Calls a copy, so the running handler stays alive even if it replaces onTap_.
            const auto run = onTap_;
            run();
        }
    };
}

QString DuoAgendaForecast::temperatures(const MonthWeatherDay &day)
{
    // Rounds to whole degrees, halves away from zero: 3.6 and 12.5 read 4–13°.
    return QStringLiteral("%1\u2013%2\u00B0").arg(std::lround(day.minCelsius)).arg(std::lround(day.maxCelsius));
}

double DuoAgendaForecast::naturalWidth() const
{
    // Text, a gap of 4, then the icon, all before shrinking. paintEvent and scale() count on the
    // same gap.
    return QFontMetricsF(font_).horizontalAdvance(temperatures(day_)) + 4 + iconSize_ * kCalendarWeatherIconAspect;
}

double DuoAgendaForecast::naturalHeight() const { return qMax<double>(QFontMetricsF(font_).height(), iconSize_); }

// One factor shrinks text and icon together to fit maxWidth_, and it never enlarges: a natural
// width of 125 against a maximum of 100 gives 0.8.
double DuoAgendaForecast::scale() const
{
    const double natural = naturalWidth();
    return natural > maxWidth_ ? maxWidth_ / natural : 1.0;
}

QSize DuoAgendaForecast::sizeHint() const
{
    const double s = scale();
    return QSize(int(std::ceil(naturalWidth() * s)), int(std::ceil(naturalHeight() * s)));
}

void DuoAgendaForecast::resizeEvent(QResizeEvent *)
{
    const double s = scale();
    // The icon is a child widget, so the painter's scale does not reach it and its box is scaled
    // here. Size 20 at 0.8 becomes 16, and it never drops below one pixel.
    const int size = qMax(1, int(std::lround(iconSize_ * s)));
    const int w = int(std::lround(size * kCalendarWeatherIconAspect));
    icon_->setGeometry(width() - w, (height() - size) / 2, w, size);
}

void DuoAgendaForecast::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const double s = scale();
    const double iconWidth = iconSize_ * kCalendarWeatherIconAspect * s;
    // With the origin at mid-height before scaling, a text box centred on 0 stays centred at any
    // scale.
    p.translate(0, height() / 2.0);
    p.scale(s, s);
    p.setFont(font_);
    p.setPen(color_);
    // The painter is scaled, so the space left of the icon is converted back to unscaled units
    // before the gap comes off: 100 wide with a 20 wide icon at 0.8 leaves 80 / 0.8 - 4 = 96.
    const double textWidth = (width() - iconWidth) / s - 4;
    const QFontMetricsF fm(font_);
    p.drawText(QRectF(0, -fm.height() / 2, textWidth, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
               temperatures(day_));
}

// ---- header

DuoAgendaDateHeader::DuoAgendaDateHeader(Config config, QWidget *parent) : ui::View(parent), config_(std::move(config))
{
    rebuildIfNeeded();
    // Building at once gives the size hints real parts and metrics as soon as the constructor
    // returns.
    rebuild();
}

void DuoAgendaDateHeader::setConfig(Config config)
{
    // The existing parts are not updated here; rebuild() replaces them from the new config.
    config_ = std::move(config);
    markNeedsRebuild();
}

// The amount added to each font size before the text scale. Any value other than small or large,
// even an unknown one, counts as medium.
double DuoAgendaDateHeader::fontOffset(const QString &fontSize)
{
    if (fontSize == QLatin1String("small"))
        return -2;
    if (fontSize == QLatin1String("large"))
        return 3;
    return 0;
}

double DuoAgendaDateHeader::verticalWidth(const QString &fontSize, double textScale)
{
    // This is the least width, not a fixed one: measureVerticalMetrics widens it when the texts
    // need more. Large at a scale of 1.5 gives 210.
    const double base = fontSize == QLatin1String("small") ? 120 : fontSize == QLatin1String("large") ? 140 : 128;
    return base * textScale;
}

namespace {
QString fontSizeAt(QWidget *context)
{
    if (const AppSettings *settings = AppStringsScope::maybeOf(context))
        return settings->fontSize();
    return QStringLiteral("medium");
}
QString localeAt(QWidget *context)
{
    // Both scopes must be found before the strings are asked for; a header outside them formats
    // its dates in English.
    if (AppScope::maybeRead(context) && AppStringsScope::maybeRead(context))
        return MirvoContext::strings(context).intlLocale();
    return QStringLiteral("en");
}
} // namespace

double DuoAgendaDateHeader::verticalWidth(QWidget *context)
{
    return verticalWidth(fontSizeAt(context), ui::TextMeasurer::of(context).textScale());
}

double DuoAgendaDateHeader::minimumVerticalHeight(QWidget *context) { return verticalMetrics(context).minimumHeight; }

DuoAgendaVerticalMetrics DuoAgendaDateHeader::verticalMetrics(QWidget *context)
{
    return verticalMetrics(ui::TextMeasurer::of(context), fontSizeAt(context), localeAt(context), ui::Theme::read(context));
}

DuoAgendaVerticalMetrics DuoAgendaDateHeader::verticalMetrics(const ui::TextMeasurer &measurer,
                                                              const QString &fontSize, const QString &locale,
                                                              const ui::ThemeData &theme)
{
    // Every row of a strip list asks: measured once per set of inputs, for the
    // plain measurer only (a test's own measurer always measures).
    const bool plain = typeid(measurer) == typeid(ui::TextMeasurer);
    // The body font at one size stands for the theme, since the measuring takes nothing else from
    // it. Any new input to the measuring has to join this key, or headers would get metrics
    // measured for other inputs.
    const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                            .arg(fontSize, locale)
                            .arg(measurer.textScale())
                            .arg(measurer.boldText())
                            .arg(bodyFont(theme, 12, QFont::Normal).toString());
    // Shared by all callers and without a lock, so the calls have to stay on one thread.
    static QHash<QString, DuoAgendaVerticalMetrics> cache;
    if (plain) {
        if (const auto it = cache.constFind(key); it != cache.constEnd())
            return *it;
    }
    const DuoAgendaVerticalMetrics m = measureVerticalMetrics(measurer, fontSize, locale, theme);
    if (plain) {
        // The size is checked before the insert, so the cache reaches 65 entries and the next new
        // key empties it. Results are returned by value, so nobody holds a reference into it.
        if (cache.size() > 64)
            cache.clear();
        cache.insert(key, m);
    }
    return m;
}

// Takes no date: it measures every month and weekday name of the locale and keeps the widest, so
// the columns line up from one day's header to the next.
DuoAgendaVerticalMetrics DuoAgendaDateHeader::measureVerticalMetrics(const ui::TextMeasurer &measurer,
                                                                     const QString &fontSize, const QString &locale,
                                                                     const ui::ThemeData &theme)
{
    const double x = fontOffset(fontSize);
    const QFont dayFont = bodyFont(theme, 24 + x, QFont::DemiBold);
    const QFont weekdayFont = bodyFont(theme, 24 + x, QFont::Normal);
    const QFont monthFont = bodyFont(theme, 11 + x, QFont::Medium);
    const QFont labelsFont = bodyFont(theme, 11 + x, QFont::Normal);
    // Holds a capital, a letter with a descender and a CJK character, so the measured heights
    // cover mixed scripts.
    const QString sample = QStringLiteral("Ag\u65E5");

    double descent = 0;
    auto reserve = [&descent](const StyledLine &line) { descent = std::max(descent, line.height - line.ascent); };

    DuoAgendaVerticalMetrics m;
    m.labelsLineHeight = measureLine(measurer, sample, labelsFont, 1.2).height;
    const StyledLine top = measureLine(measurer, sample, dayFont, 1.0);
    reserve(top);
    m.topRowHeight = top.height;
    // 18 is the icon size that buildVertical gives the forecast, so the row holds the icon even
    // when the text is smaller.
    m.forecastRowHeight = std::max(m.labelsLineHeight, 18.0);
    // Qt 6.4 cannot ask for proportional figures: the font's default ones.
    m.dayNumberWidth = std::max(measurer.textScale() * (30 + x), measureLine(measurer, QStringLiteral("88"), dayFont, 1.0).width);
    for (int month = 1; month <= 12; ++month) {
        const StyledLine line = measureLine(measurer, format(CivilDate{2024, month, 1}, locale, QStringLiteral("MMM")), monthFont, 1.0);
        m.monthWidth = std::max(m.monthWidth, line.width);
        m.topRowHeight = std::max(m.topRowHeight, line.height);
    }
    // Seven days in a row hit each weekday once, whichever day the locale's week starts on.
    for (int day = 1; day <= 7; ++day) {
        const StyledLine line = measureLine(measurer, format(CivilDate{2024, 1, day}, locale, QStringLiteral("E")), weekdayFont, 1.0);
        reserve(line);
        m.weekdayWidth = std::max(m.weekdayWidth, line.width);
        m.topRowHeight = std::max(m.topRowHeight, line.height);
    }
    // Adds the deepest descent of the day and weekday lines to the tallest line: 24 and 5 make 29.
    // layoutVertical puts whatever the placed row does not use above it.
    m.topRowHeight += descent;
    // The 26 is a margin of 8 above and below plus two gaps of 5 between the rows. Labels and
    // forecast count even when the settings hide them, so the height does not depend on those
    // settings. Rows of 29, 13.2 and 18 give 86.2, rounded up to 87.
    m.minimumHeight = std::ceil(std::max(m.topRowHeight + m.labelsLineHeight + m.forecastRowHeight + 26, 72.0));
    m.monthWidth = std::ceil(m.monthWidth);
    m.weekdayWidth = std::ceil(m.weekdayWidth);
    // The 37 is a margin of 12 on both sides, 3 after the month and 10 after the day number, the
    // same distances layoutVertical uses. Columns of 30, 32 and 45 need 144, which beats the
    // medium base of 128.
    m.naturalWidth = std::max(verticalWidth(fontSize, measurer.textScale()),
                              m.monthWidth + m.dayNumberWidth + m.weekdayWidth + 37);
    return m;
}

// Both the room and the text size decide. Medium text at a scale of 1.6 is 19.2 and stays on one
// line; at 1.7 it is 20.4 and takes two lines however wide the header is.
bool DuoAgendaDateHeader::usesOneLine(double width, double fontOffset, double textScale)
{
    return width >= 240 && (12 + fontOffset) * textScale <= 20;
}

double DuoAgendaDateHeader::oneLineHeight(double fontOffset, double textScale)
{
    // The badge's text line plus its padding of 10, but at least 48. Medium at 1.6 comes to 38.08,
    // so the floor applies.
    return std::max((13.5 + fontOffset) * textScale * 1.3 + 10, 48.0);
}

void DuoAgendaDateHeader::clearParts()
{
    // Rebuilding can start from inside a part's own handler, so parts are deleted later and only
    // hidden now. In the vertical form the list holds just content_, and its children go with it.
    for (QWidget *part : std::as_const(parts_)) {
        part->hide();
        part->deleteLater();
    }
    parts_.clear();
    // The layouts and height sums test these pointers to learn which parts exist, so none may
    // outlive its part.
    badge_ = nullptr;
    weekday_ = nullptr;
    labels_ = nullptr;
    forecast_ = nullptr;
    month_ = nullptr;
    content_ = nullptr;
    dayNumber_ = nullptr;
    weekdayInk_ = nullptr;
}

void DuoAgendaDateHeader::rebuild()
{
    const ui::ThemeData &theme = ui::Theme::of(this);
    textScale_ = theme.textScale;
    // Reset first, so a header without settings shows neither row. Only the vertical form looks at
    // these two flags.
    showLabelsLine_ = false;
    showForecastRow_ = false;
    if (const AppSettings *settings = AppStringsScope::maybeOf(this)) {
        fontSize_ = settings->fontSize();
        showLabelsLine_ = settings->showLunar() || settings->showRokuyou() || settings->showHolidays();
        showForecastRow_ = settings->japan().value<bool>(QStringLiteral("showWeather"));
    }
    locale_ = localeAt(this);
    clearParts();
    if (config_.vertical)
        buildVertical();
    else
        buildHorizontal();
    updateGeometry();
    // Laid out here as well, because a rebuild that leaves the size unchanged brings no resize
    // event to place the new parts.
    if (config_.vertical)
        layoutVertical();
    else
        layoutHorizontal();
}

void DuoAgendaDateHeader::buildHorizontal()
{
    const ui::ThemeData &theme = ui::Theme::read(this);
    const ColorScheme &scheme = theme.scheme();
    const double x = fontOffset(fontSize_);
    const QString key = dayKey(config_.date);
    const QColor secondary = ui::roleColor(scheme.onSurfaceVariant);
    const QColor red = ui::roleColor(ui::tokens::todayRed);

    // A skeleton lets ICU choose order and punctuation for the locale, while the weekday below
    // uses a literal pattern.
    QString badgeText = IcuDateFormat::formatSkeleton(LocalDateTime::atMidnight(config_.date), locale_, QStringLiteral("MMMd"));
    if (config_.isToday) {
        badgeText = QStringLiteral("Today");
        if (AppScope::maybeRead(this) && AppStringsScope::maybeRead(this))
            badgeText = MirvoContext::strings(this).t(QStringLiteral("calendar.today"));
    }
    // Today's red wins over a given foreground here; in the vertical form the foreground wins.
    const QColor badgeColor = config_.isToday ? red : config_.foreground.value_or(ui::roleColor(scheme.onSurface));
    auto *badge = new AgendaDateBadge(badgeText, styledFont(theme, ui::TextTheme::Style::bodyMedium, 13.5 + x, QFont::DemiBold),
                                      badgeColor, config_.tint, this);
    badge->setObjectName(config_.keyPrefix + QStringLiteral("-date-") + key);
    badge_ = badge;

    const QFont small = styledFont(theme, ui::TextTheme::Style::bodyMedium, 12 + x);
    weekday_ = new ElidedLabel(format(config_.date, locale_, QStringLiteral("E")), 1, this);
    weekday_->setObjectName(config_.keyPrefix + QStringLiteral("-weekday-") + key);
    weekday_->setTextFont(small);
    weekday_->setColor(config_.isToday ? red : secondary);

    labels_ = new ElidedLabel(config_.labels, 1, this);
    labels_->setObjectName(config_.metadataKey);
    labels_->setTextFont(small);
    labels_->setColor(config_.isToday ? red : secondary);

    parts_ << badge_ << weekday_ << labels_;
    // The horizontal form shows a forecast whenever the config has one, whatever showForecastRow_
    // says.
    if (config_.weather) {
        const QColor iconTint = config_.weatherBackground.value_or(ui::roleColor(scheme.surface));
        forecast_ = new DuoAgendaForecast(*config_.weather, small, secondary, 20, iconTint, 100, this);
        forecast_->setObjectName(config_.keyPrefix + QStringLiteral("-weather-") + key);
        forecast_->setOnTap(config_.onWeatherTap);
        parts_ << forecast_;
    }
    // Qt keeps a child hidden when it is added to a parent already on screen, so each part has to
    // be shown.
    for (QWidget *part : std::as_const(parts_))
        part->show();
}

void DuoAgendaDateHeader::buildVertical()
{
    const ui::ThemeData &theme = ui::Theme::read(this);
    const ColorScheme &scheme = theme.scheme();
    const double x = fontOffset(fontSize_);
    const QString key = dayKey(config_.date);
    metrics_ = verticalMetrics(ui::TextMeasurer::of(this), fontSize_, locale_, theme);
    // The parts sit in a box of their own, drawn scaled down when the header is smaller.
    content_ = new QWidget(this);
    parts_ << content_;
    const QColor secondary = ui::roleColor(scheme.onSurfaceVariant);
    // Fades a given foreground by the first factor and the theme's secondary colour by the second,
    // multiplying any alpha already there. A foreground of alpha 0.5 at 0.88 becomes 0.44; with no
    // foreground the month keeps full strength and the weekday gets 0.85.
    auto faded = [this, &secondary](double opacity, double secondaryOpacity = 1.0) {
        QColor c = config_.foreground ? *config_.foreground : secondary;
        c.setAlphaF(float(c.alphaF() * (config_.foreground ? opacity : secondaryOpacity)));
        return c;
    };

    // The strip texts apply the text scale themselves.
    const QFont monthFont = bodyFont(theme, 11 + x, QFont::Medium);
    const QFont dayFont = bodyFont(theme, 24 + x, QFont::DemiBold);
    const QFont weekdayFont = bodyFont(theme, 24 + x, QFont::Normal);

    QColor dayColor = ui::roleColor(scheme.onSurface);
    if (config_.foreground)
        dayColor = *config_.foreground;
    else if (config_.isToday)
        dayColor = systemRed(theme.theme.brightness, false);
    const CalendarStripBottomAlignedText::Text dayText{QString::number(config_.date.day), dayFont, dayColor};

    month_ = new CalendarStripBottomAlignedText({format(config_.date, locale_, QStringLiteral("MMM")), monthFont, faded(0.88)},
                                                std::nullopt, content_);
    month_->setObjectName(config_.keyPrefix + QStringLiteral("-month-") + key);
    dayNumber_ = new CalendarStripBottomAlignedText(dayText, std::nullopt, content_);
    dayNumber_->setObjectName(config_.keyPrefix + QStringLiteral("-date-") + key);
    weekdayInk_ = new CalendarStripBottomAlignedText({format(config_.date, locale_, QStringLiteral("E")), weekdayFont, faded(0.72, 0.85)},
                                                     dayText, content_);
    weekdayInk_->setObjectName(config_.keyPrefix + QStringLiteral("-weekday-") + key);
    // The visible weekday is the short form, so assistive tools get the full name.
    weekdayInk_->setAccessibleName(format(config_.date, locale_, QStringLiteral("EEEE")));

    for (auto *text : {month_, dayNumber_, weekdayInk_}) {
        // The row is placed by reported baselines, so a changed baseline needs a new layout. A
        // replaced text may still signal before it is deleted; that only lays out the current
        // parts once more.
        connect(text, &CalendarStripBottomAlignedText::baselineChanged, this, [this] { layoutVertical(); });
        if (config_.ignoresPointer)
            text->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    if (showLabelsLine_) {
        labels_ = new ElidedLabel(config_.labels, 1, content_);
        labels_->setObjectName(config_.metadataKey);
        labels_->setTextFont(styledFont(theme, ui::TextTheme::Style::bodyMedium, 11 + x));
        labels_->setLineHeight(1.2);
        labels_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        labels_->setColor(faded(0.82));
        if (config_.ignoresPointer)
            labels_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Without weather no part is made, yet layoutVertical still keeps the row's space while the
    // setting is on, so days with and without a forecast line up.
    if (showForecastRow_ && config_.weather) {
        const QColor iconTint = config_.weatherBackground.value_or(ui::roleColor(scheme.surface));
        forecast_ = new DuoAgendaForecast(*config_.weather, styledFont(theme, ui::TextTheme::Style::bodyMedium, 11 + x),
                                          faded(0.84), 18, iconTint, 100, content_);
        forecast_->setObjectName(config_.keyPrefix + QStringLiteral("-weather-") + key);
        forecast_->setOnTap(config_.onWeatherTap);
    }
    // Only direct children: what lies inside a part, such as the forecast's icon, is left to that
    // part.
    for (QWidget *part : content_->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        part->show();
    content_->show();
}

int DuoAgendaDateHeader::twoLineHeight() const
{
    const int row1 = qMax(badge_ ? badge_->sizeHint().height() : 0, weekday_ ? weekday_->sizeHint().height() : 0);
    const int row2 = qMax(labels_ ? labels_->sizeHint().height() : 0, forecast_ ? forecast_->sizeHint().height() : 0);
    // Margins of 4 and a gap of 2, as layoutHorizontal places them; keep both in step. Rows of 29
    // and 20 give 59, and anything below 56 is raised to it.
    return qMax(4 + row1 + 2 + row2 + 4, 56);
}

int DuoAgendaDateHeader::heightForWidth(int width) const
{
    if (config_.vertical)
        return int(metrics_.minimumHeight);
    const double x = fontOffset(fontSize_);
    if (usesOneLine(width, x, textScale_))
        return int(std::ceil(oneLineHeight(x, textScale_)));
    return twoLineHeight();
}

QSize DuoAgendaDateHeader::sizeHint() const
{
    if (config_.vertical)
        return QSize(int(std::ceil(metrics_.naturalWidth)), int(metrics_.minimumHeight));
    // 320 is wide enough for one line, so the hint has two only when the text is scaled up too
    // far.
    return QSize(320, heightForWidth(320));
}

QSize DuoAgendaDateHeader::minimumSizeHint() const
{
    // The vertical form may shrink to nothing, because layoutVertical scales its content down to
    // fit.
    if (config_.vertical)
        return QSize(0, 0);
    return QSize(0, heightForWidth(width()));
}

void DuoAgendaDateHeader::resizeEvent(QResizeEvent *event)
{
    ui::View::resizeEvent(event);
    if (config_.vertical)
        layoutVertical();
    else
        layoutHorizontal();
}

void DuoAgendaDateHeader::layoutHorizontal()
{
    // A resize can arrive after the config has switched form but before the rebuild, when the
    // horizontal parts do not exist.
    if (!badge_)
        return;
    const double x = fontOffset(fontSize_);
    oneLine_ = usesOneLine(width(), x, textScale_);
    const int left = 8;
    const int right = width() - 12;
    const QSize badge = badge_->sizeHint();
    const QSize weekday = weekday_->sizeHint();
    const QSize forecast = forecast_ ? forecast_->sizeHint() : QSize();
    if (oneLine_) {
        const int h = height();
        auto centred = [h](int height) { return (h - height) / 2; };
        const int forecastWidth = forecast_ ? forecast.width() + 8 : 0;
        // What the badge and labels share once margins, gaps, weekday and forecast are taken off.
        // The badge gets up to three fifths, the labels the other two fifths plus whatever the
        // badge leaves. At width 320 with a weekday of 30 and a forecast of 80, free is 166: the
        // badge may take 99, and if it needs 60 the labels may take 66 + 39 = 105.
        const int free = qMax(0, right - left - 8 - weekday.width() - 8 - forecastWidth);
        const int badgeWidth = qMin(badge.width(), free * 3 / 5);
        int at = left;
        badge_->setGeometry(at, centred(badge.height()), badgeWidth, badge.height());
        at += badgeWidth + 8;
        weekday_->setGeometry(at, centred(weekday.height()), weekday.width(), weekday.height());
        at += weekday.width() + 8;
        const QSize labels = labels_->sizeHint();
        const int labelsWidth = qMin(labels.width(), free * 2 / 5 + (free * 3 / 5 - badgeWidth));
        labels_->setGeometry(at, centred(labels.height()), qMax(0, labelsWidth), labels.height());
        if (forecast_)
            forecast_->setGeometry(right - forecast.width(), centred(forecast.height()), forecast.width(), forecast.height());
        return;
    }
    // Two lines.
    const int row1 = qMax(badge.height(), weekday.height());
    // The weekday takes what the badge leaves on the first line. At width 200 the badge gets at
    // most 103.
    const int badgeWidth = qMin(badge.width(), qMax(0, (right - left - 8) * 3 / 5));
    badge_->setGeometry(left, 4 + (row1 - badge.height()) / 2, badgeWidth, badge.height());
    const int weekdayLeft = left + badgeWidth + 8;
    weekday_->setGeometry(weekdayLeft, 4 + (row1 - weekday.height()) / 2, qMax(0, right - weekdayLeft), weekday.height());
    const int top2 = 4 + row1 + 2;
    const QSize labels = labels_->sizeHint();
    // Without a forecast its size is the invalid QSize, height -1, so the labels alone set the
    // row.
    const int row2 = qMax(labels.height(), forecast.height());
    const int labelsRight = forecast_ ? right - forecast.width() - 8 : right;
    labels_->setGeometry(left, top2 + (row2 - labels.height()) / 2, qMax(0, labelsRight - left), labels.height());
    if (forecast_)
        forecast_->setGeometry(right - forecast.width(), top2 + (row2 - forecast.height()) / 2, forecast.width(), forecast.height());
}

void DuoAgendaDateHeader::layoutVertical()
{
    // Also reached from resizes and baseline signals, so it must cope with the vertical parts not
    // being there.
    if (!month_ || !content_)
        return;
    const DuoAgendaVerticalMetrics &m = metrics_;
    // Natural size at least; a smaller header draws it scaled down, from the left.
    const double fit = std::min({1.0, width() / std::max(1.0, m.naturalWidth), height() / std::max(1.0, m.minimumHeight)});
    // When shrunk, the content keeps its natural width and takes a height that fills the header
    // after scaling. With natural 128 by 87 in a header of 96 by 87, fit is 0.75 and the content
    // is 128 by 116. Otherwise it grows with the header.
    const double contentWidth = fit < 1 ? m.naturalWidth : std::max(m.naturalWidth, double(width()));
    const double contentHeight = fit < 1 ? std::max(m.minimumHeight, height() / fit) : std::max(m.minimumHeight, double(height()));
    content_->setGeometry(0, 0, int(std::ceil(contentWidth)), int(std::ceil(contentHeight)));
    if (fit < 1) {
        auto *effect = ui::PaintTransformEffect::on(content_);
        effect->setAnchor(Qt::AlignLeft | Qt::AlignTop);
        effect->set(1.0, fit);
    } else if (content_->graphicsEffect()) {
        // Clearing the effect also deletes it, so a header back at full size paints without a
        // transform.
        content_->setGraphicsEffect(nullptr);
    }
    const double innerWidth = contentWidth - 24;
    double blockHeight = m.topRowHeight;
    if (labels_)
        blockHeight += 5 + m.labelsLineHeight;
    // Tests the setting rather than forecast_, so the block is centred alike for days without a
    // forecast.
    if (showForecastRow_)
        blockHeight += 5 + m.forecastRowHeight;
    double y = std::max(8.0, (contentHeight - blockHeight) / 2);

    // The top row: month, 3, day number, 10, free space, weekday; by reported baselines.
    QList<BaselineRow::Item> items;
    for (auto *text : {month_, dayNumber_, weekdayInk_})
        items.append({QSizeF(text->sizeHint()), text->reportedBaseline()});
    const BaselineRow::Placement placed = BaselineRow::place(items, 0);
    // Pushes the placed texts to the bottom of the measured row, next to the labels below.
    const double rowTop = y + std::max(0.0, m.topRowHeight - placed.size.height());
    // The weekday column ends at the right margin if there is room, otherwise it follows the day
    // number after its gap. With a content width of 160 and columns of 30, 32 and 45 it starts at
    // 12 + max(75, 91) = 103 and ends at 148.
    const double xs[3] = {12, 12 + m.monthWidth + 3, 12 + std::max(m.monthWidth + 3 + m.dayNumberWidth + 10, innerWidth - m.weekdayWidth)};
    int i = 0;
    for (auto *text : {month_, dayNumber_, weekdayInk_}) {
        const double top = rowTop + placed.positions.at(i).y();
        // Widgets sit on whole pixels, so the fraction goes into the painting: a top of 10.4 puts
        // the widget at 10 and draws 0.4 lower.
        const int whole = int(std::floor(top));
        text->setPaintShift(top - whole);
        QSize size = text->sizeHint();
        // One more pixel of height, so the text shifted down by that fraction is not clipped.
        size.rheight() += 1;
        text->setGeometry(QRect(QPoint(int(std::lround(xs[i])), whole), size));
        ++i;
    }
    y += m.topRowHeight;
    if (labels_) {
        y += 5;
        labels_->setGeometry(12, int(std::lround(y)), int(innerWidth), int(std::ceil(m.labelsLineHeight)));
        y += m.labelsLineHeight;
    }
    if (showForecastRow_) {
        y += 5;
        if (forecast_) {
            const QSize size = forecast_->sizeHint();
            // Ends at the right margin, under the right-aligned labels, and is centred in the
            // row's height.
            forecast_->setGeometry(int(12 + innerWidth) - size.width(),
                                   int(std::lround(y + (m.forecastRowHeight - size.height()) / 2)), size.width(), size.height());
        }
    }
}

bool DuoAgendaDateHeader::event(QEvent *event)
{
    // Made before it had a place: the scopes it reads are known only now.
    if (event->type() == QEvent::ParentChange)
        markNeedsRebuild();
    return ui::View::event(event);
}

void DuoAgendaDateHeader::paintEvent(QPaintEvent *event) { ui::View::paintEvent(event); }

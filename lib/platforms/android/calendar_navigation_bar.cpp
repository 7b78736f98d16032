/*
 * Builds and paints the bar above the calendar, and turns taps on it into date jumps on the
 * controller or into the callbacks handed in with the inputs. A rebuild reads the settings and the
 * time, reduces them to a shape that says which parts the row holds, and builds the row anew only
 * when that shape differs. Otherwise it hands fresh values to the parts already there. Moves of
 * the controller skip the rebuild and refresh just the chevrons. While the zone clock is due, a
 * ticker asks for one rebuild after another to advance its time.
 */
#include "platforms/android/calendar_navigation_bar.h"

#include "shared/app/accessibility.h"
#include "shared/app/animation.h"
#include "shared/app/app_lifecycle.h"
#include "shared/app/app_scope.h"
#include "shared/app/theme.h"
#include "shared/app/ticker_mode.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/month/month_calendar_title.h"
#include "shared/presentation/calendar/weather/calendar_theme_header_background.h"
#include "shared/presentation/calendar/weather/calendar_weather.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/pixel_font.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/async.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/icu_date_format.h"
#include "shared/utils/tz_database.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimeZone>

namespace app {

namespace {

// The function-local static is created on first use and handed out by reference, so the getter and
// setter below share one string. It stays in force until it is set again.
QString &deviceZoneOverride()
{
    static QString zone;
    return zone;
}

// A full-size area that only answers taps (the empty slots and the background).
class TapArea : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    // QAbstractButton leaves paintEvent pure virtual, so this empty body is what lets the class be
    // instantiated, and it lets the header behind show through.
    void paintEvent(QPaintEvent *) override {}
};

// Year-and-month arithmetic on the navigation month: months since year 0.
qint64 monthIndex(CivilDate month) { return 12 * qint64(month.year) + (month.month - 1); }

// The year a step of `delta` months reaches, by the bar's rounding (towards zero).
qint64 targetYear(CivilDate month, int delta) { return (12 * qint64(month.year) + month.month + delta - 1) / 12; }

// A stepper's word between its chevrons: 13 medium in the on-surface colour at
// 80 %, left out of what assistive technology reads (the chevrons say it).
class StepperLabel : public ui::Themed<QWidget> {
public:
    // The width is fixed to the size hint, so the neighbours in the row cannot stretch or squeeze
    // the word.
    explicit StepperLabel(QString text, QWidget *parent = nullptr) : Themed<QWidget>(parent), text_(std::move(text))
    {
        setObjectName(QStringLiteral("navbar-stepper-label"));
        ui::setDecorative(this);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }
    const QString &text() const { return text_; }
    QSize sizeHint() const override
    {
        // Both measures are rounded up, because a size cut down to whole pixels could clip the
        // edge of the word.
        const QFontMetricsF m(labelFont());
        return QSize(int(std::ceil(m.horizontalAdvance(text_))), int(std::ceil(m.height())));
    }

protected:
    // The size hint depends on the font, so a theme change has to ask for a new layout as well as
    // a repaint.
    void applyTheme(const ui::ThemeData &) override { updateGeometry(); update(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(labelFont());
        p.setPen(ui::roleColor(ui::Theme::read(this).scheme().onSurface, 0.8));
        p.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QFont labelFont() const { return pixelFont(font(), 13, QFont::Medium); }
    QString text_;
};

} // namespace

// The clock is wanted only when the chosen zone reads differently from the device right now.
// Offsets are compared, not names: with Europe/Paris chosen on a device in Europe/Berlin both
// offsets are equal and the answer is false. Because the offsets are taken at `now`, the answer
// can change when one of the zones shifts its clocks. An unset or unknown zone name gives false.
bool calendarNavbarShowsClock(const AppSettings &settings, Instant now)
{
    const QString &name = settings.timezone();
    if (name.isEmpty())
        return false;
    const TimeZone *zone = TimeZoneDatabase::instance().find(name);
    if (!zone)
        return false;
    const TimeZone &device = TimeZoneDatabase::instance().zoneOrUtc(calendar_navbar::deviceZone());
    return zone->offsetAt(now) != device.offsetAt(now);
}

namespace calendar_navbar {

// An empty override means that the system's zone is asked for on each call, so setting an empty
// string takes the override back.
QString deviceZone()
{
    const QString &zone = deviceZoneOverride();
    return zone.isEmpty() ? QString::fromUtf8(QTimeZone::systemTimeZoneId()) : zone;
}

void setDeviceZone(const QString &zone) { deviceZoneOverride() = zone; }

// Tells whether a step stays within years 1 to 9999, the same limits changedDate applies. January
// of year 1 with -1 gives (12 + 1 - 1 - 1) / 12 = 0 and is refused; December 9999 with +1 gives
// 120000 / 12 = 10000 and is refused too.
bool canChangeMonth(CivilDate navigationMonth, int delta)
{
    const qint64 year = targetYear(navigationMonth, delta);
    return year >= 1 && year <= 9999;
}

// Moves the navigation month by `delta` months and keeps the selected day where the new month has
// it. From January 2024 with the 31st selected, +1 gives index 24289, so year 2024 and remainder
// 1, which is February, and the day is clamped to 29. No value is returned when the target leaves
// years 1 to 9999.
std::optional<CivilDate> changedDate(CivilDate navigationMonth, CivilDate selected, int delta)
{
    const qint64 t = monthIndex(navigationMonth) + delta;
    const qint64 year = t / 12;
    // The remainder of a negative number is negative in C++, so 12 is added and the remainder
    // taken again to keep the month within 1 to 12.
    const int month = int(((t % 12) + 12) % 12) + 1;
    // The range is checked before the day is clamped, so daysInMonth is asked only about years
    // from 1 to 9999.
    if (year <= 0 || year >= 10000)
        return std::nullopt;
    const int day = std::clamp(selected.day, 1, CivilDate::daysInMonth(int(year), month));
    return CivilDate{int(year), month, day};
}

TimezoneClock::TimezoneClock(QWidget *parent) : Themed<QAbstractButton>(parent)
{
    setObjectName(QStringLiteral("navbar-timezone"));
    setCursor(Qt::PointingHandCursor);
}

// Takes the time in the chosen zone and keeps the two texts that paintEvent draws. Calling it on
// every rebuild is cheap, since it asks for a repaint only when one of the texts has changed.
void TimezoneClock::showTime(const AppSettings &settings, Instant now, const QString &locale)
{
    const QString zoneName = settings.timezone();
    const ZonedDateTime local(now, CalendarDates::zone(zoneName));
    const QString pattern = settings.use24Hour() ? QStringLiteral("HH:mm:ss") : QStringLiteral("h:mm:ss a");
    QString display = zoneName;
    display.replace(u'_', u' ');
    const QString time = IcuDateFormat::formatPattern(local.local(), locale, pattern);
    // Only the part after the last slash is drawn, while the tooltip keeps the whole name:
    // "America/New_York" shows "New York". A name without a slash gives index -1, so mid(0) keeps
    // all of it.
    const QString name = display.mid(display.lastIndexOf(u'/') + 1);
    setToolTip(display);
    if (time == time_ && name == name_)
        return;
    time_ = time;
    name_ = name;
    update();
}

QFont TimezoneClock::timeFont() const { return pixelFont(font(), 24, QFont::Bold); }
QFont TimezoneClock::nameFont() const { return pixelFont(font(), 12); }

// The size both lines need before scaling. The second line counts 10 for the globe and 2 for the
// gap before the name; paintEvent uses the same 12, so the two have to change together.
QSizeF TimezoneClock::naturalSize() const
{
    const QFontMetricsF time(timeFont());
    const QFontMetricsF name(nameFont());
    const double w = std::max(time.horizontalAdvance(time_), 10 + 2 + name.horizontalAdvance(name_));
    return QSizeF(w, time.height() + name.height());
}

// The factor that fits both lines into the padded button; it shrinks them but does not enlarge
// them. With a natural width of 110 in a button 96 wide the room is 88, so the factor is at most
// 0.8.
double TimezoneClock::scale() const
{
    // Padded 4 at the top and 8 at the right.
    const QSizeF room(std::max(1, width() - 8), std::max(1, height() - 4));
    const QSizeF natural = naturalSize();
    // An empty natural size would make the divisions below divide by zero.
    if (natural.isEmpty())
        return 1;
    return std::min({1.0, room.width() / natural.width(), room.height() / natural.height()});
}

void TimezoneClock::paintEvent(QPaintEvent *)
{
    const ui::ThemeData &theme = ui::Theme::read(this);
    const QColor ink = ui::roleColor(theme.scheme().onSurface);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(ui::roleColor(theme.scheme().onSurface, 0.08));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    const double s = scale();
    const QSizeF natural = naturalSize();
    // Centres the scaled block in the height left under the 4 of top padding. In a height of 48
    // with a block 40 high at scale 1, it starts at 4 + (44 - 40) / 2 = 6.
    const double top = 4 + (height() - 4 - natural.height() * s) / 2;
    p.translate(0, top);
    p.scale(s, s);
    const QFontMetricsF tm(timeFont());
    const QFontMetricsF nm(nameFont());
    p.setPen(ink);
    p.setFont(timeFont());
    p.drawText(QPointF(0, tm.ascent()), time_);
    const double rowTop = tm.height();
    paintGlyph(p, Glyph::globe, QRectF(0, rowTop + (nm.height() - 10) / 2, 10, 10), ink);
    p.setFont(nameFont());
    // The painter is already scaled here, so the available width is divided by the scale to get it
    // in the painter's units, and then the globe and its gap are taken off. At scale 0.5 and width
    // 96 that leaves 88 / 0.5 - 12 = 164. The lower bound of 0.01 keeps the divisor away from
    // zero.
    const double room = (width() - 8) / std::max(s, 0.01) - 12;
    p.drawText(QPointF(12, rowTop + nm.ascent()), nm.elidedText(name_, Qt::ElideRight, room));
}

} // namespace calendar_navbar

// The header background is created before the tap area, so the tap area lies above it and gets the
// taps. The row is not built here: it needs the settings, which the first rebuild reads.
CalendarNavigationBar::CalendarNavigationBar(Inputs inputs, QWidget *parent)
    : ui::View(parent), inputs_(std::move(inputs))
{
    setObjectName(QStringLiteral("calendar-navbar"));
    header_ = new CalendarThemeHeaderBackground({}, this);
    header_->setObjectName(QStringLiteral("month-theme-header"));
    auto *tap = new TapArea(this);
    tap->setObjectName(QStringLiteral("navbar-background"));
    connect(tap, &QAbstractButton::clicked, this, [this] { background(); });
    backgroundTap_ = tap;
    // The ticker stops while the app is paused or hidden. On resume it is decided again, and the
    // rebuild replaces the time that stood still meanwhile. The inactive state leaves the ticker
    // as it is.
    lifecycle_ = ui::AppLifecycle::instance().listen([this] {
        switch (ui::AppLifecycle::instance().state()) {
        case ui::AppLifecycleState::resumed:
            updateTimer();
            markNeedsRebuild();
            break;
        case ui::AppLifecycleState::paused:
        case ui::AppLifecycleState::hidden: ticker_.stop(); break;
        case ui::AppLifecycleState::inactive:
        case ui::AppLifecycleState::detached: break;
        }
    });
    tickers_ = ui::tickerModeChanges().listen([this] { updateTimer(); });
    // The inputs are already stored, so the controller compares equal here; the listener that is
    // not yet active is what makes this call subscribe to it.
    setInputs(inputs_);
}

CalendarNavigationBar::~CalendarNavigationBar() { ticker_.stop(); }

// Another controller means a new subscription and a cleared shape. The title is built on a
// particular controller, so clearing the shape forces the next rebuild to compose the row again
// even if its layout stays the same.
void CalendarNavigationBar::setInputs(Inputs inputs)
{
    const bool otherController = inputs.controller != inputs_.controller || !controllerListener_.isActive();
    inputs_ = std::move(inputs);
    // The parts call the callbacks through the inputs, so only another controller builds them again.
    if (otherController) {
        controllerListener_.reset();
        if (inputs_.controller)
            controllerListener_ = inputs_.controller->listen([this] { refreshCentre(); });
        shape_.reset();
    }
    markNeedsRebuild();
}

// A negative inset counts as zero. The height changes with the inset, so the parent's layout is
// told and the children are placed at once.
void CalendarNavigationBar::setTopInset(double inset)
{
    topInset_ = std::max(0.0, inset);
    updateGeometry();
    place();
}

int CalendarNavigationBar::preferredHeight() const { return barHeight + int(std::lround(topInset_)); }

// The month that the steps start from: the visible one when the inputs ask to follow it, otherwise
// the month of the selected date. The two can differ once the view has moved away from the
// selection.
CivilDate CalendarNavigationBar::navigationMonth() const
{
    if (!inputs_.controller)
        return CivilDate{};
    return inputs_.followVisibleMonth ? inputs_.controller->visibleMonth()
                                      : monthStartDate(inputs_.controller->selectedDate());
}

bool CalendarNavigationBar::canChangeMonth(int delta) const
{
    return calendar_navbar::canChangeMonth(navigationMonth(), delta);
}

// The month comes from navigationMonth and the day from the selection. A step of 12 is a year: 29
// February 2024 leads to 28 February 2025. A step out of range does nothing, even if it is called
// without going through a disabled chevron.
void CalendarNavigationBar::changeMonth(int delta)
{
    if (!inputs_.controller)
        return;
    const std::optional<CivilDate> date =
        calendar_navbar::changedDate(navigationMonth(), inputs_.controller->selectedDate(), delta);
    if (date)
        inputs_.controller->jumpToDate(*date, {.animated = true, .force = true, .recenter = true});
}

// Shared by the bar's background and the empty side slots. It goes by the theme that the last
// rebuild found.
void CalendarNavigationBar::background()
{
    if (weatherTheme_)
        runDetached(showCalendarWeather(this));
    else if (inputs_.onOpenYear)
        inputs_.onOpenYear();
}

// Runs the ticker only while the clock is on show. The conditions repeat those rebuild uses to
// pick the clock, so both have to change together. It judges by the stored settings, so rebuild
// must refresh them before calling this. A ticker that is already active is left alone.
void CalendarNavigationBar::updateTimer()
{
    const bool run = ui::tickersEnabled(this) && !settings_.usesStepperNavigation()
                     && !settings_.japan().isOn(QStringLiteral("showTopLeftAIButton"))
                     && calendarNavbarShowsClock(settings_, Clock::instance().now());
    if (run && !ticker_.isActive())
        ticker_.start(tickMs, [this] { tick(); });
    else if (!run)
        ticker_.stop();
}

// Starts the next interval before asking for the rebuild. If that rebuild finds the clock no
// longer due, its call to updateTimer stops the ticker again.
void CalendarNavigationBar::tick()
{
    ticker_.start(tickMs, [this] { tick(); });
    // The build reads the time again.
    if (ui::isMounted(this))
        markNeedsRebuild();
}

void CalendarNavigationBar::rebuild()
{
    const AppServices &services = AppScope::of(this);
    settings_ = services.repository->workspace().settings();
    const AppStrings strings = MirvoContext::strings(this);
    const Instant now = Clock::instance().now();
    const JapanPreferences &japan = settings_.japan();

    Shape shape;
    shape.stepper = settings_.usesStepperNavigation();
    // The assistant button and the clock compete for the left slot and the assistant wins; the
    // stepper layout has neither.
    const bool assistant = !shape.stepper && japan.isOn(QStringLiteral("showTopLeftAIButton"));
    const bool clock = !shape.stepper && !assistant && calendarNavbarShowsClock(settings_, now);
    // The bar offers the settings button only when the toolbar does not hold that item, so it is
    // not shown twice.
    const bool settingsButton =
        !settings_.customToolbarConfiguration().items().contains(CalendarToolbarItem::settings);
    const PreferenceValue themeImage = japan[QStringLiteral("themeImage")];
    // The preference can hold other types, and std::get throws on the wrong one, so the type is
    // tested first.
    weatherTheme_ = std::holds_alternative<QString>(themeImage) && std::get<QString>(themeImage) == u"theme6";
    const bool needsCity = weatherTheme_ && calendarWeatherNeedsLocation(settings_);
    shape.left = assistant ? Left::assistant : clock ? Left::clock : Left::empty;
    // A missing weather city takes the right slot ahead of the settings button, which gets the
    // slot again once the city is no longer needed.
    shape.right = needsCity ? Right::weatherCity : settingsButton ? Right::settings : Right::empty;
    // An unchanged shape keeps the widgets, so the rebuilds made for the clock do not replace a
    // button while it is being pressed. The title and clock are touched only after this, since
    // composing replaces them.
    if (shape_ != shape || !title_)
        compose(shape);

    CalendarThemeHeaderBackground::Config header;
    header.settings = settings_;
    header.verticalOffset = -24;
    header.motionAllowed = true;
    header_->setConfig(header);
    title_->setSettings(settings_);
    title_->setLocale(strings.intlLocale());
    if (clock_)
        clock_->showTime(settings_, now, strings.intlLocale());
    // Every dependency change (a settings change among them) decides the ticker again.
    updateTimer();
    // New chevrons start out enabled and a new row has no geometry yet, so both are settled after
    // composing.
    refreshCentre();
    place();
}

// Replaces the whole row. Deleting the old one also deletes the widgets its layouts had adopted,
// so the pointers that later code tests, such as the clock's, are cleared first and set again only
// for the parts this shape has.
void CalendarNavigationBar::compose(const Shape &shape)
{
    shape_ = shape;
    delete row_;
    clock_ = nullptr;
    leftSlot_ = rightSlot_ = centre_ = nullptr;
    const AppStrings strings = MirvoContext::strings(this);
    // The callbacks hold a guarded pointer and look up the handler when they are clicked, so they
    // see the current inputs and do nothing once the bar is gone.
    const QPointer<CalendarNavigationBar> self(this);
    row_ = new QWidget(this);
    row_->setObjectName(QStringLiteral("navbar-row"));
    auto *layout = new QHBoxLayout(row_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    title_ = new MonthCalendarTitle(*inputs_.controller, settings_, strings.intlLocale(), [self] {
        if (self && self->inputs_.onOpenYear)
            self->inputs_.onOpenYear();
    });
    title_->setObjectName(QStringLiteral("navbar-title"));
    title_->setFixedHeight(rowHeight);

    const auto chevron = [&](Glyph glyph, int size, QSize box, const QString &tip, const char *key) {
        auto *button = new IconButton(glyph, tip, size);
        button->setObjectName(QString::fromLatin1(key));
        button->setFixedSize(box);
        return button;
    };

    // The stepper layout has no side slots: the year stepper, the title and the month stepper fill
    // the row, and the title takes the spare width.
    if (shape.stepper) {
        layout->addWidget(stepper("navbar-year-stepper", strings.t(QStringLiteral("calendar.year")),
                                  strings.t(QStringLiteral("ui.macos.date.navigation.previous_year")),
                                  strings.t(QStringLiteral("ui.macos.date.navigation.next_year")),
                                  "navbar-previous-year", "navbar-next-year", 12));
        layout->addWidget(title_, 1);
        layout->addWidget(stepper("navbar-month-stepper", strings.t(QStringLiteral("calendar.month")),
                                  strings.t(QStringLiteral("calendar.previous.month")),
                                  strings.t(QStringLiteral("calendar.next.month")), "navbar-previous-month",
                                  "navbar-next-month", 1));
    } else {
        switch (shape.left) {
        case Left::assistant: {
            auto *button = chevron(Glyph::robot, 24, QSize(narrowSlot, rowHeight),
                                   strings.t(QStringLiteral("toolbar.ai")), "open-ai");
            connect(button, &QAbstractButton::clicked, this, [self] {
                if (self && self->inputs_.onOpenAssistant)
                    self->inputs_.onOpenAssistant();
            });
            leftSlot_ = button;
            break;
        }
        case Left::clock:
            clock_ = new calendar_navbar::TimezoneClock;
            clock_->setAccessibleName(strings.t(QStringLiteral("settings.timezone")));
            clock_->setFixedSize(clockSlot, rowHeight);
            connect(clock_, &QAbstractButton::clicked, this, [self] {
                if (self && self->inputs_.onOpenTimeZone)
                    self->inputs_.onOpenTimeZone();
            });
            leftSlot_ = clock_;
            break;
        case Left::empty: leftSlot_ = tapArea("navbar-left-date"); break;
        }
        leftSlot_->setFixedSize(shape.left == Left::clock ? clockSlot : narrowSlot, rowHeight);
        layout->addWidget(leftSlot_);

        centre_ = new QWidget;
        centre_->setObjectName(QStringLiteral("navbar-centre"));
        auto *middle = new QHBoxLayout(centre_);
        middle->setContentsMargins(0, 0, 0, 0);
        middle->setSpacing(0);
        previousYear_ = chevron(Glyph::chevronLeft, 28, QSize(44, 48),
                                strings.t(QStringLiteral("ui.macos.date.navigation.previous_year")),
                                "navbar-previous-year");
        connect(previousYear_, &QAbstractButton::clicked, this, [self] {
            if (self)
                self->changeYear(-1);
        });
        nextYear_ = chevron(Glyph::chevronRight, 28, QSize(44, 48),
                            strings.t(QStringLiteral("ui.macos.date.navigation.next_year")), "navbar-next-year");
        connect(nextYear_, &QAbstractButton::clicked, this, [self] {
            if (self)
                self->changeMonth(12);
        });
        middle->addWidget(previousYear_);
        middle->addWidget(title_, 1);
        middle->addWidget(nextYear_);
        layout->addWidget(centre_, 1);

        switch (shape.right) {
        case Right::weatherCity: {
            auto *button = chevron(Glyph::addLocation, 24, QSize(narrowSlot, rowHeight),
                                   strings.t(QStringLiteral("weather.select.city")), "navbar-weather-location");
            connect(button, &QAbstractButton::clicked, this, [self] {
                if (self)
                    runDetached(chooseCalendarWeatherLocation(self));
            });
            rightSlot_ = button;
            break;
        }
        case Right::settings: {
            auto *button = chevron(Glyph::settings, 22, QSize(narrowSlot, rowHeight),
                                   strings.t(QStringLiteral("settings.title")), "open-settings");
            connect(button, &QAbstractButton::clicked, this, [self] {
                if (self && self->inputs_.onOpenSettings)
                    self->inputs_.onOpenSettings();
            });
            rightSlot_ = button;
            break;
        }
        case Right::empty: rightSlot_ = tapArea("navbar-right-date"); break;
        }
        rightSlot_->setFixedSize(narrowSlot, rowHeight);
        layout->addWidget(rightSlot_);
    }
    // A child added to a parent that is already visible stays hidden until it is shown.
    row_->show();
}

QWidget *CalendarNavigationBar::tapArea(const char *key)
{
    auto *tap = new TapArea;
    tap->setObjectName(QString::fromLatin1(key));
    connect(tap, &QAbstractButton::clicked, this, [this] { background(); });
    return tap;
}

// Builds a pair of chevrons around a word. `delta` is the step in months and also decides which
// members keep the buttons: 12 fills the year pair, any other value the month pair. refreshCentre
// enables the buttons through those members.
QWidget *CalendarNavigationBar::stepper(const char *key, const QString &label, const QString &previousTip,
                                        const QString &nextTip, const char *previousKey, const char *nextKey,
                                        int delta)
{
    auto *box = new QWidget;
    box->setObjectName(QString::fromLatin1(key));
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const auto button = [&](Glyph glyph, const QString &tip, const char *name) {
        auto *b = new IconButton(glyph, tip, 22);
        b->setObjectName(QString::fromLatin1(name));
        b->setFixedSize(40, 48);
        return b;
    };
    auto *previous = button(Glyph::chevronLeft, previousTip, previousKey);
    auto *text = new StepperLabel(label);
    auto *next = button(Glyph::chevronRight, nextTip, nextKey);
    const QPointer<CalendarNavigationBar> self(this);
    connect(previous, &QAbstractButton::clicked, this, [self, delta] {
        if (self)
            self->changeMonth(-delta);
    });
    connect(next, &QAbstractButton::clicked, this, [self, delta] {
        if (self)
            self->changeMonth(delta);
    });
    if (delta == 12) {
        previousYear_ = previous;
        nextYear_ = next;
    } else {
        previousMonth_ = previous;
        nextMonth_ = next;
    }
    layout->addWidget(previous);
    layout->addWidget(text);
    layout->addWidget(next);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return box;
}

// Runs after a rebuild and on each notice from the controller. The month chevrons are touched only
// in the stepper layout, the only one that creates them.
void CalendarNavigationBar::refreshCentre()
{
    // The steps are judged from the navigation month each time the controller moves.
    const int year = navigationMonth().year;
    if (shape_ && shape_->stepper) {
        if (previousYear_)
            previousYear_->setEnabled(canChangeMonth(-12));
        if (nextYear_)
            nextYear_->setEnabled(canChangeMonth(12));
        if (previousMonth_)
            previousMonth_->setEnabled(canChangeMonth(-1));
        if (nextMonth_)
            nextMonth_->setEnabled(canChangeMonth(1));
        return;
    }
    // The same limits as a step of 12 months: year 1 has no previous year and year 9999 no next
    // one.
    if (previousYear_)
        previousYear_->setEnabled(year >= 2);
    if (nextYear_)
        nextYear_->setEnabled(year <= 9998);
}

// The row ends 4 above the bottom of the bar and keeps 16 free on each side. The inset is rounded
// here just as in preferredHeight, so the row and the bar's height stay aligned. Raising the row
// keeps its buttons above the background tap area, which covers the whole bar.
void CalendarNavigationBar::place()
{
    const int height = preferredHeight();
    header_->setGeometry(0, 0, width(), height);
    backgroundTap_->setGeometry(0, 0, width(), height);
    if (row_) {
        const int inset = int(std::lround(topInset_));
        row_->setGeometry(16, inset + barHeight - 4 - rowHeight, std::max(0, width() - 32), rowHeight);
        row_->raise();
    }
}

void CalendarNavigationBar::resizeEvent(QResizeEvent *event)
{
    ui::View::resizeEvent(event);
    place();
}

// Fills only the preferred height, so a widget stretched taller stays unpainted below the bar. The
// header background is a child and draws over this fill.
void CalendarNavigationBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), preferredHeight()), ui::roleColor(ui::Theme::read(this).scheme().surface));
}

} // namespace app

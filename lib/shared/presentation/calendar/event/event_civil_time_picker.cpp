/*
 * Edits a date, and unless it is all-day a time, with wheels, a today button and a calendar
 * dialog. Every edit goes through `change`, which builds a full value from the config and the
 * changed part and hands it to `onChanged`. The picker does not store the result: the owner passes
 * it back through `setConfig`, and `rebuild` then brings labels, items and wheel positions in line
 * with the config.
 */
#include "shared/presentation/calendar/event/event_civil_time_picker.h"

#include "shared/app/theme.h"
#include "shared/models/app_settings.h"
#include "shared/presentation/calendar/event/civil_wheel.h"
#include "shared/presentation/common/dialogs/app_date_picker.h"
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/utils/icu_date_format.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The day at index 0 of the date wheel, so 2 January of year 1 has index 1.
const qint64 kFirstDay = CivilDate{1, 1, 1}.dayNumber();

QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// The wheels' place, with the band that marks the middle row behind them.
class WheelArea : public QWidget {
public:
    // The fixed height also sets the wheels' height, and with it the radius of their cylinders.
    explicit WheelArea(QWidget *parent) : QWidget(parent) { setFixedHeight(EventCivilTimePicker::kWheelAreaHeight); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &s = ui::Theme::read(this).scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::roleColor(s.surfaceContainerHighest));
        const double band = CivilWheel::kItemExtent;
        // One row high and centred, where a wheel at rest draws its item. The wheels are children
        // of this widget, so they paint over the band.
        p.drawRoundedRect(QRectF(0, (height() - band) / 2, width(), band), 8, 8);
    }
};

} // namespace

// Expects an index from the date wheel, counted in days from `kFirstDay`.
CivilDate EventCivilTimePicker::dateAt(int index) { return CivilDate::fromDayNumber(kFirstDay + index); }

// The inverse of `dateAt`. Dates outside the wheel's range go to its nearest end, and the bound is
// applied in 64 bits before narrowing to int.
int EventCivilTimePicker::indexOf(const CivilDate &date)
{
    return int(qBound(qint64(0), date.dayNumber() - kFirstDay, qint64(kDayCount - 1)));
}

// The current minute is added when it is off the grid, so that the wheel can show it: step 15 with
// minute 7 gives 0, 7, 15, 30, 45.
QList<int> EventCivilTimePicker::minuteItems(int step, int current)
{
    // A step of 0 would make the loop below endless; a step of 60 leaves just minute 0 from the
    // grid.
    step = qBound(1, step, 60);
    QList<int> out;
    for (int m = 0; m < 60; m += step)
        out.append(m);
    if (!out.contains(current))
        out.append(current);
    std::sort(out.begin(), out.end());
    return out;
}

// Builds the widgets once, with empty names and texts; `rebuild` fills them in from the config and
// the view's settings and strings.
EventCivilTimePicker::EventCivilTimePicker(Config config, QWidget *parent) : ui::View(parent), config_(std::move(config))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(4);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(4, 0, 4, 0);
    // The button has no text of its own; a mark and a label laid out inside it take that place.
    calendar_ = new TextButton({}, this);
    calendar_->setObjectName(QStringLiteral("event-picker-calendar"));
    auto *inside = new QHBoxLayout(calendar_);
    inside->setContentsMargins(12, 0, 12, 0);
    inside->setSpacing(8);
    calendarMark_ = new GlyphView(Glyph::calendar, 18, &ColorScheme::onSurfaceVariant, calendar_);
    calendarText_ = new PlainLabel(calendar_);
    // Lets clicks on the text through to the button beneath.
    calendarText_->setAttribute(Qt::WA_TransparentForMouseEvents);
    inside->addWidget(calendarMark_);
    inside->addWidget(calendarText_);
    today_ = new TextButton({}, this);
    today_->setObjectName(QStringLiteral("event-picker-today"));
    header->addWidget(calendar_);
    header->addStretch(1);
    header->addWidget(today_);
    column->addLayout(header);

    auto *area = new WheelArea(this);
    auto *wheels = new QHBoxLayout(area);
    wheels->setContentsMargins(0, 0, 0, 0);
    wheels->setSpacing(0);
    date_ = new CivilWheel({}, area);
    date_->setObjectName(QStringLiteral("event-picker-date"));
    hour_ = new CivilWheel({}, area);
    hour_->setObjectName(QStringLiteral("event-picker-hour"));
    separator_ = new PlainLabel(QStringLiteral(":"), area);
    separator_->setAlignment(Qt::AlignCenter);
    minute_ = new CivilWheel({}, area);
    minute_->setObjectName(QStringLiteral("event-picker-minute"));
    amPm_ = new CivilWheel({}, area);
    amPm_->setObjectName(QStringLiteral("event-picker-ampm"));
    // The date column gets four times the width share of the others, and the colon just the width
    // it needs.
    wheels->addWidget(date_, 4);
    wheels->addWidget(hour_, 1);
    wheels->addWidget(separator_, 0);
    wheels->addWidget(minute_, 1);
    wheels->addWidget(amPm_, 1);
    column->addWidget(area);

    // Changes the date alone; for a timed value the hour and minute stay. An empty optional means
    // "keep this part" in `change`.
    connect(today_, &QPushButton::clicked, this, [this] { change(config_.now.date(), std::nullopt, std::nullopt); });
    connect(calendar_, &QPushButton::clicked, this, [this] { runDetached(openCalendar()); });
    date_->onSelected = [this](int index) { change(dateAt(index), std::nullopt, std::nullopt); };
    hour_->onSelected = [this](int index) {
        const int hour = config_.value.hour;
        // On a 12-hour wheel the index lacks the half of the day, so it is taken from the current
        // hour: at 15, index 4 gives 4 + 12 = 16.
        change(std::nullopt, viewSettings(this).use24Hour() ? index : index + 12 * (hour / 12), std::nullopt);
    };
    minute_->onSelected = [this](int index) {
        // The index refers to the list last built by `rebuild`, so it is checked against that list
        // before use.
        if (index >= 0 && index < minutes_.size())
            change(std::nullopt, std::nullopt, minutes_[index]);
    };
    // Keeps the hour within its half and swaps the half: at 15, index 0 gives 3.
    amPm_->onSelected = [this](int index) { change(std::nullopt, config_.value.hour % 12 + 12 * index, std::nullopt); };
    // Comes last because it touches all the widgets created above.
    rebuild();
}

// Replaces the callback along with the value, and may be called from inside that callback.
void EventCivilTimePicker::setConfig(Config config)
{
    config_ = std::move(config);
    rebuild();
}

void EventCivilTimePicker::rebuild()
{
    const AppStrings strings = viewStrings(this);
    const AppSettings &settings = viewSettings(this);
    const ui::ThemeData &theme = ui::Theme::of(this);
    const QString locale = strings.intlLocale();
    const LocalDateTime &value = config_.value;
    const bool use24Hour = settings.use24Hour();

    calendarText_->setText(IcuDateFormat::formatSkeleton(LocalDateTime::atMidnight(value.date), locale,
                                                         QStringLiteral("yMMMd")));
    calendarText_->setFont(theme.font(ui::TextTheme::labelLarge));
    // The mark and the label don't draw as the button's own text, so both are given its content
    // colour here.
    calendarMark_->setColor(static_cast<KitButton *>(calendar_)->contentColor());
    {
        QPalette p = calendarText_->palette();
        p.setColor(QPalette::WindowText, static_cast<KitButton *>(calendar_)->contentColor());
        calendarText_->setPalette(p);
    }
    // Takes the width from the inner layout, since the button's own text is empty. It must follow
    // the new text and font.
    calendar_->setMinimumWidth(calendar_->layout()->sizeHint().width());
    today_->setText(strings.t(QStringLiteral("toolbar.today")));

    const QString pattern = config_.allDay ? QStringLiteral("y/MM/dd EEE") : QStringLiteral("MM/dd EEE");
    // The date texts depend on locale and pattern alone, so the wheel keeps its cached ones across
    // rebuilds until either changes.
    if (locale != dateLocale_ || pattern != datePattern_) {
        dateLocale_ = locale;
        datePattern_ = pattern;
        ++dateGeneration_;
    }
    date_->setAccessibleName(strings.t(QStringLiteral("event.start")));
    // Texts are made by index on request, so the long range costs no list. The wheel keeps the
    // function after this method returns, hence the captures by value.
    date_->setItems(
        kDayCount,
        [locale, pattern](int index) {
            return IcuDateFormat::formatPattern(LocalDateTime::atMidnight(dateAt(index)), locale, pattern);
        },
        dateGeneration_);
    date_->setSelectedIndex(indexOf(value.date));

    const bool timed = !config_.allDay;
    hour_->setVisible(timed);
    separator_->setVisible(timed);
    minute_->setVisible(timed);
    amPm_->setVisible(timed && !use24Hour);
    // An all-day value has no time to show, so the hidden wheels keep their earlier items.
    if (!timed)
        return;
    // The small wheels' texts are made again on every build (at most 60 each).
    static quint64 generation = 0;
    // Needed because the wheel caches by index, and an index can change meaning: with 12-hour
    // items index 0 reads "12", with 24-hour items "00".
    ++generation;
    separator_->setFont(styledFont(theme, ui::TextTheme::bodyLarge, 16));
    hour_->setAccessibleName(strings.t(QStringLiteral("ui.event.time.section.hour")));
    if (use24Hour) {
        hour_->setItems(24, [](int i) { return twoDigits(i); }, generation);
        hour_->setSelectedIndex(value.hour);
    } else {
        // Index 0 stands for both midnight and noon, so the index is simply the hour modulo 12: 13
        // selects index 1.
        hour_->setItems(12, [](int i) { return QString::number(i == 0 ? 12 : i); }, generation);
        hour_->setSelectedIndex(value.hour % 12);
        const QString am = strings.t(QStringLiteral("time.shortcuts.manager.am"));
        const QString pm = strings.t(QStringLiteral("time.shortcuts.manager.pm"));
        amPm_->setAccessibleName(strings.t(QStringLiteral("ui.event.time.section.am_pm")));
        amPm_->setItems(2, [am, pm](int i) { return i == 0 ? am : pm; }, generation);
        // Hours 0 to 11 give index 0, 12 to 23 give 1.
        amPm_->setSelectedIndex(value.hour / 12);
    }
    // Passing the value's own minute guarantees that the lookup below finds it.
    minutes_ = minuteItems(int(qBound(qint64(1), settings.timeStep(), qint64(60))), value.minute);
    minute_->setAccessibleName(strings.t(QStringLiteral("ui.event.time.section.minute")));
    // The label function owns this copy, so it does not depend on the picker or on a later
    // `minutes_`.
    const QList<int> minutes = minutes_;
    minute_->setItems(int(minutes.size()), [minutes](int i) { return twoDigits(minutes[i]); }, generation);
    minute_->setSelectedIndex(int(minutes_.indexOf(value.minute)));
}

// Parts left empty come from the current config. For an all-day value the hour and minute are not
// carried over and keep the defaults of `LocalDateTime`.
void EventCivilTimePicker::change(std::optional<CivilDate> date, std::optional<int> hour, std::optional<int> minute)
{
    LocalDateTime next;
    next.date = date.value_or(config_.value.date);
    if (!config_.allDay) {
        next.hour = hour.value_or(config_.value.hour);
        next.minute = minute.value_or(config_.value.minute);
    }
    if (config_.onChanged) {
        // The handler may call `setConfig`, which replaces `config_` and the function stored in
        // it; the copy keeps the running one alive.
        const auto changed = config_.onChanged;
        changed(next);
    }
}

// Runs detached from the click and waits for the dialog, during which the picker may be destroyed.
Task<> EventCivilTimePicker::openCalendar()
{
    ui::ViewGuard guard(this);
    AppDatePickerOptions options;
    options.currentDate = config_.now.date();
    auto picking = showAppDatePicker(this, CivilDate{1, 1, 1}, config_.value.date, CivilDate{9999, 12, 31}, options);
    const std::optional<CivilDate> picked = co_await std::move(picking);
    // The guard is tested before any member is used again. A dialog closed without a date changes
    // nothing.
    if (!guard || !picked)
        co_return;
    // Combines the date with the config as it stands now, so a time set while the dialog was open
    // is kept.
    change(*picked, std::nullopt, std::nullopt);
}

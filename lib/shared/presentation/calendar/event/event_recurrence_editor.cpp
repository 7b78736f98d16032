/*
 * Edits the repeat rule of an event as a scrolling form and answers the new rule, together with a
 * new start when the rule moves it. The constructor builds the sections once, without their texts,
 * and from then on the state object holds what the user has chosen. Control handlers go through
 * change(), which edits the state and marks the view; rebuild() then copies state, translations
 * and visibility back into the widgets. The text of the two number fields is the exception: typing
 * and the step buttons set it, and rebuild() leaves it alone. save() checks the form and pops the
 * route with the result.
 */
#include "shared/presentation/calendar/event/event_recurrence_editor.h"

#include "shared/app/app_scope.h"
#include "shared/app/navigator.h"
#include "shared/app/theme.h"
#include "shared/presentation/calendar/event/event_recurrence_text.h"
#include "shared/presentation/common/dialogs/app_date_picker.h"
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/card.h"
#include "shared/presentation/common/kit/choice_chip.h"
#include "shared/presentation/common/kit/dropdown_field.h"
#include "shared/presentation/common/kit/flow_layout.h"
#include "shared/presentation/common/kit/form_text_field.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/page_header.h"
#include "shared/presentation/common/kit/segmented_control.h"
#include "shared/presentation/common/kit/settings_tiles.h"
#include "shared/presentation/common/kit/switch.h"
#include "shared/presentation/common/kit/text_field.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/common/popover/adaptive_sheet.h"
#include "shared/utils/icu_date_format.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The frequency and end names serve both as option ids of the segmented controls and as the values
// the state takes, so a selection is passed on without translation. The last two are ids of the
// mode control only, which the state knows as a bool.
const QString kDaily = QStringLiteral("DAILY");
const QString kWeekly = QStringLiteral("WEEKLY");
const QString kMonthly = QStringLiteral("MONTHLY");
const QString kYearly = QStringLiteral("YEARLY");
const QString kNever = QStringLiteral("NEVER");
const QString kUntil = QStringLiteral("UNTIL");
const QString kCount = QStringLiteral("COUNT");
const QString kByDay = QStringLiteral("day");
const QString kByWeekday = QStringLiteral("weekday");

// The interval or count as typed: 0 while it is not a whole number.
int typedNumber(const QString &text)
{
    // Surrounding spaces are accepted, so " 12 " gives 12; an empty text, "1.5" or a number too
    // large for an int gives 0, which lies below both permitted ranges.
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

// Answers nothing for a good number and the message otherwise. With a maximum of 999, "1" and
// "999" pass, while "0", "1000" and "abc" get the message.
std::optional<QString> rangeError(const QString &text, int maximum, const QString &message)
{
    const int v = typedNumber(text);
    return v >= 1 && v <= maximum ? std::nullopt : std::optional<QString>(message);
}

// Created empty; rebuild() gives it its text in the current language.
Heading *sectionHeading(QWidget *parent) { return new Heading(ui::TextTheme::titleSmall, {}, parent); }

// Makes a titled group's box and hands its column back through the reference. The constructor
// reuses one variable for several sections, so there "c" means the column of the section made
// last.
QWidget *section(QWidget *parent, QVBoxLayout *&column)
{
    auto *box = new QWidget(parent);
    column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    return box;
}

// Both scopes are looked up with maybeRead() first, so a widget that stands outside them gets 1
// instead of a failing read.
int settingsFirstWeekday(QWidget *from)
{
    if (AppScope::maybeRead(from) && AppStringsScope::maybeRead(from))
        return int(AppStringsScope::read(from).firstWeekday());
    return 1;
}

} // namespace

EventRecurrenceEditor::EventRecurrenceEditor(LocalDateTime start, bool allDay, SharedJson recurrence,
                                             QWidget *parent)
    : ui::View(parent)
{
    setObjectName(QStringLiteral("event-recurrence-editor"));
    setAutoFillBackground(true);
    // Created before the widgets, because the number fields below take their first text from it.
    // The first weekday is read once here; a later change of that setting doesn't reach an open
    // editor.
    state_ = std::make_unique<EventRecurrenceEditorState>(start, allDay, std::move(recurrence),
                                                          settingsFirstWeekday(parent ? parent : this));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new PageHeader(this);
    saveButton_ = new TextButton({}, header_);
    saveButton_->setObjectName(QStringLiteral("save-event-recurrence"));
    header_->addAction(saveButton_);
    column->addWidget(header_);
    connect(saveButton_, &QAbstractButton::clicked, this, [this] { save(); });

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    auto *body = new QWidget(scroll_);
    auto *form = new QVBoxLayout(body);
    form->setContentsMargins(20, 20, 20, 20);
    form->setSpacing(20);
    column->addWidget(scroll_, 1);

    // 1. Frequency.
    QVBoxLayout *c = nullptr;
    QWidget *frequencyBox = section(body, c);
    frequencyHeading_ = sectionHeading(frequencyBox);
    frequency_ = new SegmentedControl(frequencyBox);
    frequency_->setObjectName(QStringLiteral("event-repeat-frequency"));
    frequency_->setOptions({{kDaily, {}}, {kWeekly, {}}, {kMonthly, {}}, {kYearly, {}}});
    frequency_->onSelected = [this](const QString &f) { change([this, f] { state_->setFrequency(f); }); };
    c->addWidget(frequencyHeading_);
    c->addWidget(frequency_);
    form->addWidget(frequencyBox);

    // 2. Interval.
    interval_ = makeNumberControl(QStringLiteral("event-repeat-interval"), kMaxInterval, body);
    interval_.field->setHint(QStringLiteral("1–999"));
    // setText() doesn't emit textEdited, so this first text doesn't come back through the handler
    // below as an edit.
    interval_.field->field()->setText(QString::number(state_->interval()));
    connect(interval_.field->field(), &QLineEdit::textEdited, this, [this](const QString &text) {
        // A text that isn't a whole number reaches the state as 0. The field keeps what was typed,
        // so the user can clear it and start again.
        change([this, text] { state_->setInterval(typedNumber(text)); });
    });
    form->addWidget(interval_.field);

    // 3. Weekdays (WEEKLY).
    weeklyBox_ = section(body, c);
    weeklyHeading_ = sectionHeading(weeklyBox_);
    c->addWidget(weeklyHeading_);
    auto *weekdays = new QWidget(weeklyBox_);
    // The values run from 1 without a gap, so chip i stands for i + 1; the handlers below and
    // rebuild() both count on that. The month chips follow the same rule.
    buildChips(weekdayChips_, weekdays, QStringLiteral("event-repeat-weekday"), {1, 2, 3, 4, 5, 6, 7});
    for (int i = 0; i < weekdayChips_.size(); ++i)
        connect(weekdayChips_[i], &QAbstractButton::clicked, this,
                [this, day = i + 1] { change([this, day] { state_->toggleWeekday(day); }); });
    c->addWidget(weekdays);
    form->addWidget(weeklyBox_);

    // 4. MONTHLY and YEARLY.
    monthlyBox_ = section(body, c);
    c->setSpacing(16);
    QVBoxLayout *modeColumn = nullptr;
    QWidget *modeBox = section(monthlyBox_, modeColumn);
    modeHeading_ = sectionHeading(modeBox);
    mode_ = new SegmentedControl(modeBox);
    mode_->setObjectName(QStringLiteral("event-repeat-mode"));
    mode_->setOptions({{kByDay, {}}, {kByWeekday, {}}});
    mode_->onSelected = [this](const QString &m) {
        change([this, m] { state_->setRepeatMode(m == kByWeekday); });
    };
    modeColumn->addWidget(modeHeading_);
    modeColumn->addWidget(mode_);
    c->addWidget(modeBox);

    QVBoxLayout *monthsColumn = nullptr;
    // Sits inside the box shared by MONTHLY and YEARLY, but rebuild() shows it for YEARLY only.
    monthsBox_ = section(monthlyBox_, monthsColumn);
    monthsHeading_ = sectionHeading(monthsBox_);
    monthsColumn->addWidget(monthsHeading_);
    auto *months = new QWidget(monthsBox_);
    buildChips(monthChips_, months, QStringLiteral("event-repeat-month"), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    for (int i = 0; i < monthChips_.size(); ++i)
        connect(monthChips_[i], &QAbstractButton::clicked, this,
                [this, month = i + 1] { change([this, month] { state_->toggleMonth(month); }); });
    monthsColumn->addWidget(months);
    c->addWidget(monthsBox_);

    QVBoxLayout *weekdayColumn = nullptr;
    weekdayModeBox_ = section(monthlyBox_, weekdayColumn);
    ordinal_ = new DropdownField(weekdayModeBox_);
    ordinal_->box()->setObjectName(QStringLiteral("event-repeat-ordinal"));
    ordinal_->onSelected = [this](int v) { change([this, v] { state_->setOrdinal(v); }); };
    ordinalWeekday_ = new DropdownField(weekdayModeBox_);
    ordinalWeekday_->box()->setObjectName(QStringLiteral("event-repeat-ordinal-weekday"));
    ordinalWeekday_->onSelected = [this](int v) { change([this, v] { state_->setWeekday(v); }); };
    weekdayColumn->addWidget(ordinal_);
    weekdayColumn->addWidget(ordinalWeekday_);
    c->addWidget(weekdayModeBox_);

    QVBoxLayout *monthDaysColumn = nullptr;
    monthDaysBox_ = section(monthlyBox_, monthDaysColumn);
    monthDaysHeading_ = sectionHeading(monthDaysBox_);
    monthDaysColumn->addWidget(monthDaysHeading_);
    auto *monthDays = new QWidget(monthDaysBox_);
    QList<int> dayValues;
    for (int d = 1; d <= 31; ++d)
        dayValues << d;
    // -1 stands for the last day of the month and follows 31, so the chip at index 31 has the
    // value -1. That is why the handlers take their day from dayValues and not from the index.
    dayValues << -1;
    buildChips(monthDayChips_, monthDays, QStringLiteral("event-repeat-monthday"), dayValues);
    for (int i = 0; i < monthDayChips_.size(); ++i)
        connect(monthDayChips_[i], &QAbstractButton::clicked, this,
                [this, day = dayValues[i]] { change([this, day] { state_->toggleMonthDay(day); }); });
    monthDaysColumn->addWidget(monthDays);
    c->addWidget(monthDaysBox_);

    QVBoxLayout *yearDayColumn = nullptr;
    yearDayBox_ = section(monthlyBox_, yearDayColumn);
    // The last day as a plain row: nothing to choose while the switch below is on.
    yearDayLastTile_ = new SettingsValueTile(SettingsValueTile::Config{}, yearDayBox_);
    yearDay_ = new DropdownField(yearDayBox_);
    yearDay_->box()->setObjectName(QStringLiteral("event-repeat-year-day"));
    yearDay_->onSelected = [this](int v) { change([this, v] { state_->setYearDay(v); }); };
    lastDayRow_ = new QWidget(yearDayBox_);
    auto *lastRow = new QHBoxLayout(lastDayRow_);
    lastRow->setContentsMargins(0, 0, 0, 0);
    lastDayLabel_ = new PlainLabel(lastDayRow_);
    lastDayLabel_->setTextStyle(ui::TextTheme::bodyLarge);
    lastDay_ = new Switch(lastDayRow_);
    lastDay_->setObjectName(QStringLiteral("event-repeat-year-last-day"));
    connect(lastDay_, &QAbstractButton::toggled, this, [this](bool on) {
        // toggled also fires when code flips the switch. Comparing with the state lets only a real
        // difference through, so a switch brought in line with the state causes no further change.
        if (on != (state_->yearDay() == -1))
            change([this, on] { state_->setLastDay(on); });
    });
    lastRow->addWidget(lastDayLabel_, 1);
    lastRow->addWidget(lastDay_);
    yearDayColumn->addWidget(yearDayLastTile_);
    yearDayColumn->addWidget(yearDay_);
    yearDayColumn->addWidget(lastDayRow_);
    c->addWidget(yearDayBox_);
    form->addWidget(monthlyBox_);

    // 5. End.
    QWidget *endBox = section(body, c);
    c->setSpacing(12);
    c->addWidget(new Divider(endBox));
    endHeading_ = sectionHeading(endBox);
    end_ = new SegmentedControl(endBox);
    end_->setObjectName(QStringLiteral("event-repeat-end"));
    end_->setOptions({{kNever, {}}, {kUntil, {}}, {kCount, {}}});
    end_->onSelected = [this](const QString &type) { change([this, type] { state_->setEndType(type); }); };
    SettingsValueTile::Config until;
    // The tap handler can't wait for the date picker, so the coroutine is started detached and
    // applies the date itself when it ends.
    until.onTap = [this] { runDetached(pickUntil()); };
    untilTile_ = new SettingsValueTile(std::move(until), endBox);
    untilTile_->setObjectName(QStringLiteral("event-repeat-until"));
    count_ = makeNumberControl(QStringLiteral("event-repeat-count"), kMaxCount, endBox);
    count_.field->setHint(QStringLiteral("1–100000"));
    count_.field->field()->setText(QString::number(state_->count()));
    connect(count_.field->field(), &QLineEdit::textEdited, this, [this](const QString &text) {
        change([this, text] { state_->setCount(typedNumber(text)); });
    });
    c->addWidget(endHeading_);
    c->addWidget(end_);
    c->addWidget(untilTile_);
    c->addWidget(count_.field);
    form->addWidget(endBox);

    // 6. Preview.
    QWidget *previewBox = section(body, c);
    previewHeading_ = sectionHeading(previewBox);
    preview_ = new PlainLabel(previewBox);
    preview_->setObjectName(QStringLiteral("event-repeat-preview"));
    preview_->setTextStyle(ui::TextTheme::bodyMedium);
    preview_->setWordWrap(true);
    startNote_ = new PlainLabel(previewBox);
    startNote_->setObjectName(QStringLiteral("event-repeat-start-note"));
    startNote_->setTextStyle(ui::TextTheme::bodyMedium);
    startNote_->setWordWrap(true);
    c->addWidget(previewHeading_);
    c->addWidget(preview_);
    c->addWidget(startNote_);
    form->addWidget(previewBox);
    form->addStretch(1);
    // Handed over after the form is complete; the scroll area owns the body from here on.
    scroll_->setWidget(body);

    // Comes last because it touches the widgets of all sections above; it also gives them their
    // first texts and hides the sections that don't apply.
    rebuild();
}

EventRecurrenceEditor::~EventRecurrenceEditor() = default;

// Adds one chip per value, in the order given, so an index into chips is also an index into
// values. The value goes into the object name, where the last day of the month ends in
// "monthday--1", and into a property that rebuild() reads back for the month days.
void EventRecurrenceEditor::buildChips(QList<ChoiceChip *> &chips, QWidget *box, const QString &identifier,
                                       const QList<int> &values)
{
    auto *flow = new FlowLayout(box);
    for (int value : values) {
        auto *chip = new ChoiceChip({}, box);
        chip->setObjectName(identifier + QLatin1Char('-') + QString::number(value));
        chip->setProperty("value", value);
        flow->addWidget(chip);
        chips << chip;
    }
}

// Builds a number field with a minus and a plus button in its own row. The caller sets the first
// text and connects typing; the buttons are fully wired here.
EventRecurrenceEditor::NumberControl EventRecurrenceEditor::makeNumberControl(const QString &identifier,
                                                                              int maximum, QWidget *parent)
{
    NumberControl control;
    control.maximum = maximum;
    control.field = new FormTextField(parent);
    control.field->field()->setObjectName(identifier);
    control.field->field()->setInputMethodHints(Qt::ImhDigitsOnly);
    control.field->setValidateOnEdit(true);
    control.decrease = new IconButton(Glyph::minus, {}, control.field);
    control.decrease->setObjectName(identifier + QStringLiteral("-decrease"));
    control.increase = new IconButton(Glyph::plus, {}, control.field);
    control.increase->setObjectName(identifier + QStringLiteral("-increase"));
    control.field->fieldRow()->addWidget(control.decrease);
    control.field->fieldRow()->addWidget(control.increase);
    // The identifier also chooses which number the buttons change: this exact text means the
    // count, and any other one means the interval. Renaming it in the constructor alone would make
    // the count's buttons step the interval.
    const bool isCount = identifier == QLatin1String("event-repeat-count");
    // Captures the field's pointer and not the control, which is a local struct returned by value
    // and gone by the time a button is clicked.
    const auto step = [this, isCount, maximum, field = control.field](int by) {
        change([this, isCount, maximum, field, by] {
            const int current = isCount ? state_->count() : state_->interval();
            // Steps from the number in the state, not from the text, and stays within 1 and the
            // maximum: 999 + 1 remains 999 for the interval, and from 0 either button leads to 1.
            const int next = qBound(1, current + by, maximum);
            if (isCount)
                state_->setCount(next);
            else
                state_->setInterval(next);
            // Written here because rebuild() doesn't touch the text. It emits no textEdited, so
            // the state isn't set a second time; validate() then judges the new number in place of
            // what was typed before.
            field->field()->setText(QString::number(next));
            field->validate();
        });
    };
    connect(control.decrease, &QAbstractButton::clicked, this, [step] { step(-1); });
    connect(control.increase, &QAbstractButton::clicked, this, [step] { step(1); });
    return control;
}

// Greys out the button that would leave the range. At 0, the value of an unreadable text, only
// plus remains, and it leads back to 1.
void EventRecurrenceEditor::updateNumberControl(NumberControl &control, int value)
{
    control.decrease->setEnabled(value > 1);
    control.increase->setEnabled(value < control.maximum);
}

// The way from the controls to the state: the edit runs at once, then the view is marked so that
// rebuild() shows its effects elsewhere, such as other sections, the preview and the start note.
// An edit made without it would leave those out of date.
void EventRecurrenceEditor::change(const std::function<void()> &apply)
{
    apply();
    markNeedsRebuild();
}

// Answers false and leaves the page open while a number is out of range or the rule yields no
// start; otherwise it pops the route with the selection and answers what that call reports.
bool EventRecurrenceEditor::save()
{
    bool valid = interval_.field->validate();
    // The count matters only when the series ends by it, so a bad number in the hidden field
    // doesn't block saving. validate() stands first in the condition so that it runs, and can show
    // its error, even when the interval has already failed.
    if (state_->endType() == kCount)
        valid = count_.field->validate() && valid;
    const std::optional<LocalDateTime> start = state_->scheduledStart();
    if (!valid || !start)
        return false;
    // The second part carries a start only when the rule moves it; an empty one tells the caller
    // that the event's start stays as it is.
    return ui::popRouteOf(this, EventRecurrenceSelection{state_->result(), *start == state_->start()
                                                                               ? std::nullopt
                                                                               : std::optional<LocalDateTime>(start)});
}

// Brings the existing widgets in line with the state and the current language. It runs after each
// change, so nothing in it may count as a user's edit, or it would mark the view again.
void EventRecurrenceEditor::rebuild()
{
    const AppStrings strings = viewStrings(this);
    const QString locale = strings.intlLocale();
    const EventRecurrenceEditorState &s = *state_;
    const bool weekly = s.frequency() == kWeekly;
    const bool monthly = s.frequency() == kMonthly;
    const bool yearly = s.frequency() == kYearly;

    header_->setTitle(strings.t(QStringLiteral("custom.recurrence.title")));
    saveButton_->setText(strings.t(QStringLiteral("common.save")));

    frequencyHeading_->setText(strings.t(QStringLiteral("custom.recurrence.frequency")));
    frequency_->setLabel(kDaily, strings.t(QStringLiteral("recurrence.frequency.daily")));
    frequency_->setLabel(kWeekly, strings.t(QStringLiteral("recurrence.frequency.weekly")));
    frequency_->setLabel(kMonthly, strings.t(QStringLiteral("recurrence.frequency.monthly")));
    frequency_->setLabel(kYearly, strings.t(QStringLiteral("recurrence.frequency.yearly")));
    frequency_->setSelected(s.frequency());

    const QString intervalError = strings.t(QStringLiteral("ui.event.recurrence.editor.enter_a_number_from_1_to_999"));
    interval_.field->setLabel(strings.t(QStringLiteral("custom.recurrence.interval")));
    // Set anew on each run because the validator holds a copy of the translated message, which
    // would otherwise stay in the old language.
    interval_.field->setValidator(
        [intervalError](const QString &text) { return rangeError(text, kMaxInterval, intervalError); });
    updateNumberControl(interval_, s.interval());
    interval_.decrease->setToolTip(strings.t(QStringLiteral("common.decrease")));
    interval_.increase->setToolTip(strings.t(QStringLiteral("common.increase")));

    weeklyBox_->setVisible(weekly);
    weeklyHeading_->setText(strings.t(QStringLiteral("custom.recurrence.repeat.on")));
    for (int i = 0; i < weekdayChips_.size(); ++i) {
        weekdayChips_[i]->setText(event_recurrence::weekdayName(i + 1, locale));
        weekdayChips_[i]->setChecked(s.weeklyDays().count(i + 1));
        // The text may have become wider or narrower, so the layout is told to measure the chip
        // again.
        weekdayChips_[i]->updateGeometry();
    }

    // Within this box, MONTHLY shows either the day chips or the ordinal and weekday fields,
    // depending on the mode. YEARLY shows the month chips and, below them, either the single day
    // field or the same ordinal and weekday fields.
    monthlyBox_->setVisible(monthly || yearly);
    modeHeading_->setText(strings.t(yearly ? QStringLiteral("custom.recurrence.yearly.type")
                                           : QStringLiteral("custom.recurrence.monthly.type")));
    mode_->setLabel(kByDay, strings.t(QStringLiteral("monthly.by.day.of.month")));
    mode_->setLabel(kByWeekday, strings.t(QStringLiteral("monthly.by.day.of.week")));
    mode_->setSelected(s.byWeekday() ? kByWeekday : kByDay);

    monthsBox_->setVisible(yearly);
    monthsHeading_->setText(strings.t(QStringLiteral("custom.recurrence.select.months")));
    for (int i = 0; i < monthChips_.size(); ++i) {
        monthChips_[i]->setText(event_recurrence::monthName(i + 1, locale));
        monthChips_[i]->setChecked(s.months().count(i + 1));
        monthChips_[i]->updateGeometry();
    }

    weekdayModeBox_->setVisible((monthly || yearly) && s.byWeekday());
    ordinal_->setLabel(strings.t(QStringLiteral("custom.recurrence.week.number")));
    QList<DropdownField::Item> ordinals;
    for (int o : {1, 2, 3, 4, 5, -1})
        ordinals << DropdownField::Item{o, event_recurrence::ordinalText(strings, o)};
    // A rule passed in may hold an ordinal that isn't offered, such as -2. It gets an entry of its
    // own, shown as a plain number, so the field can display the current value instead of lacking
    // it.
    if (s.ordinal() < -1 || s.ordinal() > 5 || s.ordinal() == 0)
        ordinals << DropdownField::Item{s.ordinal(), QString::number(s.ordinal())};
    ordinal_->setItems(ordinals, s.ordinal());
    ordinalWeekday_->setLabel(strings.t(QStringLiteral("custom.recurrence.weekday")));
    QList<DropdownField::Item> weekdayItems;
    for (int d = 1; d <= 7; ++d)
        weekdayItems << DropdownField::Item{d, event_recurrence::weekdayName(d, locale)};
    ordinalWeekday_->setItems(weekdayItems, s.weekday());

    monthDaysBox_->setVisible(monthly && !s.byWeekday());
    monthDaysHeading_->setText(strings.t(QStringLiteral("custom.recurrence.select.days")));
    const QString lastDay = strings.t(QStringLiteral("custom.recurrence.last.day"));
    for (ChoiceChip *chip : monthDayChips_) {
        // Read from the property, because the chip for the last day has -1 and not its position
        // plus one.
        const int day = chip->property("value").toInt();
        chip->setText(day == -1 ? lastDay : QString::number(day));
        chip->setChecked(s.days().count(day));
        chip->updateGeometry();
    }

    yearDayBox_->setVisible(yearly && !s.byWeekday());
    const QString selectDays = strings.t(QStringLiteral("custom.recurrence.select.days"));
    yearDayLastTile_->titleLabel()->setText(selectDays);
    yearDayLastTile_->setValue(lastDay);
    // The row and the field below take turns: -1 isn't among the field's days, so the last day is
    // shown as text and the field is hidden until the switch is turned off.
    yearDayLastTile_->setVisible(s.yearDay() == -1);
    yearDay_->setVisible(s.yearDay() != -1);
    yearDay_->setLabel(selectDays);
    QList<DropdownField::Item> yearDays;
    for (int d = 1; d <= 31; ++d)
        yearDays << DropdownField::Item{d, QString::number(d)};
    // As with the ordinals, a day outside the list, such as -2, is added as it is. -1 needs no
    // entry, since the field is hidden then.
    if (s.yearDay() < -1 || s.yearDay() > 31 || s.yearDay() == 0)
        yearDays << DropdownField::Item{s.yearDay(), QString::number(s.yearDay())};
    yearDay_->setItems(yearDays, s.yearDay());
    lastDayLabel_->setText(lastDay);
    {
        // setChecked() emits toggled when the value changes; blocked here, it can't reach the
        // switch's handler while the view is being rebuilt.
        const QSignalBlocker block(lastDay_);
        lastDay_->setChecked(s.yearDay() == -1);
    }

    endHeading_->setText(strings.t(QStringLiteral("event.recurrence.end")));
    end_->setLabel(kNever, strings.t(QStringLiteral("event.recurrence.end.never")));
    end_->setLabel(kUntil, strings.t(QStringLiteral("event.recurrence.end.on.date")));
    end_->setLabel(kCount, strings.t(QStringLiteral("event.recurrence.end.after.occurrences")));
    end_->setSelected(s.endType());
    untilTile_->setVisible(s.endType() == kUntil);
    untilTile_->titleLabel()->setText(strings.t(QStringLiteral("event.recurrence.end.date")));
    untilTile_->setValue(event_recurrence::mediumDate(s.until(), locale));
    count_.field->setVisible(s.endType() == kCount);
    const QString countError =
        strings.t(QStringLiteral("ui.event.recurrence.editor.enter_a_number_from_1_to_100000"));
    count_.field->setLabel(strings.t(QStringLiteral("event.recurrence.occurrence.count")));
    // Renewed on each run for the same reason as the interval's validator: it carries the
    // translated message.
    count_.field->setValidator([countError](const QString &text) { return rangeError(text, kMaxCount, countError); });
    updateNumberControl(count_, s.count());
    count_.decrease->setToolTip(strings.t(QStringLiteral("common.decrease")));
    count_.increase->setToolTip(strings.t(QStringLiteral("common.increase")));

    previewHeading_->setText(strings.t(QStringLiteral("custom.recurrence.preview")));
    // Kept in a local so that the pointer passed on the next line stays valid during the call.
    const SharedJson rule = s.currentRule();
    preview_->setText(eventRecurrenceDescription(strings, rule.get()));

    // A series starts on one of its days: said here, before Save, where the start goes.
    const auto day = [&locale](const LocalDateTime &t) {
        // Only the date counts, so the time is set to midnight; the skeleton asks for year, short
        // month, day and weekday in the order the locale uses.
        return IcuDateFormat::formatSkeleton(LocalDateTime::atMidnight(t.date), locale, QStringLiteral("yMMMEd"));
    };
    // There are three outcomes. No start at all gives the note in the error colour, and save()
    // refuses for the same reason; a start on another day gives it in the primary colour, naming
    // both days; an unchanged start needs no note.
    const std::optional<LocalDateTime> start = s.scheduledStart();
    const ColorScheme &scheme = ui::Theme::of(this).scheme();
    if (!start) {
        startNote_->setText(
            strings.t(QStringLiteral("ui.event.recurrence.editor.no_day_from_the_start"), {{"start", day(s.start())}}));
        ui::setTextColor(startNote_, ui::roleColor(scheme.error));
    } else if (*start != s.start()) {
        startNote_->setText(strings.t(QStringLiteral("ui.event.recurrence.editor.start_moves_to_first_day"),
                                      {{"start", day(s.start())}, {"first", day(*start)}}));
        ui::setTextColor(startNote_, ui::roleColor(scheme.primary));
    }
    // Repeats the two conditions above, so when neither holds the old text stays in the label but
    // isn't seen.
    startNote_->setVisible(!start || *start != s.start());
}

// Asks for the end date and stores it in the state. The tile that starts it is visible only while
// the series ends on a date.
Task<> EventRecurrenceEditor::pickUntil()
{
    // Set up before the wait, because the editor may be destroyed while the picker is open.
    ui::ViewGuard guard(this);
    const CivilDate first = state_->start().date;
    // The picker offers no day before the event's start, so an earlier end date is raised to it:
    // with a start on 10 March and an end on 1 March, it opens on 10 March.
    const CivilDate initial = state_->until() < first ? first : state_->until();
    // On the root navigator unless the page lies inside a desktop panel: the picker's own rule.
    auto picking = showAppDatePicker(this, first, initial, CivilDate{9999, 12, 31});
    const std::optional<CivilDate> picked = co_await std::move(picking);
    // The guard is tested before any member is used again. An empty answer means that no date was
    // chosen, and the state keeps its old one.
    if (!guard || !picked)
        co_return;
    const CivilDate day = *picked;
    change([this, day] { state_->setUntil(day); });
}

// Pushes the editor as a page and answers the selection that save() pops. The builder holds its
// own copies of the arguments, so it doesn't depend on this call's parameters still existing when
// it runs.
Task<std::optional<EventRecurrenceSelection>> EventRecurrenceEditor::open(QWidget *context, LocalDateTime start,
                                                                          bool allDay, SharedJson recurrence)
{
    return pushAdaptivePage<EventRecurrenceSelection>(
        context, [start, allDay, recurrence](QWidget *parent) -> QWidget * {
            return new EventRecurrenceEditor(start, allDay, recurrence, parent);
        });
}

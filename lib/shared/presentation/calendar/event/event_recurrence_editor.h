#pragma once

#include "shared/app/view.h"
#include "shared/models/shared_json.h"
#include "shared/utils/async.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/json_fwd.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <set>

class ChoiceChip;
class DropdownField;
class FormTextField;
class Heading;
class IconButton;
class KitButton;
class PageHeader;
class PlainLabel;
class QScrollArea;
class SegmentedControl;
class SettingsValueTile;
class Switch;
class QWidget;

// What the custom recurrence page answers: the chosen rule, a map the receiver
// owns, and, when the rule skips the event's start, the start it moves to.
struct EventRecurrenceSelection {
    SharedJson recurrence;
    std::optional<LocalDateTime> start;
};

// The state of the custom recurrence page, apart from its widgets: what the
// user chose, what each frequency remembers, and the rule it makes. Weekdays
// are numbered 1 (Monday, "MO") .. 7 (Sunday, "SU").
class EventRecurrenceEditorState {
public:
    // `start` is the event's start as a wall clock; `recurrence` the current rule
    // (none or not a map: a new one); `firstWeekday` the settings' (1 = Monday)
    // for the week start of a rule without one.
    EventRecurrenceEditorState(LocalDateTime start, bool allDay, SharedJson recurrence, int firstWeekday);

    // ---- what the page shows
    const QString &frequency() const { return frequency_; }
    int interval() const { return interval_; }
    const std::set<int> &weeklyDays() const { return weeklyDays_; }
    bool byWeekday() const { return byWeekday_; }
    int ordinal() const { return ordinal_; }
    int weekday() const { return weekday_; }
    const std::set<int> &days() const { return days_; }
    const std::set<int> &months() const { return months_; }
    int yearDay() const { return yearDay_; }
    int lastYearDay() const { return lastYearDay_; }
    const QString &endType() const { return endType_; }
    int count() const { return count_; }
    const CivilDate &until() const { return until_; }
    bool changed() const { return changed_; }
    bool ruleChanged() const { return ruleChanged_; }
    const LocalDateTime &start() const { return start_; }
    bool allDay() const { return allDay_; }
    const SharedJson &incoming() const { return incoming_; }

    // ---- the user's changes
    void setFrequency(const QString &frequency);
    void setRepeatMode(bool byWeekday);
    // Typed or stepped; 0 while the text does not parse.
    void setInterval(int interval);
    void toggleWeekday(int weekday);
    void toggleMonthDay(int day);
    void toggleMonth(int month);
    void setOrdinal(int ordinal);
    void setWeekday(int weekday);
    void setYearDay(int day);
    void setLastDay(bool on);
    void setEndType(const QString &type);
    void setCount(int count);
    void setUntil(const CivilDate &date);

    // The rule as chosen now (a fresh map, keys in their fixed order).
    SharedJson currentRule() const;
    // The end's `untilLocal` text.
    QString untilLocal() const;
    // What saving answers: the incoming rule untouched unless something changed.
    SharedJson result() const;
    // The start a series of that rule needs: the event's own when the rule
    // schedules it, else the first later day it does (the same time of day);
    // none when it schedules no day from the start on. A rule that cannot be
    // read keeps the start (saving the event tells what is wrong).
    std::optional<LocalDateTime> scheduledStart() const;

private:
    struct Memory {
        bool byWeekday = false;
        int ordinal = 1, weekday = 1;
        std::set<int> days, months;
        int yearDay = 1, lastYearDay = 1;
    };
    bool startsOnLastDay() const;
    void toggle(std::set<int> &set, int value);

    LocalDateTime start_;
    bool allDay_;
    SharedJson incoming_;
    int firstWeekday_;

    QString frequency_;
    int interval_ = 1;
    std::set<int> weeklyDays_;
    bool byWeekday_ = false;
    int ordinal_ = 1;
    int weekday_ = 1;
    std::set<int> days_;
    std::set<int> months_;
    int yearDay_ = 1;
    int lastYearDay_ = 1;
    QString endType_;
    int count_ = 10;
    CivilDate until_;
    bool changed_ = false;
    bool ruleChanged_ = false;
    QHash<QString, Memory> frequencyMemory_;
    QMap<bool, std::set<int>> monthsByMode_;
};

// The full page on which the user builds a custom recurrence rule: frequency,
// interval, weekdays, month days or the n-th weekday, months, the end, and a
// preview of the rule. Pushed as a page (`pushAdaptivePage`); it answers an
// EventRecurrenceSelection on save, nothing on back.
class EventRecurrenceEditor : public ui::View {
    Q_OBJECT

public:
    static constexpr int kMaxInterval = 999;
    static constexpr int kMaxCount = 100000;

    EventRecurrenceEditor(LocalDateTime start, bool allDay, SharedJson recurrence, QWidget *parent = nullptr);
    ~EventRecurrenceEditor() override;

    // Opens the page on the nearest navigator; none when the user went back.
    static Task<std::optional<EventRecurrenceSelection>> open(QWidget *context, LocalDateTime start, bool allDay,
                                                              SharedJson recurrence);

    const EventRecurrenceEditorState &state() const { return *state_; }
    // Validates the fields and, when they are valid, closes the page with the rule.
    bool save();

protected:
    void rebuild() override;

private:
    struct NumberControl {
        FormTextField *field = nullptr;
        IconButton *decrease = nullptr;
        IconButton *increase = nullptr;
        int maximum = 0;
    };
    NumberControl makeNumberControl(const QString &identifier, int maximum, QWidget *parent);
    void updateNumberControl(NumberControl &control, int value);
    void change(const std::function<void()> &apply);
    Task<> pickUntil();
    void buildChips(QList<ChoiceChip *> &chips, QWidget *box, const QString &identifier, const QList<int> &values);

    std::unique_ptr<EventRecurrenceEditorState> state_;
    PageHeader *header_;
    KitButton *saveButton_;
    QScrollArea *scroll_;

    Heading *frequencyHeading_;
    SegmentedControl *frequency_;
    NumberControl interval_;
    QWidget *weeklyBox_;
    Heading *weeklyHeading_;
    QList<ChoiceChip *> weekdayChips_;
    QWidget *monthlyBox_;
    Heading *modeHeading_;
    SegmentedControl *mode_;
    QWidget *monthsBox_;
    Heading *monthsHeading_;
    QList<ChoiceChip *> monthChips_;
    QWidget *weekdayModeBox_;
    DropdownField *ordinal_;
    DropdownField *ordinalWeekday_;
    QWidget *monthDaysBox_;
    Heading *monthDaysHeading_;
    QList<ChoiceChip *> monthDayChips_;
    QWidget *yearDayBox_;
    SettingsValueTile *yearDayLastTile_;
    DropdownField *yearDay_;
    QWidget *lastDayRow_;
    PlainLabel *lastDayLabel_;
    Switch *lastDay_;
    Heading *endHeading_;
    SegmentedControl *end_;
    SettingsValueTile *untilTile_;
    NumberControl count_;
    Heading *previewHeading_;
    PlainLabel *preview_;
    // Where the start goes, or that it cannot go anywhere.
    PlainLabel *startNote_;
};

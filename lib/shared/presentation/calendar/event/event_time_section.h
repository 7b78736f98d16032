#pragma once

#include "shared/app/view.h"
#include "shared/utils/calendar_dates.h"

#include <QList>
#include <array>
#include <functional>
#include <optional>

class EventCivilTimePicker;
class QAbstractButton;
class Switch;

namespace ui {
class GestureDetector;
}

// The duration wording of a signed number of minutes: days, hours and minutes
// that are not 0 (minutes alone for 0), joined by blanks, "−" (U+2212) in
// front of a negative one: "1 d 1 h", "−1 h 30 min".
QString eventDurationDescription(QWidget *context, int minutes);

// The row of the event editor that tells when the event happens: start and
// end (year, date and time, or the all-day text), the all-day switch and the
// duration. A tap on an endpoint opens the wheel picker under the row (one
// endpoint at a time); a long press anywhere asks for the zone picker. It
// changes nothing itself: every change goes to the editor, which builds it
// again with the new values. All date-times are wall clocks of the event's zone.
class EventTimeSection : public ui::View {
    Q_OBJECT

public:
    struct Config {
        LocalDateTime start;
        // For an all-day event the last day covered.
        LocalDateTime end;
        ZonedDateTime now; // in the settings' zone
        bool allDay = false;
        bool editable = true;
        bool allDayEditable = true;
        bool predicting = false;
        int durationMinutes = 0;
        std::function<void(bool start, const LocalDateTime &value)> onTimeChanged;
        std::function<void(bool allDay)> onAllDayChanged;
        std::function<void()> onDurationTap;
        // None: an all-day event, or series fields that cannot change.
        std::function<void()> onTimeZoneRequest;
    };

    explicit EventTimeSection(Config config, QWidget *parent = nullptr);
    ~EventTimeSection() override;

    // The editor's new build of the section; not editable closes the picker.
    void setConfig(Config config);
    const Config &config() const { return config_; }

    // Closes an open endpoint picker (the editor's other input panels open).
    void closeEditors();
    // None, true (the start's picker is open) or false (the end's).
    std::optional<bool> openEndpoint() const { return openEndpoint_; }
    EventCivilTimePicker *inlinePicker() const { return picker_; }

    // The line above an endpoint's date: the year, or in Japanese with era
    // years the era and its year ("令和元年"), with the year after it in the
    // combined display ("令和7年 2025").
    static QString yearLine(QWidget *context, const CivilDate &date);
    // The texts an endpoint shows (year line, date, time).
    QStringList endpointTexts(bool start) const;

    static constexpr int kTrailingWidth = 76;
    static constexpr std::array<int, 5> kQuickMinutes{0, 10, 15, 30, 45};

protected:
    void rebuild() override;

private:
    void toggle(bool start);
    void placePicker();

    Config config_;
    std::optional<bool> openEndpoint_;
    QWidget *row_;
    QAbstractButton *start_;
    QAbstractButton *end_;
    Switch *allDay_;
    QAbstractButton *duration_;
    QWidget *pickerBox_;
    EventCivilTimePicker *picker_ = nullptr;
    std::optional<bool> pickerEndpoint_;
    QWidget *quick_ = nullptr;
    QList<QAbstractButton *> quickButtons_;
    ui::GestureDetector *gestures_;
};

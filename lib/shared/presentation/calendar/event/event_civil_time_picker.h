#pragma once

#include "shared/app/view.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/async.h"

#include <QList>
#include <functional>

class CivilWheel;
class GlyphView;
class QLabel;
class QPushButton;

// The inline wheel picker of one endpoint: a header with the date (opening
// the date picker) and a way to today, then wheels for the date (every day of
// years 1 to 9999), and for timed values the hour, the minute (on the time
// step, plus the value's own minute) and, on a 12-hour clock, AM/PM. Values
// are wall clocks; every change answers the whole new value (all-day values at
// midnight, seconds always 0).
class EventCivilTimePicker : public ui::View {
    Q_OBJECT

public:
    struct Config {
        LocalDateTime value;
        bool allDay = false;
        std::function<void(const LocalDateTime &)> onChanged;
        ZonedDateTime now;
    };

    explicit EventCivilTimePicker(Config config, QWidget *parent = nullptr);

    void setConfig(Config config);
    const Config &config() const { return config_; }

    CivilWheel *dateWheel() const { return date_; }
    CivilWheel *hourWheel() const { return hour_; }
    CivilWheel *minuteWheel() const { return minute_; }
    CivilWheel *amPmWheel() const { return amPm_; }
    // The minutes the minute wheel lists.
    const QList<int> &minutes() const { return minutes_; }

    // 0001-01-01 to 9999-12-31.
    static constexpr int kDayCount = 3'652'059;
    static CivilDate dateAt(int index);
    static int indexOf(const CivilDate &date);
    // The minute wheel's items: 0, step, 2 step, … below 60, and `current`, sorted.
    static QList<int> minuteItems(int step, int current);

    static constexpr int kWheelAreaHeight = 192;

protected:
    void rebuild() override;

private:
    void change(std::optional<CivilDate> date, std::optional<int> hour, std::optional<int> minute);
    Task<> openCalendar();

    Config config_;
    QPushButton *calendar_;
    QLabel *calendarText_;
    GlyphView *calendarMark_;
    QPushButton *today_;
    CivilWheel *date_;
    CivilWheel *hour_;
    QLabel *separator_;
    CivilWheel *minute_;
    CivilWheel *amPm_;
    QList<int> minutes_;
    QString dateLocale_, datePattern_;
    quint64 dateGeneration_ = 0;
};

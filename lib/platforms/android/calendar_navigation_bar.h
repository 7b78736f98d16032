#pragma once

#include "shared/app/theme.h"
#include "shared/app/view.h"
#include "shared/models/app_settings.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/clock.h"
#include "shared/utils/instant.h"
#include "shared/utils/observable.h"

#include <QAbstractButton>
#include <QPointer>
#include <functional>
#include <optional>

class IconButton;
class MonthCalendarController;
class MonthCalendarTitle;
class CalendarThemeHeaderBackground;

namespace app {

// Whether the bar shows the clock of the calendar's zone: the zone is known and
// its offset at `now` differs from the device's at the same instant.
bool calendarNavbarShowsClock(const AppSettings &settings, Instant now);

namespace calendar_navbar {

// The device's zone as the clock rule reads it; tests set one (empty: the system's).
QString deviceZone();
void setDeviceZone(const QString &zone);

// Whether stepping `delta` months from the navigation month stays in years 1..9999.
bool canChangeMonth(CivilDate navigationMonth, int delta);
// The date `delta` months on, keeping the selected day (clamped); none outside 1..9999.
std::optional<CivilDate> changedDate(CivilDate navigationMonth, CivilDate selected, int delta);

// The clock in the left slot: the time with seconds over the zone's short name,
// scaled down to fit the slot, never up.
class TimezoneClock : public ui::Themed<QAbstractButton> {
public:
    TimezoneClock(QWidget *parent = nullptr);

    void showTime(const AppSettings &settings, Instant now, const QString &locale);
    const QString &timeText() const { return time_; }
    const QString &zoneName() const { return name_; }
    // The factor the content is drawn at: at most 1.
    double scale() const;

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *event) override;

private:
    QSizeF naturalSize() const;
    QFont timeFont() const;
    QFont nameFont() const;

    QString time_;
    QString name_;
};

} // namespace calendar_navbar

// The phone shell's top bar: the month title with year (and, stepped, month)
// chevrons over the theme's header art, the assistant button or the clock of
// the calendar's zone on the left, the weather-city or settings button on the
// right. It steps the controller itself and reports the rest through its callbacks.
class CalendarNavigationBar : public ui::View {
    Q_OBJECT

public:
    static constexpr int barHeight = 64;
    static constexpr int rowHeight = 55;
    static constexpr int narrowSlot = 50;
    static constexpr int clockSlot = 104;
    static constexpr qint64 tickMs = 1000;

    struct Inputs {
        MonthCalendarController *controller = nullptr;
        bool followVisibleMonth = false;
        std::function<void()> onOpenYear;
        std::function<void()> onOpenSettings;
        std::function<void()> onOpenAssistant;
        std::function<void()> onOpenTimeZone;
    };

    explicit CalendarNavigationBar(Inputs inputs, QWidget *parent = nullptr);
    ~CalendarNavigationBar() override;

    void setInputs(Inputs inputs);
    // 64 plus the top system inset (none on this platform's windows).
    int preferredHeight() const;
    void setTopInset(double inset);
    QSize sizeHint() const override { return QSize(0, preferredHeight()); }

    CivilDate navigationMonth() const;
    bool canChangeMonth(int delta) const;
    void changeMonth(int delta);
    void changeYear(int delta) { changeMonth(12 * delta); }
    bool clockTicking() const { return ticker_.isActive(); }
    QWidget *row() const { return row_; }

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    enum class Left { assistant, clock, empty };
    enum class Right { weatherCity, settings, empty };
    struct Shape {
        bool stepper = false;
        Left left = Left::empty;
        Right right = Right::empty;
        bool operator==(const Shape &) const = default;
    };

    void updateTimer();
    void tick();
    void compose(const Shape &shape);
    void refreshCentre();
    void place();
    void background();
    QWidget *tapArea(const char *key);
    QWidget *stepper(const char *key, const QString &label, const QString &previousTip, const QString &nextTip,
                     const char *previousKey, const char *nextKey, int delta);

    Inputs inputs_;
    AppSettings settings_ = AppSettings::windowsDefaults();
    std::optional<Shape> shape_;
    bool weatherTheme_ = false;
    double topInset_ = 0;
    ClockTimer ticker_;
    Subscription lifecycle_;
    Subscription tickers_;
    Subscription controllerListener_;

    CalendarThemeHeaderBackground *header_ = nullptr;
    QWidget *backgroundTap_ = nullptr;
    QWidget *row_ = nullptr;
    QWidget *leftSlot_ = nullptr;
    QWidget *rightSlot_ = nullptr;
    QWidget *centre_ = nullptr;
    calendar_navbar::TimezoneClock *clock_ = nullptr;
    MonthCalendarTitle *title_ = nullptr;
    QPointer<QAbstractButton> previousYear_, nextYear_, previousMonth_, nextMonth_;
};

} // namespace app

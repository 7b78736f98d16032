#pragma once

#include "shared/app/theme.h"
#include "shared/utils/async.h"
#include "shared/utils/civil_date.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class GlyphView;
class IconButton;
class KitButton;
class PlainLabel;
class QLayout;
class QScrollArea;
class QStackedWidget;
class TextField;

// The days of one month in weeks under a row of weekday letters: days outside
// [first, last] are disabled, today is ringed, the selected day filled.
class DatePickerMonthGrid : public ui::Themed<QWidget> {
public:
    static constexpr int cellHeight = 40;

    DatePickerMonthGrid(QString locale, CivilDate first, CivilDate last, CivilDate today, QWidget *parent = nullptr);

    // The month shown (its first day) and the selected day.
    void show(CivilDate month, CivilDate selected);
    CivilDate month() const { return month_; }
    // Where a day of the shown month is drawn; empty for other days.
    QRect dayRect(const CivilDate &date) const;
    std::function<void(CivilDate)> onPicked;

    QSize sizeHint() const override;

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int firstColumn() const;
    bool allowed(const CivilDate &date) const { return date >= first_ && date <= last_; }

    QString locale_;
    CivilDate first_, last_, today_;
    CivilDate month_, selected_;
    int firstWeekday_ = 7; // 1 = Monday .. 7 = Sunday
};

// One year of the year grid: the selected year filled, the current one outlined.
class DatePickerYearButton : public ui::Themed<QAbstractButton> {
public:
    DatePickerYearButton(int year, int currentYear, QWidget *parent = nullptr);
    int year() const { return year_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    QSize sizeHint() const override;

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int year_;
    bool current_;
    bool selected_ = false;
};

// What `showAppDatePicker` and the dialog are given besides the three dates.
struct AppDatePickerOptions {
    // None: today in the settings' time zone (UTC without the app scope).
    std::optional<CivilDate> currentDate;
    // None: the standard "Select date".
    std::optional<QString> helpText;
    // The dialog's object name.
    QString key;
    // None: the root navigator, unless the context lies inside a desktop panel.
    std::optional<bool> useRootNavigator;
};

// A compact calendar dialog, 360 wide, that answers as soon as a day is
// picked: a header with the help text, the selected date and the switch to
// typing it; the month grid (or the year grid, or the typed-date field); and
// Today and Cancel (no OK). It answers at most once. Answers by popping its route.
class AppDatePickerDialog : public ui::Themed<QWidget> {
    Q_OBJECT

public:
    static constexpr int dialogWidth = 360;
    enum class EntryMode { calendar, input };

    struct Config {
        CivilDate currentDate, firstDate, initialDate, lastDate;
        QString helpText;
        QString todayLabel;
        QString key;
        // The date-formatting locale ("ja", "zh_TW") and the tag the picker's own texts follow.
        QString locale;
        QString textLocale;
        // Drawn on a dialog surface of its own; false inside a form sheet, whose surface holds it.
        bool framed = true;
    };

    explicit AppDatePickerDialog(Config config, QWidget *parent = nullptr);

    const Config &config() const { return config_; }
    CivilDate selected() const { return selected_; }
    EntryMode entryMode() const { return mode_; }
    bool isCompleted() const { return completed_; }
    bool todayAllowed() const;

    // The parts tests and callers reach directly.
    DatePickerMonthGrid *monthGrid() const { return grid_; }
    bool isYearGridShown() const;
    // The month and year caption that opens and closes the year grid.
    QAbstractButton *yearGridToggle() const;
    // The button of a year in the year grid; none outside [first, last].
    QAbstractButton *yearButton(int year) const;
    QAbstractButton *previousMonthButton() const;
    QAbstractButton *nextMonthButton() const;
    QAbstractButton *entryModeButton() const;
    QAbstractButton *todayButton() const;
    QAbstractButton *cancelButton() const;
    // The typed-date field and its error, in input mode; none before.
    TextField *dateField() const;
    PlainLabel *fieldError() const;
    PlainLabel *headerDate() const { return headerDate_; }

    // A picked day: kept while the year grid is up (a year was just chosen), else the answer.
    void selectDate(CivilDate date);
    // Answers `date` and closes, once.
    void complete(CivilDate date);
    void switchMode();

    QSize sizeHint() const override;

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void buildCalendar(QWidget *page);
    void buildInput();
    void showMonth(CivilDate month);
    void setYearGridShown(bool shown);
    void pickYear(int year);
    void refreshHeader();
    // The typed date when it reads as a day inside the range; else the error shown for it.
    std::optional<CivilDate> validateField(bool showError);
    QString text(const char *key) const;

    Config config_;
    CivilDate selected_;
    CivilDate month_;
    EntryMode mode_ = EntryMode::calendar;
    bool completed_ = false;
    int modeSwitches_ = 0;

    QLayout *header_ = nullptr;
    QLayout *buttons_ = nullptr;
    PlainLabel *help_ = nullptr;
    PlainLabel *headerDate_ = nullptr;
    IconButton *modeButton_ = nullptr;
    QStackedWidget *body_ = nullptr;
    QWidget *calendarPage_ = nullptr;
    QWidget *inputPage_ = nullptr;
    KitButton *monthCaption_ = nullptr;
    PlainLabel *caption_ = nullptr;
    GlyphView *captionGlyph_ = nullptr;
    IconButton *previous_ = nullptr;
    IconButton *next_ = nullptr;
    QStackedWidget *calendarStack_ = nullptr;
    DatePickerMonthGrid *grid_ = nullptr;
    QScrollArea *years_ = nullptr;
    QList<QPointer<DatePickerYearButton>> yearButtons_;
    QPointer<TextField> field_;
    QPointer<PlainLabel> error_;
    KitButton *today_ = nullptr;
    KitButton *cancel_ = nullptr;
};

// Opens the date picker over the root navigator (or the panel's inside a
// desktop panel); answers the picked day, or none when cancelled or dismissed.
// Today is the settings' time zone's, and the Today button is labelled as the
// toolbar's, or, without the app scope, in UTC with the built-in "Go to Today".
Task<std::optional<CivilDate>> showAppDatePicker(QWidget *context, CivilDate firstDate, CivilDate initialDate,
                                                 CivilDate lastDate, AppDatePickerOptions options = {});

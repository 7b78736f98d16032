#pragma once

#include "shared/app/view.h"
#include "shared/services/text/app_strings.h"
#include "shared/utils/async.h"

#include <QString>
#include <optional>

class Card;
class FormTextField;
class KitButton;
class GlyphView;
class PageHeader;
class PlainLabel;

// The wording of a reminder `minutes` before the start: the at-start text for
// 0, else the day, hour and minute parts inside the "before" text (Japanese
// joins the parts without blanks).
QString eventReminderDescription(const AppStrings &strings, int minutes);
QString eventReminderDescription(QWidget *context, int minutes);

// The page on which the user enters a reminder as days, hours and minutes
// before the start. It answers the offset in minutes (0 .. 525,600) on save,
// nothing on back.
class EventCustomReminderEditor : public ui::View {
    Q_OBJECT

public:
    static constexpr int kMaxDays = 365;
    static constexpr int kMaxHours = 23;
    static constexpr int kMaxMinutes = 59;

    // `minutes` none: 30.
    explicit EventCustomReminderEditor(std::optional<int> minutes, QWidget *parent = nullptr);

    // Opens the page on the nearest navigator; none when the user went back.
    static Task<std::optional<int>> open(QWidget *context, std::optional<int> minutes);

    // The fields' total in minutes: none while a field is not a whole number in
    // its range (days only from 0: the 365-day limit is the save action's).
    std::optional<qint64> total() const;
    // Validates the fields; when they are valid, closes the page with the total.
    bool save();

    FormTextField *daysField() const { return days_; }
    FormTextField *hoursField() const { return hours_; }
    FormTextField *minutesField() const { return minutes_; }
    PlainLabel *preview() const { return preview_; }
    KitButton *saveButton() const { return saveButton_; }

protected:
    void rebuild() override;

private:
    FormTextField *makeField(const QString &identifier, int maximum, int value, QWidget *parent);

    PageHeader *header_;
    KitButton *saveButton_;
    PlainLabel *heading_;
    FormTextField *days_;
    FormTextField *hours_;
    FormTextField *minutes_;
    Card *card_;
    GlyphView *bell_;
    PlainLabel *preview_;
};

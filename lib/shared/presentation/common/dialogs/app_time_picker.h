#pragma once

#include "shared/app/theme.h"
#include "shared/utils/async.h"

#include <QString>
#include <QTime>
#include <QWidget>
#include <functional>
#include <optional>

class AppConfirmationShortcuts;
class KitButton;
class PlainLabel;
class TextField;

// What `showAppTimePicker` may be given besides the time and the navigator.
struct AppTimePickerOptions {
    // Wraps the dialog (the view it is given) in something of the caller's; none: the dialog itself.
    std::function<QWidget *(QWidget *context, QWidget *dialog)> builder;
    std::optional<QString> cancelText;
    std::optional<QString> confirmText;
    std::optional<QString> errorInvalidText;
    std::optional<QString> helpText;
    std::optional<QString> hourLabelText;
    std::optional<QString> minuteLabelText;
};

// The time dialog: hour and minute fields (24-hour), Cancel and OK. OK answers
// the time when both fields hold one, else shows the error under them.
class AppTimePickerDialog : public ui::Themed<QWidget> {
    Q_OBJECT

public:
    struct Texts {
        QString help, hour, minute, invalid, cancel, confirm;
    };

    AppTimePickerDialog(QTime initial, Texts texts, QWidget *parent = nullptr);

    const Texts &texts() const { return texts_; }
    TextField *hourField() const { return hour_; }
    TextField *minuteField() const { return minute_; }
    PlainLabel *error() const { return error_; }
    KitButton *cancelButton() const { return cancel_; }
    KitButton *confirmButton() const { return confirm_; }
    // The time the fields hold; none unless both are whole numbers in range.
    std::optional<QTime> time() const;

    QSize sizeHint() const override;

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void accept();

    Texts texts_;
    PlainLabel *help_ = nullptr;
    TextField *hour_ = nullptr;
    TextField *minute_ = nullptr;
    PlainLabel *hourLabel_ = nullptr;
    PlainLabel *minuteLabel_ = nullptr;
    PlainLabel *error_ = nullptr;
    KitButton *cancel_ = nullptr;
    KitButton *confirm_ = nullptr;
};

// Opens the time dialog on the root navigator (or the nearest one); answers the
// time, or none when cancelled or dismissed. Enter confirms from either field
// (no multi-line guard), except while an input method composes: the confirm
// button is the text button labelled with the confirm text, else Qt's "OK".
Task<std::optional<QTime>> showAppTimePicker(QWidget *context, QTime initialTime, bool useRootNavigator,
                                             AppTimePickerOptions options = {});

#pragma once

#include "shared/app/theme.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class PlainLabel;
class QHBoxLayout;
class TextField;

// A text field of a form: its label above, the field, and below it the hint
// or, once validated and invalid, the error in the theme's error colour.
// `validate` runs the validator and shows its answer; with `setValidateOnEdit`
// every edit by the user validates again (a form that validates as the user
// interacts).
class FormTextField : public ui::Themed<QWidget> {
public:
    using Validator = std::function<std::optional<QString>(const QString &text)>;

    explicit FormTextField(QWidget *parent = nullptr);

    TextField *field() const { return field_; }
    void setLabel(const QString &label);
    void setHint(const QString &hint);
    void setValidator(Validator validator) { validator_ = std::move(validator); }
    void setValidateOnEdit(bool on) { validateOnEdit_ = on; }
    // Room beside the field (number buttons).
    QHBoxLayout *fieldRow() const { return row_; }

    // Shows the validator's error, or the hint again; true when valid.
    bool validate();
    // The error shown now; none when the hint shows.
    const std::optional<QString> &error() const { return error_; }
    PlainLabel *supportingLabel() const { return below_; }

protected:
    void applyTheme(const ui::ThemeData &theme) override;

private:
    void showBelow();

    PlainLabel *label_;
    TextField *field_;
    PlainLabel *below_;
    QHBoxLayout *row_;
    QString hint_;
    Validator validator_;
    std::optional<QString> error_;
    bool validateOnEdit_ = false;
};

/*
 * Stacks a label, a text field and a supporting line that shares its place between the hint and
 * the error. validate stores the validator's answer in error_, and showBelow then picks the text,
 * hides the line when it is empty and recolours it.
 */
#include "shared/presentation/common/kit/form_text_field.h"

#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/text_field.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

FormTextField::FormTextField(QWidget *parent) : Themed(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    label_ = new PlainLabel(this);
    label_->setTextStyle(ui::TextTheme::bodySmall);
    label_->hide();
    field_ = new TextField(this);
    below_ = new PlainLabel(this);
    below_->setTextStyle(ui::TextTheme::bodySmall);
    below_->setWordWrap(true);
    below_->setContentsMargins(16, 0, 16, 0);
    row_ = new QHBoxLayout;
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(4);
    row_->addWidget(field_, 1);
    column->addWidget(label_);
    column->addLayout(row_);
    column->addWidget(below_);
    // textEdited fires for typing but not for setText, so filling the field from code doesn't
    // validate it.
    connect(field_, &QLineEdit::textEdited, this, [this] {
        if (validateOnEdit_)
            validate();
    });
    // Must come after both labels exist, because applyTheme uses them.
    applyTheme(ui::Theme::read(this));
}

void FormTextField::setLabel(const QString &label)
{
    label_->setText(label);
    label_->setVisible(!label.isEmpty());
}

void FormTextField::setHint(const QString &hint)
{
    hint_ = hint;
    showBelow();
}

bool FormTextField::validate()
{
    // Without a validator the error is cleared and the field counts as valid.
    error_ = validator_ ? validator_(field_->text()) : std::nullopt;
    showBelow();
    return !error_;
}

void FormTextField::showBelow()
{
    below_->setText(error_.value_or(hint_));
    below_->setVisible(!below_->text().isEmpty());
    // The colour depends on error_, so it has to be refreshed whenever the error may have changed.
    applyTheme(ui::Theme::read(this));
}

void FormTextField::applyTheme(const ui::ThemeData &theme)
{
    const ColorScheme &s = theme.scheme();
    for (PlainLabel *label : {label_, below_}) {
        QPalette p = label->palette();
        const quint32 role = label == below_ && error_ ? s.error : s.onSurfaceVariant;
        p.setColor(QPalette::WindowText, ui::roleColor(role));
        label->setPalette(p);
    }
}

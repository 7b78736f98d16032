/*
 * Stacks a label over a combo box and reports the user's choice as the item's value rather than
 * its row. The owner supplies items and the selected value through setItems; items_ mirrors the
 * combo box row for row, so an activated index can be looked up there.
 */
#include "shared/presentation/common/kit/dropdown_field.h"

#include "shared/presentation/common/kit/labels.h"

#include <QComboBox>
#include <QVBoxLayout>

DropdownField::DropdownField(QWidget *parent) : Themed(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    label_ = new PlainLabel(this);
    label_->setTextStyle(ui::TextTheme::bodySmall);
    box_ = new QComboBox(this);
    box_->setMinimumHeight(36);
    column->addWidget(label_);
    column->addWidget(box_);
    // activated comes from the user's choice and not from setCurrentIndex, so setting a value does
    // not call back to the owner.
    connect(box_, &QComboBox::activated, this, [this](int index) {
        if (!updating_ && onSelected && index >= 0 && index < items_.size())
            onSelected(items_[index].value);
    });
    applyTheme(ui::Theme::read(this));
}

void DropdownField::setLabel(const QString &label) { label_->setText(label); }

void DropdownField::setItems(const QList<Item> &items, int value)
{
    updating_ = true;
    bool same = items.size() == items_.size();
    for (int i = 0; same && i < items.size(); ++i)
        same = items[i].value == items_[i].value && items[i].text == items_[i].text;
    if (!same) {
        items_ = items;
        box_->clear();
        for (const Item &item : items_)
            box_->addItem(item.text, item.value);
    }
    // An unknown value gives index -1, which clears the selection; value() then returns 0, just as
    // for an item whose value is 0.
    box_->setCurrentIndex(box_->findData(value));
    updating_ = false;
}

int DropdownField::value() const { return box_->currentData().toInt(); }

void DropdownField::choose(int value)
{
    const int index = box_->findData(value);
    if (index < 0)
        return;
    box_->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, so it is emitted here to reach the same handler as
    // a user's choice.
    emit box_->activated(index);
}

void DropdownField::applyTheme(const ui::ThemeData &theme)
{
    QPalette p = label_->palette();
    p.setColor(QPalette::WindowText, ui::roleColor(theme.scheme().onSurfaceVariant));
    label_->setPalette(p);
    box_->setFont(theme.font(ui::TextTheme::bodyLarge));
}

#pragma once

#include "shared/app/theme.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class PlainLabel;
class QComboBox;

// A labelled choice of one value from a short list (the label above, a drop-down
// below). Choosing an item calls `onSelected` with its value; the owner sets it back.
class DropdownField : public ui::Themed<QWidget> {
public:
    struct Item {
        int value = 0;
        QString text;
    };

    explicit DropdownField(QWidget *parent = nullptr);

    QComboBox *box() const { return box_; }
    void setLabel(const QString &label);
    // Replaces the items (only when they changed, so an open list stays) and selects `value`.
    void setItems(const QList<Item> &items, int value);
    int value() const;
    // Chooses the item of `value` as the user would.
    void choose(int value);

    std::function<void(int)> onSelected;

protected:
    void applyTheme(const ui::ThemeData &theme) override;

private:
    PlainLabel *label_;
    QComboBox *box_;
    QList<Item> items_;
    bool updating_ = false;
};

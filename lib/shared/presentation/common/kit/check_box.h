#pragma once

#include "shared/app/theme.h"

#include <QAbstractButton>

// A check box without a label of its own: a rounded square, filled in the
// primary colour with a tick while checked, outlined while not. A click
// toggles it; rows that own the state may also set it.
class CheckBox : public ui::Themed<QAbstractButton> {
public:
    explicit CheckBox(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {40, 40}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *event) override;
};

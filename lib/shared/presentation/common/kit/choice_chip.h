#pragma once

#include "shared/app/theme.h"

#include <QAbstractButton>

// A chip that shows whether its value is chosen: outlined while not, on the
// secondary container with a check mark while it is. A click does not change
// it: the owner decides (a set may refuse to lose its last value) and sets it.
class ChoiceChip : public ui::Themed<QAbstractButton> {
public:
    explicit ChoiceChip(const QString &label, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QColor fillColor() const;

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override {}
};

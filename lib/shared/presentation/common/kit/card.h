#pragma once

#include "shared/app/theme.h"

#include <QFrame>

// A rounded card in the theme's card style (standard: surface container low,
// rounded 16, a hairline of outline variant). Its content is laid out by the caller.
class Card : public ui::Themed<QFrame> {
public:
    explicit Card(QWidget *parent = nullptr);

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *event) override;
};

// A horizontal line between the rows of a list, in the theme's divider colour,
// thickness and room.
class Divider : public ui::Themed<QWidget> {
public:
    explicit Divider(QWidget *parent = nullptr);

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    void paintEvent(QPaintEvent *event) override;
};

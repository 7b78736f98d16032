#pragma once

#include "shared/app/theme.h"

#include <QFrame>

// A rounded card on a surface container tone, with a hairline edge. Its
// content is laid out by the caller.
class Card : public ui::Themed<QFrame> {
public:
    explicit Card(QWidget *parent = nullptr);

    static constexpr int kRadius = 16;

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *event) override;
};

// A horizontal hairline between the rows of a list.
class Divider : public ui::Themed<QWidget> {
public:
    explicit Divider(QWidget *parent = nullptr);

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *event) override;
};

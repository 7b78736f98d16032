#pragma once

#include "shared/app/theme.h"

#include <QAbstractButton>
#include <QWidget>

// The star of the default calendar (amber, shade 700).
inline constexpr quint32 defaultCalendarStar = 0xFFFFA000;

// A calendar's colour as a filled circle of a fixed size, outlined thinly so
// that a pale colour still shows (white at 24 % in the dark theme, black at 12 %
// in the light one).
class ColorDot : public ui::Themed<QWidget> {
public:
    ColorDot(quint32 argb, int diameter, QWidget *parent = nullptr);
    quint32 color() const { return argb_; }
    void setColor(quint32 argb);

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *event) override;

private:
    quint32 argb_;
};

// A round button filled with one colour of a palette: a white check while it
// is the chosen colour, else a smaller disc of the colour.
class ColorSwatchButton : public ui::Themed<QAbstractButton> {
public:
    static constexpr int diameter = 34;
    ColorSwatchButton(quint32 argb, QWidget *parent = nullptr);
    quint32 color() const { return argb_; }
    QSize sizeHint() const override { return {diameter, diameter}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *event) override;

private:
    quint32 argb_;
};

#pragma once

#include "shared/app/theme.h"

#include <QAbstractButton>
#include <QColor>
#include <QRectF>

class QPainter;

// The few glyphs the forms draw, painted as outlines (no icon font ships with
// the application).
enum class KitIcon { back, minus, plus, bell, people, lock };

// Paints the glyph centred in `box` (drawn on a 24 grid, scaled to the box) in `color`.
void paintKitIcon(QPainter &painter, const QRectF &box, KitIcon icon, const QColor &color);

// A glyph on its own, in a scheme role (on-surface variant by default).
class KitIconView : public ui::Themed<QWidget> {
public:
    explicit KitIconView(KitIcon icon, int size = 24, QWidget *parent = nullptr);
    KitIcon icon() const { return icon_; }
    void setIcon(KitIcon icon);
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *event) override;

private:
    KitIcon icon_;
    int size_;
};

// A round button showing one glyph (the theme's icon size) in on-surface
// variant, 38 % on-surface while disabled; its tooltip names it.
class IconButton : public ui::Themed<QAbstractButton> {
public:
    explicit IconButton(KitIcon icon, QWidget *parent = nullptr);
    KitIcon icon() const { return icon_; }
    QColor glyphColor() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void applyTheme(const ui::ThemeData &) override;
    void paintEvent(QPaintEvent *event) override;

private:
    KitIcon icon_;
};

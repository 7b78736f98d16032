#pragma once

#include "shared/app/theme.h"

#include <QAbstractButton>
#include <QColor>
#include <QRectF>

class QPainter;

// Line icons of the forms that `Glyph` does not draw: steppers, the reminder
// bell and the sharing marks, on the same 24-unit grid.
enum class FormGlyph { minus, plus, bell, people, lock };

// Draws the glyph scaled into `box` in `color`.
void paintFormGlyph(QPainter &painter, FormGlyph glyph, const QRectF &box, const QColor &color);

// A form glyph on its own, in on-surface variant.
class FormGlyphView : public ui::Themed<QWidget> {
public:
    explicit FormGlyphView(FormGlyph glyph, int size = 24, QWidget *parent = nullptr);
    FormGlyph glyph() const { return glyph_; }
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *event) override;

private:
    FormGlyph glyph_;
    int size_;
};

// `IconButton` for a form glyph (a stepper's minus and plus): round, the
// theme's icon size, on-surface variant, 38 % on-surface while disabled.
class FormGlyphButton : public ui::Themed<QAbstractButton> {
public:
    FormGlyphButton(FormGlyph glyph, const QString &tooltip, QWidget *parent = nullptr);
    FormGlyph glyph() const { return glyph_; }
    QColor glyphColor() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void applyTheme(const ui::ThemeData &) override;
    void paintEvent(QPaintEvent *event) override;

private:
    FormGlyph glyph_;
};

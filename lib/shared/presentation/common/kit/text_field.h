#pragma once

#include "shared/app/theme.h"

#include <QLineEdit>

// A one-line text field in the theme's field style: filled, rounded, outlined,
// with a wider outline in the focus colour while it has the focus, and its
// placeholder in the hint colour.
class TextField : public ui::Themed<QLineEdit> {
public:
    explicit TextField(QWidget *parent = nullptr);

    // Borderless: no fill and no outline, only the text (a name typed in a list row).
    void setBorderless(bool borderless);
    bool isBorderless() const { return borderless_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // What is drawn now (for the views that draw beside it, and for tests).
    QColor fillColor() const;
    QColor outlineColor() const;
    double outlineWidth() const;

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool borderless_ = false;
};

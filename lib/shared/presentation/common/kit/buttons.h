#pragma once

#include "shared/app/theme.h"

#include <QPushButton>

// The buttons of every screen: push buttons drawn from the theme's scheme in
// three emphases, each shaped by the theme's button style (standard: 40 high,
// fully rounded, the label-large style; the compact panel theme: 28 high,
// rounded 6). Disabled, each shows the scheme's on-surface tones. Widgets laid
// out inside a button (a mark, a busy indicator) take its label colour as their
// text colour.
class KitButton : public ui::Themed<QPushButton> {
public:
    enum class Emphasis { filled, outlined, text };

    KitButton(Emphasis emphasis, const QString &text, QWidget *parent);
    Emphasis emphasis() const { return emphasis_; }
    // The label colour for the button's current state.
    QColor contentColor() const;
    QColor fillColor() const;
    // The theme's style of this emphasis.
    ui::ButtonStyle style() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The height of the standard style.
    static constexpr int kHeight = 40;

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int padding() const { return qRound(style().horizontalPadding); }
    int styledHeight() const;

    Emphasis emphasis_;
};

// The primary action: primary fill, on-primary label.
class FilledButton : public KitButton {
public:
    explicit FilledButton(const QString &text = {}, QWidget *parent = nullptr)
        : KitButton(Emphasis::filled, text, parent)
    {
    }
};

// A secondary action: an outline around a primary label.
class OutlinedButton : public KitButton {
public:
    explicit OutlinedButton(const QString &text = {}, QWidget *parent = nullptr)
        : KitButton(Emphasis::outlined, text, parent)
    {
    }
};

// A low-emphasis action (dialog actions): a primary label alone.
class TextButton : public KitButton {
public:
    explicit TextButton(const QString &text = {}, QWidget *parent = nullptr) : KitButton(Emphasis::text, text, parent)
    {
    }
};

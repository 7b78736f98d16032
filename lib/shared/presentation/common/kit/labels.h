#pragma once

#include "shared/app/theme.h"

#include <QLabel>
#include <optional>

// A label for any text from outside the code (titles, notes, names, server
// texts, e-mail addresses, ids): always plain text, never markup. With a text
// style it draws in that style of the theme at the text scale; without one, in
// the font it inherits.
class PlainLabel : public ui::Themed<QLabel> {
public:
    explicit PlainLabel(const QString &text = {}, QWidget *parent = nullptr);
    explicit PlainLabel(QWidget *parent) : PlainLabel(QString(), parent) {}

    std::optional<ui::TextTheme::Style> textStyle() const { return style_; }
    void setTextStyle(std::optional<ui::TextTheme::Style> style);

protected:
    void applyTheme(const ui::ThemeData &theme) override;

private:
    std::optional<ui::TextTheme::Style> style_;
};

// A heading: a plain label in a named text style.
class Heading : public PlainLabel {
public:
    explicit Heading(ui::TextTheme::Style style, const QString &text = {}, QWidget *parent = nullptr);
};

// A small tonal label on a rounded container (a version, a list number).
class Badge : public PlainLabel {
public:
    Badge(const QString &text, int radius, QWidget *parent = nullptr);

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int radius_;
};

// A short message over the bottom of a page, on the inverse surface.
class MessageBar : public PlainLabel {
public:
    explicit MessageBar(QWidget *parent = nullptr);

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    void paintEvent(QPaintEvent *event) override;
};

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

// A line of plain text the mouse can select, for a column of word-wrapped
// lines. Qt keeps a selectable label's text as a document and lays it out
// again, twice, for every size a layout asks of it: this label becomes
// selectable when the pointer first comes to it (a page of many lines opens at
// the cost of plain ones, which draw and wrap the same; only the preferred
// width of a long line may differ), and from then on its answers are kept
// until the text or anything that sizes it changes.
class SelectableLabel : public PlainLabel {
public:
    explicit SelectableLabel(const QString &text = {}, QWidget *parent = nullptr);

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // What the answers depend on besides the font and style (which send change events).
    struct Inputs {
        const QChar *text = nullptr;
        qsizetype length = -1;
        bool wordWrap = false;
        Qt::Alignment alignment;
        int indent = 0;
        int margin = 0;
        QMargins contents;
        QSize minimum;
        QSize maximum;
        QSizePolicy policy;
        Qt::TextInteractionFlags flags;
        bool operator==(const Inputs &) const = default;
    };
    Inputs inputs() const;
    void forgetIfChanged() const;

    mutable Inputs answeredFor_;
    // The text answeredFor_ names by address: held, so that no new text can
    // take its place at the same address while it is remembered.
    mutable QString answeredText_;
    mutable std::optional<QSize> sizeHint_;
    mutable std::optional<QSize> minimumSizeHint_;
    mutable QList<std::pair<int, int>> heights_;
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

#pragma once

#include "shared/app/theme.h"

#include <QLabel>
#include <memory>
#include <optional>
#include <vector>

namespace ui {
class LongTextLayout;
}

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
//
// A wrapped text longer than `longText` characters (a pasted document) is
// laid out by the label itself, a piece at a time (ui::LongTextLayout): the
// lines down to the view's bottom when it is drawn, the rest on later turns,
// a few milliseconds each, its height guessed from the first piece until the
// last piece tells it. No call lays out more than a few pieces: a view or a
// press far below the lines laid out waits for the turns to reach it (the
// view stays blank there meanwhile, the press takes its place once its line
// is laid out). It draws the lines a plain label draws, only those in
// view, but breaks a word longer than the line; the mouse selects from the
// first press (a double click takes a word), the copy and select-all keys
// work while it has the focus, and a selection goes to the selection
// clipboard. Assistive technology reads its text as a label's.
class SelectableLabel : public PlainLabel {
public:
    explicit SelectableLabel(const QString &text = {}, QWidget *parent = nullptr);
    ~SelectableLabel() override;

    static constexpr int longText = 1500;
    // The pieces of a long text one turn lays out at most (a few
    // milliseconds): a paint or a press far down leaves the rest to the turns.
    static constexpr int piecesPerCall = 6;

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The text the mouse has selected on a long text (a shorter one answers
    // QLabel::selectedText).
    QString selection() const;
    // The pieces of a long text laid out so far, at every width kept.
    int piecesLaidOut() const;

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool isLong() const;
    // The lines' box inside the margins, and the extra room around them.
    QRect linesRect() const;
    QSize extra() const;
    // The layout at a width of the lines, made when missing.
    ui::LongTextLayout &layoutAt(int width) const;
    qreal linesTop(const ui::LongTextLayout &layout) const;
    // A point of the label in the lines' coordinates.
    QPointF toLines(QPointF point) const;
    // The position at a point of the lines, none while its line is not laid out.
    std::optional<int> positionAt(QPointF at) const;
    void layOutLater();
    void layOutStep();
    void resolvePending();
    void select(int anchor, int cursor);
    void forgetLayouts() const;

    // The few widths layouts asked for, the latest first.
    mutable std::vector<std::unique_ptr<ui::LongTextLayout>> layouts_;
    int anchor_ = 0;
    int cursor_ = 0;
    bool selecting_ = false;
    bool stepping_ = false;
    // Pieces laid out since the last turn's step began: one budget between steps.
    int laidSinceStep_ = 0;
    // A press or drag below the lines laid out, placed once they reach it.
    struct Pending {
        std::optional<QPointF> anchor;
        QPointF cursor;
    };
    std::optional<Pending> pending_;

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

#pragma once

#include <QString>
#include <QWidget>

// What a calendar view shows over its body while an event is dragged: an edge
// indicator at its left or right edge and the round delete target. The look
// is one for every view; each view gives its own keys and decides what they
// take (a drop target, or nothing while the view tests the pointer itself).

// A rounded 24 x 120 box with a chevron towards the previous (-1) or the next
// (+1) date, stronger while the drag is in its zone.
class CalendarDragEdgeIndicator : public QWidget {
    Q_OBJECT

public:
    static constexpr int boxWidth = 24;
    static constexpr int boxHeight = 120;

    CalendarDragEdgeIndicator(int direction, const QString &key, QWidget *parent = nullptr);

    int direction() const { return direction_; }
    void setHovered(bool hovered);
    bool hovered() const { return hovered_; }
    // Centred on its side of a box of that size.
    void placeIn(QSize area);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int direction_;
    bool hovered_ = false;
};

// A circle of radius 22 in the error container colour with the delete glyph,
// 8 from the bottom left corner of the area it is placed in.
class CalendarDragDeleteTarget : public QWidget {
    Q_OBJECT

public:
    static constexpr int diameter = 44;
    static constexpr int inset = 8;

    explicit CalendarDragDeleteTarget(const QString &key, QWidget *parent = nullptr);
    void placeIn(QSize area);

protected:
    void paintEvent(QPaintEvent *event) override;
};

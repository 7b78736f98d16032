#pragma once

#include "shared/app/animation.h"

#include <QPointer>
#include <QString>
#include <QWidget>

// What a calendar view shows over its body while an event is dragged: edge
// indicators and the delete target. Each view gives its keys and its look
// (the week's side boxes and round delete, the month's pills and round
// delete, the phone's strips and square delete) and decides what they take
// (a drop target, or nothing while the view tests the pointer itself).

// How an edge indicator looks and where it sits.
struct CalendarDragEdgeLook {
    QSize size{24, 120};
    double radius = 12;
    // Horizontal: at the left (-1) or right (+1) side with chevrons;
    // vertical: at the top (-1) or bottom (+1) with arrows.
    Qt::Orientation axis = Qt::Horizontal;
    // The primary colour under a white glyph (0.8 while in its zone, else
    // 0.3); else the container surface (0.95, else 0.7) under the text colour.
    bool primary = false;
    // Off its zone the phone's indicator is the system grey, both at 0.7.
    bool phone = false;
    // The week's box: 24 x 120, chevrons, the surface.
    static CalendarDragEdgeLook side() { return {}; }
    // The month's pills: 60 x 24 at the top and bottom, or 24 x 80 at the sides.
    static CalendarDragEdgeLook monthPill(Qt::Orientation axis)
    {
        return {axis == Qt::Vertical ? QSize(60, 24) : QSize(24, 80), 8, axis, true, false};
    }
};

// A rounded box with a glyph towards the previous (-1) or the next (+1) date,
// stronger while the drag is in its zone. The phone's is a strip along its
// end of the area holding the box centred: the box grows to its long length
// while current and back over `phoneSizeMs`, and the strip fades in when shown.
// The phone's box casts a soft shadow; the strip is only as thick as the box,
// so the shadow lies on a sibling just under the strip that takes no pointer.
class CalendarDragEdgeIndicator : public QWidget {
    Q_OBJECT

public:
    static constexpr int boxWidth = 24;
    static constexpr int boxHeight = 120;
    static constexpr int phoneThickness = 24;
    static constexpr double phoneShort = 60;
    static constexpr double phoneLong = 180;
    static constexpr qint64 phoneSizeMs = 200;
    static constexpr qint64 phoneFadeVerticalMs = 300;
    static constexpr qint64 phoneFadeHorizontalMs = 180;
    // How far the phone's shadow may reach past the strip.
    static constexpr int phoneShadowRoom = 20;

    CalendarDragEdgeIndicator(int direction, const QString &key, QWidget *parent = nullptr,
                              CalendarDragEdgeLook look = CalendarDragEdgeLook::side());
    ~CalendarDragEdgeIndicator() override;

    int direction() const { return direction_; }
    const CalendarDragEdgeLook &look() const { return look_; }
    void setHovered(bool hovered);
    bool hovered() const { return hovered_; }
    // Centred on its side of a box of that size (the phone's strip: along that side).
    void placeIn(QSize area);
    // Phone: the box as drawn now, in the strip's coordinates, and the strip's opacity.
    QRectF boxRect() const;
    double opacity() const { return look_.phone ? fade_.value() : 1.0; }
    // Phone: the strip comes in from transparent.
    void fadeIn();
    // Phone: the sibling the box's shadow is painted on; none otherwise.
    QWidget *shadow() const { return shadow_; }
    // The shadow comes and goes with the strip.
    void setVisible(bool visible) override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void placeShadow();
    void updateWithShadow();

    int direction_;
    CalendarDragEdgeLook look_;
    bool hovered_ = false;
    ui::Animation size_{phoneSizeMs, ui::Curve::linear};
    ui::Animation fade_;
    QPointer<QWidget> shadow_;
};

// How the delete target looks.
struct CalendarDragDeleteLook {
    int size = 44;
    // A circle; else a square of this corner radius.
    bool round = true;
    double radius = 0;
    enum class Fill { errorContainer, primary, systemRed } fill = Fill::errorContainer;
    int glyph = 22;
    // The week's: a circle of 44 in the error container colour.
    static CalendarDragDeleteLook week() { return {}; }
    // The month's: a circle of 48 in the primary colour, the error colour while hovered.
    static CalendarDragDeleteLook month() { return {48, true, 0, Fill::primary, 24}; }
    // The phone's: a 44 square in the system red, fully opaque while hovered, else at 0.8.
    static CalendarDragDeleteLook phone(double radius) { return {44, false, radius, Fill::systemRed, 20}; }
};

// The delete glyph on its fill, 8 from the bottom left corner of the area it
// is placed in. The phone's fill turns opaque while hovered over `phoneAlphaMs`.
class CalendarDragDeleteTarget : public QWidget {
    Q_OBJECT

public:
    static constexpr int diameter = 44;
    static constexpr int inset = 8;
    static constexpr qint64 phoneAlphaMs = 160;

    explicit CalendarDragDeleteTarget(const QString &key, QWidget *parent = nullptr,
                                      CalendarDragDeleteLook look = CalendarDragDeleteLook::week());
    void placeIn(QSize area);
    const CalendarDragDeleteLook &look() const { return look_; }
    void setHovered(bool hovered);
    bool hovered() const { return hovered_; }
    // The fill's opacity as drawn now.
    double fillOpacity() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CalendarDragDeleteLook look_;
    bool hovered_ = false;
    ui::Animation alpha_{phoneAlphaMs, ui::Curve::linear};
};

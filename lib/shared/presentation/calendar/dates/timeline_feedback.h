#pragma once

#include "shared/utils/civil_date.h"

#include <QFont>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>

class CalendarEditorAnchor;
class QAbstractButton;

// What the hour timelines draw over their hours: the selected empty hour
// that offers a new event, and while an event is dragged over them the
// arrows that scroll the view while the pointer rests on them and the label
// of the date and time where the event would land.
namespace timeline_drop {

// The auto-scroll's period and step.
inline constexpr qint64 scrollIntervalMs = 16;
inline constexpr int scrollStepPixels = 4;
// The arrows' pill: 120 x 24, 4 in from the scroll box's top or bottom.
inline constexpr double arrowWidth = 120;
inline constexpr double arrowHeight = 24;
inline constexpr double arrowInset = 4;

// The step for a pointer in the scroll box's coordinates: up (-4) over the
// top arrow's zone, down (+4) over the bottom one's, 0 elsewhere and more
// than 60 from the box's horizontal middle. The top zone is tested first.
int scrollStep(QPointF pointer, QSizeF box);

// "M月d日" in Chinese and Japanese, else "MMM d", then the time of `minute`.
QString timeText(const CivilDate &date, int minute, bool use24Hour, const QString &locale);

} // namespace timeline_drop

// One scroll arrow: a pill with a white arrow, in the primary colour while
// the pointer is in its zone, else the secondary text colour, at 70 %. It
// takes no pointer input.
class TimelineScrollArrow : public QWidget {
    Q_OBJECT

public:
    // `direction` -1 is the top arrow, +1 the bottom one.
    TimelineScrollArrow(int direction, const QString &key, QWidget *parent = nullptr);

    int direction() const { return direction_; }
    void setLit(bool lit);
    bool lit() const { return lit_; }
    // Centred at the top or bottom of a box of that size.
    void placeIn(QSize box);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int direction_;
    bool lit_ = false;
};

// The drop time: white semi-bold text of size 11 on blue at 92 %, corner
// radius 6, taking no pointer input. Sized to its text and padding.
class TimelineDropTimeLabel : public QWidget {
    Q_OBJECT

public:
    TimelineDropTimeLabel(const QString &key, double horizontalPadding, QWidget *parent = nullptr);

    // New text (measured at the text scale): the label takes its size.
    void setText(const QString &text);
    const QString &text() const { return text_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double padding_;
    QString text_;
    QFont font_;
};

// The selected empty hour: a soft rounded box with a "+" (0.6 of its height,
// 16..28), announced as the button that creates an event there. It is its
// date's editor anchor above the date regions (priority 200). The host
// decides which presses it takes.
class TimelineSelectionBlock : public QWidget {
    Q_OBJECT

public:
    // `key` names the placed block, `faceKey` its tappable face.
    TimelineSelectionBlock(const QString &key, const QString &faceKey, QWidget *parent = nullptr);

    QAbstractButton *button() const { return button_; }
    CalendarEditorAnchor *anchor() const { return anchor_; }
    // Its date and its spoken label.
    void setDate(const CivilDate &date, const QString &label);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QAbstractButton *button_;
    CalendarEditorAnchor *anchor_ = nullptr;
};

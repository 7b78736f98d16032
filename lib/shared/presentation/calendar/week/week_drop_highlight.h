#pragma once

#include <QWidget>

// The 2-pixel primary border over a date of the week (an agenda panel, a
// timeline header or all-day cell) while a dragged event hovers it. Hidden
// until shown; it takes no pointer input.
class WeekDropHighlight final : public QWidget {
    Q_OBJECT

public:
    explicit WeekDropHighlight(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};

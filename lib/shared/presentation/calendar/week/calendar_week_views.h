#pragma once

#include "shared/presentation/common/kit/glyphs.h"

#include <QAbstractButton>
#include <QIcon>
#include <QWidget>
#include <functional>
#include <vector>

class MonthCalendarController;

// The band over the touch calendar views with the week number of the
// selected day's week (by the language's locale). A tap calls the callback.
class CalendarWeekNumberHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr int height = 24;
    CalendarWeekNumberHeader(MonthCalendarController *controller, std::function<void()> onOpenYear,
                             QWidget *parent = nullptr);
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    MonthCalendarController *controller_;
    std::function<void()> onOpenYear_;
};

// The touch views' display-mode button: a round face in the bottom right
// corner of its stack opening a menu of checked entries.
class CalendarDisplayModeMenu : public QAbstractButton {
    Q_OBJECT

public:
    struct Entry {
        int value = 0;
        QString label;
        Glyph glyph = Glyph::list;
        bool checked = false;
        QString key;
    };
    CalendarDisplayModeMenu(Glyph glyph, QString tooltip, std::vector<Entry> entries,
                            std::function<void(int)> onChosen, QWidget *parent = nullptr);
    const std::vector<Entry> &entries() const { return entries_; }
    static constexpr int diameter = 36;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Glyph glyph_;
    std::vector<Entry> entries_;
    std::function<void(int)> onChosen_;
};

#pragma once

#include "shared/app/theme.h"
#include "shared/services/decorations/month_calendar_metadata.h"

#include <QSize>
#include <QWidget>

// The measures of a crowded date's agenda card: they grow with the text
// scale, and its rows are as high as the two-column agenda cell's.
struct MonthOverflowAgendaLayout {
    double textScale = 1;
    double rowHeight = 68;

    static MonthOverflowAgendaLayout of(QWidget *context);

    double scale(double size) const { return size * textScale; }
    double width() const;
    double daySize() const;
    double headerHeight() const { return daySize() + 24; }
    // The card for `count` events showing at most `maxRows` rows at once.
    QSizeF sizeFor(int count, int maxRows) const;
};

// The header of that card: the day of month in a tinted badge, the month and
// the weekday with the day's labels, and how many events the day holds.
class MonthOverflowAgendaHeader : public ui::Themed<QWidget> {
    Q_OBJECT

public:
    MonthOverflowAgendaHeader(MonthDayInfo info, int count, MonthOverflowAgendaLayout layout,
                              QWidget *parent = nullptr);

    QString monthText() const { return month_; }
    QString detailText() const { return detail_; }
    QString countText() const { return count_; }
    QSize sizeHint() const override;

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *event) override;

private:
    MonthDayInfo info_;
    MonthOverflowAgendaLayout layout_;
    QString day_;
    QString month_;
    QString detail_;
    QString count_;
};

#pragma once

#include "shared/app/view.h"
#include "shared/utils/calendar_dates.h"

#include <QString>
#include <functional>

class ElidedLabel;
class GlyphView;
class TimezoneLabel;

// The line under the editor's times that names the event's own zone, its UTC
// offset now ("GMT+5:30") and the event's start and end as wall-clock times of
// that zone. Narrower than 300 or at a large text scale the times go below
// the name. Tapping it opens the zone picker (no tap callback: not tappable).
class EventTimezoneSummary : public ui::View {
    Q_OBJECT

public:
    EventTimezoneSummary(QString zoneId, LocalDateTime start, LocalDateTime end, std::function<void()> onTap = {},
                         QWidget *parent = nullptr);

    void setValues(QString zoneId, LocalDateTime start, LocalDateTime end);

    // The display text of a wall-clock date-time: "2025/03/01 Sat 2:00 PM",
    // "2025年3月1日 土 14:00", with era years "令和7年3月1日 土 14:00".
    static QString dateTimeText(QWidget *context, const LocalDateTime &value);

    // Whether the times sit beside the zone's name (else below it).
    bool timesBeside() const { return beside_; }
    QString offsetText() const;
    QString startText() const;
    QString endText() const;
    TimezoneLabel *zoneLabel() const { return zone_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static constexpr int kMinHeight = 44;
    static constexpr int kBesideMinWidth = 300;

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool besideAt(int width) const;
    void place();
    int contentHeight(int width, bool beside) const;

    QString zoneId_;
    LocalDateTime start_, end_;
    std::function<void()> onTap_;
    bool beside_ = true;
    TimezoneLabel *zone_;
    ElidedLabel *offset_;
    GlyphView *chevron_;
    ElidedLabel *startLabel_;
    ElidedLabel *endLabel_;
};

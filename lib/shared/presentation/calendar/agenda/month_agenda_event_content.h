#pragma once

#include "shared/app/theme.h"
#include "shared/models/calendar_event.h"
#include "shared/presentation/calendar/cards/day_event_labels.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/utils/civil_date.h"

#include <QColor>
#include <QWidget>
#include <functional>
#include <vector>

class EventCompletionControl;
class MonthEventThumbnail;

// What one month agenda row shows of an occurrence on its day: the tick when
// events are to-dos, the time column ("～" where the event runs on from or
// into another day), a colour bar, the title with its place (or its own zone
// when that differs from the display zone) and notes, the markers and the
// image. Built from its inputs and the theme; its only action is the tick.
// It paints its texts and glyphs itself: an agenda holds many rows.
class MonthAgendaEventContent : public ui::Themed<QWidget> {
    Q_OBJECT

public:
    // Below this width the tick and the image are smaller.
    static constexpr int narrowWidth = 280;

    struct Config {
        CalendarEvent event{CalendarEvent::Fields{}};
        CivilDate day;
        QColor color;
        // The tick's new state; none: the tick is disabled.
        std::function<void(bool completed)> onCompleted;
    };

    explicit MonthAgendaEventContent(Config config, QWidget *parent = nullptr);
    void setConfig(Config config);
    const Config &config() const { return config_; }

    const DayEventLabels &labels() const { return labels_; }
    // The time column's two lines (the second empty for all-day events).
    QString startText() const;
    QString endText() const;
    // The zone label when there is one, else the location.
    QString firstDetail() const;
    bool detailIsZone() const { return labels_.showsZone; }
    QString notesLine() const { return labels_.notes; }
    bool isCompleted() const { return completed_; }
    bool isNarrow() const { return width() < narrowWidth; }
    const std::vector<Glyph> &markers() const { return markers_; }
    QColor textColor() const;
    // The time column's width for the hour setting.
    int timeColumnWidth() const { return use24Hour_ ? 40 : 62; }

    // Where the time column's first line is drawn.
    QRect startRect() const { return start_.box; }
    EventCompletionControl *completionControl() const { return tick_; }
    MonthEventThumbnail *thumbnail() const { return thumbnail_; }

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void build();
    void place();

    Config config_;
    DayEventLabels labels_;
    std::vector<Glyph> markers_;
    bool completed_ = false;
    bool todo_ = false;
    bool use24Hour_ = true;
    ui::ThemeData theme_;
    bool built_ = false;
    EventCompletionControl *tick_ = nullptr;
    // A text drawn when shown, in its box.
    struct Text {
        ElidedText text;
        QRect box;
        bool shown = false;
    };
    Text start_, end_, title_, detail_, notes_;
    Glyph detailGlyph_ = Glyph::place;
    QRect detailIconBox_, notesIconBox_;
    std::vector<QRect> markerBoxes_;
    QColor glyphColor_;
    MonthEventThumbnail *thumbnail_ = nullptr;
    int barX_ = 0;
};

#pragma once

#include "shared/app/scroll_position.h"
#include "shared/models/calendar_event.h"
#include "shared/models/mirvo_calendar.h"
#include "shared/utils/civil_date.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

namespace ui {
class PointerListener;
}

// Horizontal offsets of the strips by their identity ("day-strips-" and the
// day), kept by the list that builds them so a day's strip comes back where
// it was left.
using DayStripOffsets = QHash<QString, double>;

// The right-hand part of one day row of the strip layouts (the day list's
// strips, the week's rows): the day's events as a sideways scrolling row of
// equally wide cards, then a filler that belongs to the day (taps there act
// on the date), and at either end a thin marker with one coloured segment per
// event scrolled out of view on that side.
class DayHorizontalStrip : public QWidget {

public:
    static constexpr double defaultCardWidth = 84;

    // Builds one card (the strip presentation); parented by the strip.
    using CardBuilder = std::function<QWidget *(const CalendarEvent &event, const CivilDate &day, QWidget *parent)>;
    // Wraps the empty box of the trailing space.
    using EmptyBuilder = std::function<QWidget *(QWidget *empty)>;

    struct Config {
        CivilDate date;
        QList<CalendarEvent> events;
        CardBuilder cardBuilder;
        QColor background;
        EmptyBuilder emptyBuilder;
        // The calendars events without a colour of their own take theirs from.
        std::vector<MirvoCalendar> calendars;
        // Remembered offsets (none: nothing is kept).
        DayStripOffsets *offsets = nullptr;
        // Cards are built only within the strip's width and this far beyond
        // either side of it (a busy day holds a hundred or more).
        double cacheExtent = 300;
        double cardWidth = defaultCardWidth;
        // The strip's key is this and the day; its filler's and markers' add
        // "-filler" and "-markers" to the prefix.
        QString keyPrefix = QStringLiteral("day-strip");
        // Its offset is kept under this and the day.
        QString storagePrefix = QStringLiteral("day-strips-");
        // The week's markers: segments min(2, height / n / 4) apart, the
        // column clipped to corners of radius 2 (else 2 apart, square).
        bool roundedMarkers = false;
        // Touch and stylus drags scroll it (a mouse drag is the cards').
        bool touchDrags = false;
        // Whether the user may scroll it now; none: always.
        std::function<bool()> canScroll;
    };

    explicit DayHorizontalStrip(Config config, QWidget *parent = nullptr);
    ~DayHorizontalStrip() override;

    // Which cards (by index) lie wholly out of view on either side, in order.
    struct Hidden {
        QList<int> left;
        QList<int> right;
        bool operator==(const Hidden &) const = default;
    };
    static Hidden hiddenCards(int count, double offset, double width, double cardWidth = defaultCardWidth);
    // A marker segment's colour: the event's own, else its calendar's, else the strip's marker token.
    static quint32 markerColor(const CalendarEvent &event, const std::vector<MirvoCalendar> &calendars);
    // The identity its offset is kept under.
    QString storageKey() const;
    static QString storageKey(const CivilDate &date) { return QStringLiteral("day-strips-") + date.toString(); }

    Hidden hidden() const;
    ui::ScrollPosition &position() const { return *position_; }
    std::shared_ptr<ui::ScrollPosition> positionHandle() const { return position_; }
    // The cards, in event order (none where a card lies beyond the cache
    // extent and is not built), and the filler.
    const QList<QWidget *> &cards() const { return cards_; }
    QWidget *filler() const { return filler_; }
    const Config &config() const { return config_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    class Markers;
    void relayout();
    void buildInExtent();
    double contentWidth() const;
    bool userScrolls() const { return !config_.canScroll || config_.canScroll(); }

    Config config_;
    std::shared_ptr<ui::ScrollPosition> position_;
    Subscription offsetListener_;
    QList<QWidget *> cards_;
    QWidget *filler_ = nullptr;
    Markers *markers_ = nullptr;
    ui::PointerListener *wheels_ = nullptr;
};

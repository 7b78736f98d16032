#pragma once

#include "shared/models/app_settings.h"
#include "shared/models/calendar_event.h"
#include "shared/utils/clock.h"

#include <QColor>
#include <QWidget>
#include <functional>
#include <memory>

namespace ui {
class Animation;
}

// The card that follows the pointer while an event is dragged out of the month
// agenda on a phone, and, closing, the preview that shrinks and fades where
// such a drag ended: the start and end times (or the all-day label), a bar in
// the event's colour, the title and location, and the repeat, bell and globe
// glyphs, on a raised 284 x 40 card. It comes in (or goes) over 250 ms, drawn
// at 0.8 + 0.2 v of its size and 0.6 v opaque.
class MonthEventDragFeedback : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize cardSize{284, 40};
    // The card's top left from the point it is held at: centred on it, 10 above.
    static constexpr QPointF offset{-142, -50};
    static constexpr qint64 durationMs = 250;
    // Room around the card for its shadow.
    static constexpr int margin = 8;

    struct Config {
        CalendarEvent event{CalendarEvent::Fields{}};
        AppSettings settings = AppSettings::defaults();
        QString locale = QStringLiteral("en");
        QColor color;
        QString allDayLabel;
        bool closing = false;
        // Closing: called once the card has gone.
        std::function<void()> onClosed;
    };

    explicit MonthEventDragFeedback(Config config, QWidget *parent = nullptr, Clock &clock = Clock::instance());
    ~MonthEventDragFeedback() override;

    // Where the card lies in the widget.
    QRect cardRect() const { return QRect(QPoint(margin, margin), cardSize); }
    // The pointer's place in the widget.
    static QPointF holdPoint() { return QPointF(margin, margin) - offset; }
    // The animation's value (1 shown, 0 gone).
    double value() const;
    const Config &config() const { return config_; }
    void setConfigOnClosed(std::function<void()> onClosed) { config_.onClosed = std::move(onClosed); }
    // What the rows show, for tests: the time lines, the title, the location and the glyphs in order.
    QStringList timeLines() const;
    QStringList glyphNames() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void tick();

    Config config_;
    std::unique_ptr<ui::Animation> animation_;
    bool closedCalled_ = false;
};

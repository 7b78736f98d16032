#pragma once

#include "shared/app/text_measurer.h"
#include "shared/app/view.h"
#include "shared/models/calendar_event.h"
#include "shared/presentation/calendar/cards/day_card_paint.h"
#include "shared/presentation/calendar/cards/day_event_labels.h"
#include "shared/utils/civil_date.h"

#include <QFont>
#include <functional>
#include <memory>

class EventCompletionControl;
class MonthEventThumbnail;

// What one measurement of a two-column agenda row decided.
struct DuoAgendaCellLayout {
    double checkboxWidth = 0;
    double timeWidth = 0;
    double iconsWidth = 0;
    double naturalHeight = 0;
    bool iconsVertical = false;
    bool showThumbnail = false;
    bool showDetails = false;
    bool twoDetails = false;

    bool operator==(const DuoAgendaCellLayout &) const = default;
};

// Everything a row's measurement and drawing read besides its width.
struct DuoAgendaCellInputs {
    // Shared, so a subclass with fixed metrics survives copies.
    std::shared_ptr<const ui::TextMeasurer> measuring = std::make_shared<ui::TextMeasurer>();
    const ui::TextMeasurer &measurer() const { return *measuring; }
    // The theme's body style at its own size (the text scale is the measurer's).
    QFont body;
    // The font size setting: -2 small, +3 large, else 0.
    int fontOffset = 0;
    bool todo = false;
    CalendarEvent event{CalendarEvent::Fields{}};
    DayEventLabels labels;
    QString allDayText;
    bool hasThumbnail = false;

    bool completed() const { return todo && event.completed(); }
    struct Detail {
        QString kind; // "location", "zone" or "notes"
        Glyph glyph;
        QString text;
    };
    // The first two of location, zone label and notes that are not blank.
    std::vector<Detail> details() const;
    int markerCount() const;
};

// The agenda row of desktop hosts: a rounded card on the grey agenda
// background with a right-aligned time column, a short colour bar, a title of
// up to two lines with its details beside each other, the markers and the
// image. It fits its content to its width: `layout` decides what fits, and
// its natural height sizes the rows of the month agenda.
class DuoAgendaEventCell : public ui::View {
    Q_OBJECT

public:
    struct Config {
        CalendarEvent event{CalendarEvent::Fields{}};
        CivilDate day;
        std::function<void()> onComplete;
        std::function<void()> onTap;
        std::function<void()> onSecondaryTap;
        double height = 68;
        // The tighter month-agenda form.
        bool compact = false;
    };

    DuoAgendaEventCell(Config config, QWidget *parent = nullptr);
    void setConfig(Config config);
    const Config &config() const { return config_; }

    // The smallest row height for the font size setting and text scale.
    static double heightFor(const ui::TextMeasurer &measurer, int fontOffset);
    static double heightFor(QWidget *context);
    static DuoAgendaCellLayout layout(const DuoAgendaCellInputs &inputs, bool compact, double width);
    static DuoAgendaCellLayout layout(QWidget *context, const CalendarEvent &event, const CivilDate &day, bool compact,
                                      double width);
    static DuoAgendaCellInputs inputsOf(QWidget *context, const CalendarEvent &event, const CivilDate &day);
    // -2, 0 or +3 for "small", "medium" (any other value) and "large".
    static int fontOffset(const QString &fontSizeSetting);

    // What the row draws at a size; child items name the tick and the image.
    struct Colors {
        QColor surface, onSurface, outline, detail, event;
    };
    static DayCardModel paintModel(const DuoAgendaCellInputs &inputs, const Colors &colors, bool compact,
                                   QSizeF size);

    const DayCardModel &model() const { return model_; }
    QRectF surfaceRect() const;
    EventCompletionControl *completionControl() const { return check_; }
    MonthEventThumbnail *thumbnail() const { return thumbnail_; }

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void place();

    Config config_;
    DuoAgendaCellInputs inputs_;
    Colors colors_;
    DayCardModel model_;
    EventCompletionControl *check_ = nullptr;
    MonthEventThumbnail *thumbnail_ = nullptr;
    bool pressed_ = false;
};

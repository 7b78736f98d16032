#pragma once

#include "shared/app/text_measurer.h"
#include "shared/app/value_notifier.h"
#include "shared/app/view.h"
#include "shared/models/calendar_event.h"
#include "shared/models/mirvo_calendar.h"
#include "shared/presentation/calendar/cards/day_card_paint.h"
#include "shared/presentation/calendar/cards/day_event_labels.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/color_scheme.h"

#include <QPointF>
#include <functional>
#include <memory>
#include <optional>

class DayEventCardSurface;
class MirvoEventService;
class QPainter;
class DayEventSwipeAction;
class DuoAgendaEventCell;
namespace ui {
class DragSource;
}

enum class DayEventPresentation { list, grouped, timeline, strip };

// What a dragged card carries (ui::DragData): the occurrence and the day it
// was dragged from.
struct DayEventDrag {
    CalendarEvent event{CalendarEvent::Fields{}};
    CivilDate originDate;
};

// Everything a card's layout reads: made once per build and shared by the
// card and its drag feedback.
struct DayEventCardInputs {
    // Shared, so a subclass with fixed metrics survives copies.
    std::shared_ptr<const ui::TextMeasurer> measuring = std::make_shared<ui::TextMeasurer>();
    const ui::TextMeasurer &measurer() const { return *measuring; }
    QFont body;
    CalendarEvent event{CalendarEvent::Fields{}};
    QString eventKey;
    CivilDate day;
    DayEventLabels labels;
    quint32 color = 0;
    ColorScheme scheme;
    bool todo = false;
    bool use24Hour = true;
    int fontOffset = 0;
    double eventFontSize = 12;
    bool thumbnail = false;
    double devicePixelRatio = 1;
    QString displayZone;
    QString locale;
    QString continuedShort;
    DayEventPresentation presentation = DayEventPresentation::list;
    bool weekCard = false;
    bool weekTimeline = false;

    bool dark() const { return scheme.brightness == Brightness::dark; }
    // To-do mode and the event's flag.
    bool completed() const { return todo && event.completed(); }
    // Black or white, whichever reads on the event colour.
    QColor foreground() const;
    // The fill behind the body (transparent for list rows).
    QColor background() const;
    double radius() const;
};

// What the cards of one view read alike: the settings, texts, calendars,
// theme and text measuring above it. Read once, it gives the inputs of any
// number of cards, as a view that paints its cards needs.
struct DayEventCardEnvironment {
    QString displayZone;
    bool use24Hour = true;
    QString locale;
    QString allDayText;
    QString continuedShort;
    QString untitledText;
    bool todo = false;
    bool thumbnails = false;
    int fontOffset = 0;
    double eventFontSize = 12;
    std::vector<MirvoCalendar> calendars;
    ColorScheme scheme;
    QFont body;
    std::shared_ptr<const ui::TextMeasurer> measuring = std::make_shared<ui::TextMeasurer>();
    double devicePixelRatio = 1;

    // `events`: the service the caller holds already, else one of the app scope.
    static DayEventCardEnvironment of(QWidget *context, const MirvoEventService *events = nullptr);
    // The inputs of the card of `event` on `day` in that presentation and with those flags.
    DayEventCardInputs inputs(const CalendarEvent &event, const CivilDate &day, DayEventPresentation presentation,
                              bool weekCard = false, bool weekTimeline = false, bool duoAgenda = false) const;
};

// The card of one occurrence on one day in every calendar view, in one of
// four presentations: a list row with a time column, a compact grouped row,
// a coloured timeline block and a tinted strip tile; the week screen's flags
// and the two-column agenda cell change the list and strip looks. Around it:
// taps, a secondary click, dragging (a ui::DragSource carrying a
// DayEventDrag), the swipe-to-delete pane on touch lists, and its editor
// anchor. Stateless: each build reads the event, the settings and the
// permissions; what the callbacks do is its builder's.
class DayEventCard : public ui::View {
    Q_OBJECT

public:
    struct Config {
        CalendarEvent event{CalendarEvent::Fields{}};
        CivilDate day;
        std::function<void()> onTap;
        std::function<void()> onSecondaryTap;
        std::function<void()> onComplete;
        std::function<void()> onDelete;
        // Called to the end of a drag even if the card was rebuilt meanwhile:
        // capture nothing of the card.
        std::function<void()> onDragStarted;
        std::function<void()> onDragEnd;
        std::function<void(QPointF)> onDragUpdate;
        std::function<void(QPointF)> onDragAnchor;
        DayEventPresentation presentation = DayEventPresentation::list;
        double minListHeight = 40;
        bool allowAllDayTimelineDrag = false;
        std::optional<double> fixedHeight;
        bool weekTimeline = false;
        bool weekCard = false;
        bool duoAgenda = false;
        // Shifts the week timeline's drag feedback while a drag runs.
        ui::ValueNotifier<QPointF> *dragOffset = nullptr;
    };

    explicit DayEventCard(Config config, QWidget *parent = nullptr);
    void setConfig(Config config);
    const Config &config() const { return config_; }

    // The row heights list views lay out with before building any card.
    static double listHeight(double textScale);
    static double listHeight(QWidget *context);
    static double groupedHeight(double textScale);
    static double groupedHeight(QWidget *context);
    static QColor duoAgendaBackgroundColor(QWidget *context);
    // A list row's height from its texts, never below listHeight.
    static double measuredListHeight(const DayEventCardInputs &inputs);
    // The timeline block's text shrink factor at a block height.
    static double timelineShrinkFactor(double textScale, double eventFontSize, double height, bool timed);

    static DayCardModel paintModel(const DayEventCardInputs &inputs, QSizeF size);
    // Draws a card's body into `box` as its surface does (fill, clip, the
    // model), and where the model places the completion tick, the tick's
    // glyph: for views that paint cards without a widget each.
    static void paintBody(QPainter &painter, const DayEventCardInputs &inputs, const DayCardModel &model,
                          const QRectF &box);

    // The height this card takes at the available height (none: unbounded).
    double cardHeight(std::optional<double> available) const;
    QSize sizeHint() const override;

    bool swipeEnabled() const { return swipe_ != nullptr; }
    bool draggable() const { return drag_ != nullptr; }
    const DayEventCardInputs &inputs() const { return inputs_; }
    // The painted surface (none for the two-column cell).
    DayEventCardSurface *surface() const { return surface_; }
    DuoAgendaEventCell *duoCell() const { return duo_; }
    DayEventSwipeAction *swipeAction() const { return swipe_; }
    // The model drawn now (the two-column cell's when it stands in).
    const DayCardModel &model() const;

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    void configureDrag(bool draggable);
    QWidget *buildFeedback();
    // The drag image is lifted: the week timeline's blocks.
    bool lifted() const;
    QWidget *buildSurface(bool feedback);

    Config config_;
    DayEventCardInputs inputs_;
    double height_ = 0;
    // The size hint the parent last heard of.
    QSize hinted_;
    QWidget *content_ = nullptr; // the surface or the swipe pane around it
    DayEventCardSurface *surface_ = nullptr;
    DuoAgendaEventCell *duo_ = nullptr;
    DayEventSwipeAction *swipe_ = nullptr;
    ui::DragSource *drag_ = nullptr;
};

// The painted body of a card: the model, the completion tick and the image.
class DayEventCardSurface : public QWidget {
    Q_OBJECT

public:
    DayEventCardSurface(DayEventCardInputs inputs, std::function<void()> onTap, std::function<void()> onSecondaryTap,
                        std::function<void()> onComplete, QWidget *parent = nullptr);
    void setInputs(DayEventCardInputs inputs);
    const DayCardModel &model() const;
    void setCallbacks(std::function<void()> onTap, std::function<void()> onSecondaryTap,
                      std::function<void()> onComplete);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void place();

    DayEventCardInputs inputs_;
    mutable DayCardModel model_;
    mutable bool modelStale_ = true;
    bool placePending_ = false;
    std::function<void()> onTap_, onSecondaryTap_, onComplete_;
    QWidget *check_ = nullptr;
    QWidget *thumbnail_ = nullptr;
    bool pressed_ = false;
};

#pragma once

#include "shared/app/view.h"
#include "shared/models/calendar_event.h"
#include "shared/utils/async.h"
#include "shared/utils/civil_date.h"

#include <optional>

class ElidedLabel;
class EventCompletionControl;
class QHBoxLayout;

// One event as a compact row of the search results: its colour mark (or, with
// events as to-dos, its completion tick), the title, the time, calendar and
// place, and a chevron. A tap opens it in the editor beside the row; on touch
// layouts, with swipe to delete on, it deletes by a swipe toward the start,
// after the deletion question. The swipe itself always springs back: the row
// goes only when the results change.
class EventTile : public ui::View {
    Q_OBJECT

public:
    explicit EventTile(CalendarEvent event, QWidget *parent = nullptr);

    const CalendarEvent &event() const { return event_; }
    // The civil day the event is shown and completed on.
    CivilDate date() const { return date_; }
    // Whether the row can be swiped now.
    bool swipeEnabled() const { return swipeEnabled_; }
    // The view key of the swipe ("<event id>:<occurrence key or series>").
    QString swipeKey() const;
    // How far the row stands off its place (negative toward the start).
    double swipeOffset() const { return offset_; }

    EventCompletionControl *completionControl() const { return check_; }
    ElidedLabel *titleLabel() const { return title_; }
    ElidedLabel *subtitleLabel() const { return subtitle_; }

    // A swipe has passed the threshold: ask and delete. Answers when done.
    Task<> swipeCompleted();

protected:
    void rebuild() override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeContent();
    void openEditor();

    CalendarEvent event_;
    CivilDate date_;
    QWidget *content_ = nullptr;
    QWidget *mark_ = nullptr;
    EventCompletionControl *check_ = nullptr;
    ElidedLabel *title_ = nullptr;
    ElidedLabel *subtitle_ = nullptr;
    bool swipeEnabled_ = false;
    double offset_ = 0;
    bool swiping_ = false;
};

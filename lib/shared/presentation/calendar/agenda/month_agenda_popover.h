#pragma once

#include "shared/app/animation.h"
#include "shared/app/view.h"
#include "shared/presentation/calendar/agenda/month_agenda_popover_geometry.h"
#include "shared/utils/clock.h"
#include "shared/utils/observable.h"

#include <QPointer>

namespace ui {
class Backdrop;
}
class MonthAgendaPopoverBodyEffect;

// The agenda of the selected date drawn over the month grid as a card with an
// arrow at the date's cell. It grows out of the cell (or the agenda toggle)
// as `progress` goes up, shrinks into the toggle as it goes down, and slides
// to a newly selected date over `moveMs`.
//
// The popover fills its parent's area and takes the pointer only inside the
// card's outline (a mask), so everything beside it reaches the grid below;
// the shadow and the fill lie on its backdrop. The content is a real child:
// while the card stands at its laid-out size it takes the pointer and paints
// as usual; while the card is scaled (growing, shrinking, moving, or a body
// smaller than the least layout size) it is painted through a transform and
// the presses inside the outline are handed to the content widget under the
// point mapped back through that transform.
class MonthAgendaPopover : public ui::View {
    Q_OBJECT

public:
    static constexpr qint64 moveMs = 200;

    explicit MonthAgendaPopover(QWidget *parent = nullptr, Clock &clock = Clock::instance());
    ~MonthAgendaPopover() override;

    // The selected date's cell in the popover's coordinates, asked on every layout.
    void setAnchorRectProvider(MonthAgendaPopoverLayout::AnchorProvider provider);
    void setContentHeight(double height);
    // 0 closed .. 1 open.
    void setProgress(double progress);
    void setSelection(CivilDate date);
    // The agenda was opened from the toggle button: it grows out of it.
    void setFromPreview(bool fromPreview);
    // Whether the card may be painted and hit at all (QWidget's own visibility aside).
    void setPopoverVisible(bool visible);
    // Every notification lays the popover out again (the anchor is asked anew).
    void setRelayout(Observable *relayout);
    // The content (the agenda panel); the popover owns it, and a replaced one is deleted.
    void setContent(QWidget *content);
    QWidget *content() const { return content_; }
    // The clipped holder of the content.
    QWidget *body() const { return body_; }

    void relayout();
    const MonthAgendaPopoverLayout &state() const { return layout_; }
    const ui::Animation &movement() const { return movement_; }
    // The content takes the pointer itself (no transform to map through).
    bool contentAtRest() const { return atRest_; }

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool forward(QEvent *event);
    void paintBackdrop(QPainter &painter) const;

    MonthAgendaPopoverLayout layout_;
    ui::Animation movement_;
    QWidget *body_;
    MonthAgendaPopoverBodyEffect *effect_;
    ui::Backdrop *backdrop_;
    QPointer<QWidget> content_;
    bool visible_ = true;
    bool atRest_ = false;
    // The widget a press inside the scaled card went to; the rest of the press follows it.
    QPointer<QWidget> pressTarget_;
    bool pressing_ = false;
    bool forwarding_ = false;
    Subscription relayout_;
    Subscription accessibility_;
};

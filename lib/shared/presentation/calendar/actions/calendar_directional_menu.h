#pragma once

#include "shared/utils/async.h"
#include "shared/utils/lifetime.h"

#include <QMarginsF>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>

class AppStrings;
namespace ui {
class Overlay;
}

// The four actions of a date's directional guide, in this order; each lies in
// one direction from the press: background left, share right, templates up,
// add down.
enum class CalendarDirectionalAction { background, share, templates, add };

inline constexpr CalendarDirectionalAction kCalendarDirectionalActions[] = {
    CalendarDirectionalAction::background, CalendarDirectionalAction::share, CalendarDirectionalAction::templates,
    CalendarDirectionalAction::add};

QString calendarDirectionalActionName(CalendarDirectionalAction action);
// The unit vector of the action's direction (y grows downwards).
QPointF calendarDirectionalVector(CalendarDirectionalAction action);
// The action a drag of `delta` from the press picks: 28 along the longer
// axis, the vertical one on a tie; none before that.
std::optional<CalendarDirectionalAction> calendarDirectionalPick(QPointF delta);

using CalendarDirectionalLabels = std::map<CalendarDirectionalAction, QString>;
// The localised labels of the four date actions.
CalendarDirectionalLabels calendarDateActionLabels(const AppStrings &strings);
CalendarDirectionalLabels calendarDateActionLabels(QWidget *context);

// Where the guide is drawn in an overlay of the given size and insets, for a
// press at `origin` (overlay coordinates): a square of 208 s around the centre,
// 150 above the finger, or 80 beside it where there is no room above; none
// when there is no room at all.
struct CalendarDirectionalGuideLayout {
    static constexpr double side = 208;
    static constexpr double lift = 150;
    static constexpr double aside = 80;
    static constexpr double edgeInset = 8;

    double scale = 0;
    QPointF centre;

    static std::optional<CalendarDirectionalGuideLayout> compute(QSizeF size, QMarginsF insets, QPointF origin);

    QRectF bounds() const;
    QRectF arrowRect(CalendarDirectionalAction action) const;
    QRectF buttonRect(CalendarDirectionalAction action) const;
    // The finger marker, moved by the finger's travel from the press.
    QRectF fingerRect(QPointF travel) const;
};

// The guide as the overlay shows it: four arrows and four round buttons about
// the centre, and the finger marker that follows the finger. It fills the
// overlay, draws in the theme's primary colours and lets every press through.
class CalendarDirectionalGuide : public QWidget {
    Q_OBJECT

public:
    CalendarDirectionalGuide(QPointF origin, QPointF current, CalendarDirectionalLabels labels,
                             QWidget *parent = nullptr);

    void setCurrent(QPointF current);
    QPointF origin() const { return origin_; }
    QPointF current() const { return current_; }
    std::optional<CalendarDirectionalGuideLayout> guideLayout() const { return layout_; }
    // The part of that key ("calendar-directional-menu", "calendar-directional-add", ...); none when not drawn.
    QWidget *part(const QString &key) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QPointF origin_;
    QPointF current_;
    CalendarDirectionalLabels labels_;
    std::optional<CalendarDirectionalGuideLayout> layout_;
    QWidget *stack_;
};

// The directional guide of one calendar view. On touch input a long press on a
// date shows it (`show`), the finger's moves feed `update`, and passing 28 in
// a direction picks that action at once and hides the guide; the view calls
// `dismiss` when the press ends or is cancelled. With pointer input `show`
// opens a popup menu of the same actions at the pointer instead.
class CalendarDirectionalMenuController {
public:
    using OnSelected = std::function<void(CalendarDirectionalAction)>;

    CalendarDirectionalMenuController() = default;
    ~CalendarDirectionalMenuController();
    CalendarDirectionalMenuController(const CalendarDirectionalMenuController &) = delete;
    CalendarDirectionalMenuController &operator=(const CalendarDirectionalMenuController &) = delete;

    // `globalPosition` in view coordinates.
    void show(QWidget *context, QPointF globalPosition, const CalendarDirectionalLabels &labels, OnSelected onSelected);
    void update(QPointF globalPosition);
    void dismiss();
    void dispose();

    bool isShown() const { return guide_ != nullptr; }
    bool isDisposed() const { return disposed_; }
    CalendarDirectionalGuide *guide() const { return guide_; }
    const CalendarDirectionalLabels &labels() const { return labels_; }

    // Haptic feedback (strong: a pick; light: the guide shown). Desktop hosts
    // have no haptic engine: none is set there.
    std::function<void(bool strong)> onHaptic;

private:
    void haptic(bool strong) const;
    QPointF toOverlay(QPointF globalPosition) const;
    Task<> showPointerMenu(QPointer<QWidget> context, QPointF position, OnSelected onSelected,
                           CalendarDirectionalLabels labels);

    QPointer<CalendarDirectionalGuide> guide_;
    QPointer<ui::Overlay> overlay_;
    QPointer<QWidget> view_;
    QPointF origin_;
    QPointF current_;
    OnSelected onSelected_;
    CalendarDirectionalLabels labels_;
    bool disposed_ = false;
    Lifetime lifetime_;
};

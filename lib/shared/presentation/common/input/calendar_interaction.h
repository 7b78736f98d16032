#pragma once

#include "shared/app/scope.h"
#include "shared/models/calendar_input_mode.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <optional>

// The input mode of the calendar views below it, and the pointer memory of
// the process: where the pointer last went down and what it hit, so that a menu
// or panel opened by a click can point at the button that was clicked. Every
// press below the host is remembered: the application root and every native
// popover's content carry one.
class CalendarInteraction : public QObject {
    Q_OBJECT

public:
    // One for the whole application, replaced at every pointer-down.
    struct PointerMemory {
        // Global position; none before the first press.
        std::optional<QPointF> position;
        // The window it happened in.
        QPointer<QWidget> view;
        // The innermost button under it, else the first tappable area; none over
        // anything else. Not kept alive by the memory.
        QPointer<QWidget> target;
        // The target's global rectangle at the press.
        std::optional<QRect> targetRect;
    };

    // Attaches to `host`; every press below the host is remembered.
    CalendarInteraction(QWidget *host, CalendarInputMode mode);

    CalendarInputMode mode() const { return scope_->value(); }
    // Dependants rebuild when the mode changes.
    void setMode(CalendarInputMode mode) { scope_->setValue(mode); }

    // The nearest scope's mode (registering a dependency); touch without one.
    static CalendarInputMode of(QWidget *context);
    static bool usesPointer(QWidget *context) { return of(context) == CalendarInputMode::pointer; }
    // The nearest one above the widget (registering a dependency), or none.
    static CalendarInteraction *maybeOf(QWidget *from);

    static const PointerMemory &lastPointer();
    // Where to anchor after a click: the target's rectangle now while it stands
    // and is shown (it may have moved), else its rectangle at the press; none
    // when the press hit no target.
    static std::optional<QRect> lastPointerRect();
    // A press at `globalPosition` whose innermost widget is `hit`: the hit path
    // runs from it outwards.
    static void rememberPointer_(QPointF globalPosition, QWidget *hit);
    // Forgets every press (tests).
    static void forgetPointer_();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *host_;
    using ModeScope = ui::Scope<CalendarInteraction, CalendarInputMode>;
    ModeScope *scope_;
};

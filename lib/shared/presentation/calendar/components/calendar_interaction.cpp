/*
 * Watches presses across the whole application and keeps the last one that landed on the host or
 * below it, so that later code can place itself there. The input mode lives in a scope on the same
 * host, which is also how widgets further down find the interaction. The anchor scope works the
 * same way, handing out a registry that it owns.
 */
#include "shared/presentation/calendar/components/calendar_interaction.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QMouseEvent>

namespace {

// The ancestor itself counts as below, and the walk goes on through window borders, so a dialog
// parented under it counts too.
bool isBelow(const QWidget *w, const QWidget *ancestor)
{
    for (; w; w = w->parentWidget())
        if (w == ancestor)
            return true;
    return false;
}

} // namespace

CalendarInteraction::CalendarInteraction(QWidget *host, CalendarInputMode mode)
    : QObject(host), host_(host), scope_(new ModeScope(host, mode))
{
    // Presses pass through untouched; the filter only looks.
    qApp->installEventFilter(this);
}

CalendarInteraction *CalendarInteraction::maybeOf(QWidget *from)
{
    auto *scope = ModeScope::nearest(from);
    if (!scope)
        return nullptr;
    // Called only to register the dependency; its result isn't needed.
    ModeScope::maybeOf(from);
    for (QObject *child : scope->host()->children())
        if (auto *interaction = qobject_cast<CalendarInteraction *>(child); interaction && interaction->scope_ == scope)
            return interaction;
    return nullptr;
}

std::optional<CalendarInputMode> CalendarInteraction::modeOf(QWidget *from)
{
    const CalendarInputMode *mode = ModeScope::maybeOf(from);
    return mode ? std::optional(*mode) : std::nullopt;
}

void CalendarInteraction::rememberPointer(QPointF globalPosition, QWidget *target)
{
    last_.globalPosition = globalPosition;
    last_.view = target;
    QWidget *anchor = target;
    // A press on a label inside a button anchors to the button; with no button before the host,
    // the target itself is the anchor.
    for (QWidget *w = target; w && w != host_; w = w->parentWidget())
        if (qobject_cast<QAbstractButton *>(w)) {
            anchor = w;
            break;
        }
    last_.anchorWidget = anchor;
    last_.anchor = anchor ? QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size()) : QRect();
}

bool CalendarInteraction::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && isBelow(widget, host_)) {
            if (event->type() == QEvent::MouseButtonPress)
                rememberPointer(static_cast<QMouseEvent *>(event)->globalPosition(), widget);
            else
                rememberPointer(QCursor::pos(), widget);
        }
    }
    return false;
}

CalendarEditorAnchorScope::CalendarEditorAnchorScope(QWidget *host)
    : Scope(host, new CalendarEditorAnchorRegistry)
{
}

// The scope holds a plain pointer, so the registry is freed here and must not be used after the
// scope.
CalendarEditorAnchorScope::~CalendarEditorAnchorScope() { delete value(); }

CalendarEditorAnchorRegistry *CalendarEditorAnchorScope::maybeOf(QWidget *from)
{
    auto *const *registry = Scope::maybeOf(from);
    return registry ? *registry : nullptr;
}

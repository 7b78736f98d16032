/*
 * Watches presses application-wide and records the last one below a host, together with the button
 * or tappable area it hit. Instances filter by their own host but share one process-wide memory,
 * including the key that recognises a press already seen. The input mode lives separately in a
 * scope on the host, where of() and maybeOf() look it up. Later callers ask lastPointerRect() for
 * a place to anchor.
 */
#include "shared/presentation/common/input/calendar_interaction.h"

#include "shared/app/view.h"
#include "shared/presentation/common/input/desktop_input_target.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>

namespace {

// Counts the widget itself as below the ancestor; a null start gives false.
bool isBelow(const QWidget *w, const QWidget *ancestor)
{
    for (; w; w = w->parentWidget())
        if (w == ancestor)
            return true;
    return false;
}

CalendarInteraction::PointerMemory &memory()
{
    static CalendarInteraction::PointerMemory pointer;
    return pointer;
}

// A press that no child took is handed on to each parent in turn; one press is
// remembered once, from its innermost widget.
struct PressKey {
    quint64 timestamp = 0;
    QPointF position;
    // Touch presses carry -1 here, which keeps them apart from mouse presses at the same time and
    // place.
    int button = 0;
    bool operator==(const PressKey &) const = default;
};

std::optional<PressKey> &lastPress()
{
    static std::optional<PressKey> key;
    return key;
}

QRect globalRect(const QWidget *w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

} // namespace

CalendarInteraction::CalendarInteraction(QWidget *host, CalendarInputMode mode)
    : QObject(host), host_(host), scope_(new ModeScope(host, mode))
{
    // Presses pass through untouched; the filter only looks.
    qApp->installEventFilter(this);
}

CalendarInputMode CalendarInteraction::of(QWidget *context)
{
    const CalendarInputMode *mode = ModeScope::maybeOf(context);
    return mode ? *mode : CalendarInputMode::touch;
}

CalendarInteraction *CalendarInteraction::maybeOf(QWidget *from)
{
    auto *scope = ModeScope::nearest(from);
    if (!scope)
        return nullptr;
    // The value is dropped on purpose: this call registers the caller's dependency on the mode,
    // which nearest() is not relied on for.
    ModeScope::maybeOf(from);
    // A host may have several such children, so the match goes by the scope found, not merely by
    // type.
    for (QObject *child : scope->host()->children())
        if (auto *interaction = qobject_cast<CalendarInteraction *>(child); interaction && interaction->scope_ == scope)
            return interaction;
    return nullptr;
}

const CalendarInteraction::PointerMemory &CalendarInteraction::lastPointer() { return memory(); }

std::optional<QRect> CalendarInteraction::lastPointerRect()
{
    const PointerMemory &m = memory();
    // A target that has moved since the press is measured afresh; one that is gone or hidden falls
    // back to the stored rectangle.
    if (m.target && ui::isMounted(m.target) && m.target->isVisible())
        return globalRect(m.target);
    return m.targetRect;
}

void CalendarInteraction::rememberPointer_(QPointF globalPosition, QWidget *hit)
{
    PointerMemory &m = memory();
    m.position = globalPosition;
    m.view = hit ? hit->window() : nullptr;
    m.target = nullptr;
    m.targetRect.reset();
    QWidget *tappable = nullptr;
    for (QWidget *w = hit; w; w = w->parentWidget()) {
        // A button ends the search even when a tappable area lies further in: for a tappable label
        // inside a button, the button becomes the target.
        if (qobject_cast<QAbstractButton *>(w)) {
            m.target = w;
            break;
        }
        if (!tappable && desktop_input_target::isTappableArea(w))
            tappable = w;
    }
    if (!m.target)
        m.target = tappable;
    if (m.target)
        m.targetRect = globalRect(m.target);
}

void CalendarInteraction::forgetPointer_()
{
    memory() = PointerMemory{};
    // Without this, a repeat of the same press would be taken for a duplicate and leave the memory
    // empty.
    lastPress().reset();
}

bool CalendarInteraction::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::TouchBegin)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || !isBelow(widget, host_))
        return false;
    const auto *pointer = static_cast<QPointerEvent *>(event);
    if (pointer->points().isEmpty())
        return false;
    const PressKey key{pointer->timestamp(), pointer->points().first().globalPosition(),
                       event->type() == QEvent::MouseButtonPress ? int(static_cast<QMouseEvent *>(event)->button()) : -1};
    // The innermost widget gets the press first, so stopping here keeps a parent's repeat from
    // replacing the target with an outer one.
    if (lastPress() == key)
        return false;
    lastPress() = key;
    rememberPointer_(key.position, widget);
    return false;
}

/*
 * Answers what kind of thing lies under a point by finding the innermost widget and climbing to
 * the view. Marks are stored as dynamic properties on the widgets, so any widget can carry one
 * without a special base class. The climb is judged twice: first for explicit text or control
 * marks anywhere on the path, then from the inside out for background marks, widget types and
 * tappable areas.
 */
#include "shared/presentation/common/input/desktop_input_target.h"

#include "shared/app/pointer_reach_at.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPicture>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <QtMath>
#include <vector>

namespace desktop_input_target {

namespace {

constexpr const char *kMark = "mirvo.desktopInputTarget";
constexpr const char *kTappableArea = "mirvo.tappableArea";
constexpr const char *kTapAction = "mirvo.tapAction";

} // namespace

QString name(DesktopInputTarget target)
{
    switch (target) {
    case DesktopInputTarget::text: return QStringLiteral("text");
    case DesktopInputTarget::control: return QStringLiteral("control");
    // Leaves the switch for the shared return below, which also covers a value outside the enum.
    case DesktopInputTarget::background: break;
    }
    return QStringLiteral("background");
}

void mark(QWidget *widget, std::optional<DesktopInputTarget> target)
{
    // Setting an invalid variant removes a dynamic property, so clearing a mark differs from
    // marking as background.
    widget->setProperty(kMark, target ? QVariant(int(*target)) : QVariant());
}

std::optional<DesktopInputTarget> markOf(const QWidget *widget)
{
    const QVariant value = widget->property(kMark);
    // background has the value 0, which toInt() would also give for an unmarked widget; this test
    // keeps the two apart.
    if (!value.isValid())
        return std::nullopt;
    return DesktopInputTarget(value.toInt());
}

void markTappableArea(QWidget *widget, bool on) { widget->setProperty(kTappableArea, on); }

bool isTappableArea(const QWidget *widget) { return widget->property(kTappableArea).toBool(); }

void markTapAction(QWidget *widget, bool on) { widget->setProperty(kTapAction, on); }

bool hasTapAction(const QWidget *widget) { return widget->property(kTapAction).toBool(); }

} // namespace desktop_input_target

namespace {

using namespace desktop_input_target;

bool isEditableTextField(const QWidget *w)
{
    if (auto *line = qobject_cast<const QLineEdit *>(w))
        return !line->isReadOnly();
    if (auto *text = qobject_cast<const QTextEdit *>(w))
        return !text->isReadOnly();
    if (auto *plain = qobject_cast<const QPlainTextEdit *>(w))
        return !plain->isReadOnly();
    return false;
}

// What a screen reader would call a button or an element with a tap action.
bool isControl(const QWidget *w)
{
    // Being enabled is left to the caller, which treats a disabled control as background rather
    // than looking further out.
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QComboBox *>(w)
           || qobject_cast<const QAbstractSlider *>(w) || hasTapAction(w);
}

bool showsTextOrImage(const QWidget *w)
{
    auto *label = qobject_cast<const QLabel *>(w);
    if (!label)
        return false;
    // An empty label does not count as content, so a tappable area around it stays background at
    // that point.
    return !label->text().isEmpty() || !label->pixmap().isNull() || !label->picture().isNull() || label->movie();
}

} // namespace

DesktopInputTarget desktopInputTargetAt(QPointF globalPosition, QWidget *view)
{
    if (!view)
        return DesktopInputTarget::background;
    const QPointF local = view->mapFromGlobal(globalPosition);
    // Floor rather than truncation: -0.5 becomes -1 and falls outside the view, where a plain cast
    // would give 0 and count as inside.
    const QPoint point(qFloor(local.x()), qFloor(local.y()));
    if (!view->rect().contains(point))
        return DesktopInputTarget::background;
    QWidget *hit = view->childAt(point);
    // A painted view stands its widgets where it is asked, as under a hovering pointer.
    if (ui::reachPaintedViewsAt(hit ? hit : view, view, local))
        hit = view->childAt(point);
    std::vector<const QWidget *> path;
    // Where no child is hit, the path is the view alone, whose own marks and type still count.
    for (const QWidget *w = hit ? hit : view; w; w = w->parentWidget()) {
        path.push_back(w);
        if (w == view)
            break;
    }

    // A separate pass, because an outer mark must beat anything further in: a background-marked
    // label inside a control-marked strip answers control.
    for (const QWidget *w : path)
        if (const auto marked = markOf(w); marked && *marked != DesktopInputTarget::background)
            return *marked;

    bool overContent = false;
    for (const QWidget *w : path) {
        if (markOf(w) == DesktopInputTarget::background)
            return DesktopInputTarget::background;
        if (isEditableTextField(w))
            return DesktopInputTarget::text;
        if (isControl(w))
            return w->isEnabled() ? DesktopInputTarget::control : DesktopInputTarget::background;
        // Content is only noted here and takes effect at a tappable area on the same widget or
        // further out; a label with no such area around it ends as background.
        if (showsTextOrImage(w))
            overContent = true;
        if (overContent && isTappableArea(w))
            return DesktopInputTarget::control;
    }
    return DesktopInputTarget::background;
}

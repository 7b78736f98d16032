#pragma once

#include <QPointF>
#include <QString>
#include <optional>

class QWidget;

// How the host program treats pointer input at a point of the application's
// view: the desktop behind the window (background), a text field, or something
// the user acts on. The value names are what the host receives.
enum class DesktopInputTarget {
    background,
    text,
    control,
};

namespace desktop_input_target {

QString name(DesktopInputTarget target);

// An explicit answer for the widget and what lies inside it (the caption's drag
// region is a control, the memo editor text); none takes the mark away.
void mark(QWidget *widget, std::optional<DesktopInputTarget> target);
std::optional<DesktopInputTarget> markOf(const QWidget *widget);

// A region that handles a tap or a long press itself (a date cell's gesture
// region): a control where the point lies over its text or image, background
// over its empty part.
void markTappableArea(QWidget *widget, bool on = true);
bool isTappableArea(const QWidget *widget);

// A widget that acts on a tap as a whole, as a button does: a control wherever it is hit.
void markTapAction(QWidget *widget, bool on = true);
bool hasTapAction(const QWidget *widget);

} // namespace desktop_input_target

// Classifies the point `globalPosition` over `view`: the widget under it, then
// its ancestors up to `view`, are asked in that order. A text or control mark
// anywhere on that path decides. Otherwise the first of these, from the
// innermost widget outwards: a background mark gives background; a text field
// text; a disabled button or control background, an enabled one control; a
// tappable area control when a label with text or an image lies further in.
// Nothing of these, or a point outside the view: background.
DesktopInputTarget desktopInputTargetAt(QPointF globalPosition, QWidget *view);

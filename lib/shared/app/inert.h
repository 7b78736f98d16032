#pragma once

class QWidget;

namespace ui {

// A subtree that is still drawn but can no longer be used: it takes no pointer
// input (presses and wheels reach what lies beneath it) and none of its
// widgets takes the keyboard focus; a focus inside it is given up. Turning it
// off again gives every widget back the focus policy it had. Widgets added
// while it is inert are not covered by the focus part.
void setInert(QWidget *subtree, bool inert);
bool isInert(const QWidget *subtree);

} // namespace ui

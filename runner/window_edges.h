#pragma once

// A window whose sizing frame still works while another window lies over its
// edges (the popover surface covers the main window's).

#include <QPoint>

class QWidget;
class QWindow;

namespace runner {

class WindowEdges {
public:
    virtual ~WindowEdges() = default;
    // A primary press at `windowPos` (this window's coordinates; `globalPos`
    // on the screen) starts the manager's resize when it lies on the sizing frame.
    virtual bool startSizingAt(QPoint windowPos, QPoint globalPos) = 0;
    // The pointer at `windowPos` shows the sizing cursor on `window` there,
    // else the cursor of what lies at `topPos` in `top`.
    virtual void showSizingCursorAt(QPoint windowPos, QWindow *window, QWidget *top, QPoint topPos) = 0;
};

} // namespace runner

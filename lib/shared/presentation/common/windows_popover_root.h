#pragma once

#include <QPointer>
#include <QWidget>

namespace ui {
class Overlay;
}

// The application's root view: an overlay whose main entry holds the one child
// (the start-up view) over the whole view; popovers are drawn in the same overlay.
class WindowsPopoverRoot : public QWidget {
    Q_OBJECT

public:
    explicit WindowsPopoverRoot(QWidget *child, QWidget *parent = nullptr);

    ui::Overlay *overlay() const { return overlay_; }
    QWidget *child() const { return child_; }

private:
    ui::Overlay *overlay_;
    QPointer<QWidget> child_;
};

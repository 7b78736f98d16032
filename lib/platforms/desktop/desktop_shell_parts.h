#pragma once

#include <QRect>
#include <QRectF>
#include <QWidget>
#include <functional>

namespace app {

// The pieces the desktop shells build their frames from.
namespace shell_parts {

// Whole pixels for a widget's geometry.
QRect pixels(const QRectF &r);

// Puts the view the workspace now hands over into `parent`; the one it
// handed over before, when another, goes.
void adopt(QWidget *now, QWidget *before, QWidget *parent);

// Shows or hides a pane, pausing the animations of a hidden one.
void setPaneShown(QWidget *pane, bool shown);

// Fills a widget's background with a colour.
void fillBackground(QWidget *widget, const QColor &color);

} // namespace shell_parts

// A part of a shell with its key; it tells the shell when a child asks for
// a new size (the toolbar going to two rows).
class ShellPart : public QWidget {
public:
    ShellPart(const char *key, QWidget *parent, std::function<void()> onLayoutRequest = {});

protected:
    bool event(QEvent *e) override;

private:
    std::function<void()> onLayoutRequest_;
};

// The fade at the band's left edge, behind the brand, over the header art.
class ShellBandBackdrop : public QWidget {
public:
    ShellBandBackdrop(const char *key, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace app

/*
 * Rounds geometry, swaps hosted views, toggles panes and fills backgrounds, and adds two widgets:
 * one passes layout requests to a callback, the other paints a themed backdrop that lets the mouse
 * through.
 */
#include "platforms/desktop/desktop_shell_parts.h"

#include "platforms/desktop/desktop_window_brand.h"
#include "shared/app/theme.h"
#include "shared/app/ticker_mode.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace app {

namespace shell_parts {

QRect pixels(const QRectF &r)
{
    // The edges are rounded rather than the size, so rectangles sharing an edge still meet: left
    // 10.4 and right 20.6 give x 10 and width 11.
    const int left = int(std::lround(r.left()));
    const int top = int(std::lround(r.top()));
    return QRect(left, top, std::max(0, int(std::lround(r.right())) - left),
                 std::max(0, int(std::lround(r.bottom())) - top));
}

void adopt(QWidget *now, QWidget *before, QWidget *parent)
{
    if (before && before != now) {
        // Deletion waits for the event loop, so the old view must disappear now.
        before->hide();
        before->deleteLater();
    }
    if (now && now->parentWidget() != parent) {
        // Reparenting hides a widget, hence the show() after it.
        now->setParent(parent);
        now->show();
    }
}

void setPaneShown(QWidget *pane, bool shown)
{
    // isHidden() reads the pane's own flag, so the test also holds while a parent is not visible.
    if (pane->isHidden() == !shown)
        return;
    pane->setVisible(shown);
    ui::setTickersEnabled(pane, shown);
}

void fillBackground(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace shell_parts

ShellPart::ShellPart(const char *key, QWidget *parent, std::function<void()> onLayoutRequest)
    : QWidget(parent), onLayoutRequest_(std::move(onLayoutRequest))
{
    setObjectName(QString::fromLatin1(key));
}

bool ShellPart::event(QEvent *e)
{
    if (e->type() == QEvent::LayoutRequest && onLayoutRequest_)
        onLayoutRequest_();
    return QWidget::event(e);
}

ShellBandBackdrop::ShellBandBackdrop(const char *key, QWidget *parent) : QWidget(parent)
{
    setObjectName(QString::fromLatin1(key));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ShellBandBackdrop::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    QPainter p(this);
    p.fillRect(rect(), DesktopWindowBrand::backdropDecoration(ui::roleColor(s.surface)));
}

} // namespace app

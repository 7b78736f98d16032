/*
 * Draws a scrim with a panel at its right edge and hosts a view made elsewhere. Painting, placing
 * the view and testing a press all take the panel's edge from one calculation, so they agree after
 * a resize or a new panel width.
 */
#include "platforms/desktop/desktop_inspector_drawer.h"

#include "shared/app/theme.h"

#include <QMouseEvent>
#include <QPainter>

namespace app {

InspectorDrawer::InspectorDrawer(std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent), onDismiss_(std::move(onDismiss))
{
    setObjectName(QStringLiteral("macos-inspector-drawer"));
}

void InspectorDrawer::setPanel(QWidget *view, int width, int topPadding)
{
    width_ = width;
    topPadding_ = topPadding;
    if (view != view_) {
        // A view already held is not reparented; a new one needs show() because setParent hides a
        // widget.
        view_ = view;
        if (view_) {
            view_->setParent(this);
            view_->show();
        }
    }
    place();
    update();
}

// In a drawer 1000 wide, a panel of 320 starts at x = 680.
QRect InspectorDrawer::panelRect() const { return QRect(width() - width_, 0, width_, height()); }

void InspectorDrawer::place()
{
    if (!view_)
        return;
    const QRect panel = panelRect();
    view_->setGeometry(panel.adjusted(0, topPadding_, 0, 0));
}

void InspectorDrawer::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    QPainter p(this);
    const QRect panel = panelRect();
    p.fillRect(QRect(0, 0, panel.left(), height()), ui::roleColor(s.scrim, kScrimOpacity));
    p.fillRect(panel, ui::roleColor(s.surface));
    p.fillRect(QRectF(panel.left(), 0, 1, height()), ui::roleColor(s.outlineVariant));
}

void InspectorDrawer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void InspectorDrawer::mousePressEvent(QMouseEvent *event)
{
    // A press on the scrim closes the drawer; one on the panel stays with it.
    if (event->position().x() < panelRect().left() && onDismiss_) {
        event->accept();
        // The copy keeps the callback alive while it runs, even if it destroys the drawer; no
        // member is touched after it.
        const std::function<void()> dismiss = onDismiss_;
        dismiss();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace app

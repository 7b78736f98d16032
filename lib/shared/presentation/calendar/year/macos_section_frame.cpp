/*
 * Draws thin lines along the edges of a section, above its content. The frame gives its child and
 * the overlay its whole rectangle, so the lines cover the child's outermost pixels and take no
 * room from it.
 */
#include "shared/presentation/calendar/year/macos_section_frame.h"

#include "shared/app/tall_fill.h"
#include "shared/app/theme.h"

#include <QPainter>
#include <QResizeEvent>

namespace {
constexpr double kHairlineOpacity = 0.55;
} // namespace

HairlineOverlay::HairlineOverlay(const char *key, Edges edges, QWidget *parent) : QWidget(parent), edges_(edges)
{
    setObjectName(QString::fromLatin1(key));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt then paints no background before paintEvent, so the content beneath shows through
    // everywhere but at the lines.
    setAttribute(Qt::WA_NoSystemBackground);
}

void HairlineOverlay::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    const QColor line = ui::roleColor(s.outlineVariant, kHairlineOpacity);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (edges_.top > 0)
        p.fillRect(QRectF(0, 0, width(), edges_.top), line);
    if (edges_.left > 0)
        ui::fillTallRect(p, QRectF(0, 0, edges_.left, height()), line);
    if (edges_.right > 0)
        ui::fillTallRect(p, QRectF(width() - edges_.right, 0, edges_.right, height()), line);
}

MacOSSectionFrame::MacOSSectionFrame(const char *key, bool heavierLeftEdge, bool rightEdge, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QString::fromLatin1(key));
    // The top line is always present, the left one varies in width, and a right width of 0 makes
    // paintEvent skip that line.
    const HairlineOverlay::Edges edges{kHairline, heavierLeftEdge ? kHeavierEdge : kHairline,
                                       rightEdge ? kHairline : 0};
    edges_ = new HairlineOverlay("macos-section-edges", edges, this);
}

void MacOSSectionFrame::setChild(QWidget *child)
{
    if (child == child_)
        return;
    child_ = child;
    if (child_) {
        child_->setParent(this);
        child_->setGeometry(rect());
        // setParent hides a widget, so it has to be shown again.
        child_->show();
    }
    // A newly parented child lands on top of its siblings and would cover the lines.
    edges_->raise();
}

void MacOSSectionFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (child_)
        child_->setGeometry(rect());
    edges_->setGeometry(rect());
}

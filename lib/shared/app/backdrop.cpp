#include "shared/app/backdrop.h"

#include <QEvent>
#include <QPainter>

namespace ui {

Backdrop::Backdrop(QWidget *owner, Painter painter)
    : QWidget(owner->parentWidget()), owner_(owner), painter_(std::move(painter))
{
    setObjectName(QStringLiteral("backdrop"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    owner->installEventFilter(this);
    // Goes at once: a sibling that outlived its owner would keep painting.
    connect(owner, &QObject::destroyed, this, [this] { delete this; });
    follow();
}

void Backdrop::setPainter(Painter painter)
{
    painter_ = std::move(painter);
    update();
}

void Backdrop::follow()
{
    if (!owner_)
        return;
    if (parentWidget() != owner_->parentWidget())
        setParent(owner_->parentWidget());
    // Never a window of its own.
    if (!parentWidget()) {
        hide();
        return;
    }
    setGeometry(owner_->geometry());
    setVisible(!owner_->isHidden());
    stackUnder(owner_);
}

void Backdrop::paintEvent(QPaintEvent *)
{
    if (!painter_)
        return;
    QPainter painter(this);
    painter_(painter);
}

bool Backdrop::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == owner_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
        case QEvent::ZOrderChange:
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace ui

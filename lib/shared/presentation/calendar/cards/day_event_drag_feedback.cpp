#include "shared/presentation/calendar/cards/day_event_drag_feedback.h"

#include <QGraphicsOpacityEffect>
#include <cmath>

DayEventDragFeedback::DayEventDragFeedback(QSizeF size, QWidget *child, double opacity, QWidget *parent)
    : QWidget(parent), child_(child), effect_(nullptr)
{
    setObjectName(QStringLiteral("day-event-drag-feedback"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const QSize box(int(std::lround(size.width())), int(std::lround(size.height())));
    setFixedSize(box);
    if (child_) {
        child_->setParent(this);
        child_->setAttribute(Qt::WA_TransparentForMouseEvents);
        child_->setGeometry(QRect(QPoint(0, 0), box));
        effect_ = new QGraphicsOpacityEffect(child_);
        effect_->setOpacity(opacity);
        child_->setGraphicsEffect(effect_);
        child_->show();
    }
}

double DayEventDragFeedback::opacity() const { return effect_ ? effect_->opacity() : 1.0; }

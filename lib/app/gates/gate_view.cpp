/*
 * Lays the wrapped child out edge to edge, or stays empty when the child is null.
 */
#include "app/gates/gate_view.h"

#include <QVBoxLayout>

GateView::GateView(QWidget *child, QWidget *parent) : ui::View(parent), child_(child)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child_)
        layout->addWidget(child_);
}

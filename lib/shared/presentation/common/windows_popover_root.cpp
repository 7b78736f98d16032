/*
 * Wraps the one child in an overlay that fills the view without margins, so that popovers drawn
 * there can cover it.
 */
#include "shared/presentation/common/windows_popover_root.h"

#include "shared/app/overlay.h"

#include <QVBoxLayout>

WindowsPopoverRoot::WindowsPopoverRoot(QWidget *child, QWidget *parent)
    : QWidget(parent), overlay_(new ui::Overlay(this)), child_(child)
{
    setObjectName(QStringLiteral("windows-popover-root"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(overlay_);
    overlay_->setBase(child);
}

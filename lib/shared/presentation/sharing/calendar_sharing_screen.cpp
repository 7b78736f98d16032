#include "shared/presentation/sharing/calendar_sharing_screen.h"

#include "shared/presentation/common/view_strings.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

QLabel *heading(QWidget *parent)
{
    auto *label = new QLabel(parent);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 1.5);
    f.setBold(true);
    label->setFont(f);
    return label;
}

} // namespace

CalendarSharingScreen::CalendarSharingScreen(CalendarSyncEngine &engine, QString resourceType, QString invitationId,
                                             QWidget *parent)
    : QWidget(parent), resourceType_(std::move(resourceType)), invitationId_(std::move(invitationId))
{
    Q_UNUSED(engine)
    setAutoFillBackground(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    auto *title = heading(this);
    title->setText(viewStrings(this).t(QStringLiteral("ui.incoming.share.gate.accept_sharing")));
    auto *id = new QLabel(invitationId_, this);
    id->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(title);
    column->addWidget(id);
    column->addStretch(1);
}

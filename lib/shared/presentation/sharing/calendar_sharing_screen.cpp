#include "shared/presentation/sharing/calendar_sharing_screen.h"

#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/view_strings.h"

#include <QVBoxLayout>

CalendarSharingScreen::CalendarSharingScreen(CalendarSyncEngine &engine, QString resourceType, QString invitationId,
                                             QWidget *parent)
    : QWidget(parent), resourceType_(std::move(resourceType)), invitationId_(std::move(invitationId))
{
    Q_UNUSED(engine)
    setAutoFillBackground(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    auto *title = new Heading(ui::TextTheme::titleLarge,
                              viewStrings(this).t(QStringLiteral("ui.incoming.share.gate.accept_sharing")), this);
    auto *id = new PlainLabel(invitationId_, this);
    id->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(title);
    column->addWidget(id);
    column->addStretch(1);
}

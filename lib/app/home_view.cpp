/*
 * Shows the application's name, the active data source and the number of calendars and events in
 * three centred labels. The constructor only lays the labels out and asks for a rebuild; rebuild()
 * then reads strings, events and session through the context and sets the texts.
 */
#include "app/home_view.h"

#include "shared/app/app_scope.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/storage/workspace_repository.h"

#include <QPainter>
#include <QVBoxLayout>

namespace app {

HomeView::HomeView(QWidget *parent)
    : View(parent), title_(new Heading(ui::TextTheme::titleLarge, {}, this)), source_(new PlainLabel(this)),
      summary_(new PlainLabel(this))
{
    setObjectName(QStringLiteral("home"));
    title_->setObjectName(QStringLiteral("home-title"));
    source_->setObjectName(QStringLiteral("home-source"));
    summary_->setObjectName(QStringLiteral("home-summary"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(8);
    // This stretch and its twin below the labels share the spare height, which keeps the labels in
    // the vertical middle.
    layout->addStretch(1);
    for (QLabel *label : {title_, source_, summary_}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    layout->addStretch(1);
    markNeedsRebuild();
}

QString HomeView::sourceText() const { return source_->text(); }
QString HomeView::summaryText() const { return summary_->text(); }

void HomeView::rebuild()
{
    title_->setText(MirvoContext::strings(this).t(QStringLiteral("core.app.full_name")));
    const auto events = MirvoContext::mirvoEvents(this);
    if (events->isAccountSource()) {
        const SessionPtr session = MirvoContext::dataSync(this).session();
        // The account source can be active without a session; the address is then left blank.
        source_->setText(QStringLiteral("Data source: account %1").arg(session ? session->email() : QString()));
    } else {
        source_->setText(QStringLiteral("Data source: guest workspace"));
    }
    const auto calendars = events->calendars().size();
    const auto masters = events->masters().size();
    // Only a count of exactly 1 takes the singular: 1 calendar and 0 events give "1 calendar, 0
    // events".
    summary_->setText(QStringLiteral("%1 %2, %3 %4")
                          .arg(calendars)
                          .arg(calendars == 1 ? QStringLiteral("calendar") : QStringLiteral("calendars"))
                          .arg(masters)
                          .arg(masters == 1 ? QStringLiteral("event") : QStringLiteral("events")));
    update();
}

} // namespace app

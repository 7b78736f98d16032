/*
 * Builds a fixed page in the constructor: a header naming the days, then one line per event title
 * in the order of the data. Nothing is updated afterwards.
 */
#include "shared/presentation/sharing/event_share_preview_screen.h"

#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/page_header.h"

#include <QVBoxLayout>

EventSharePreviewScreen::EventSharePreviewScreen(EventExportData data, QString expectedIdentity, QWidget *parent)
    : QWidget(parent), data_(std::move(data)), expectedIdentity_(std::move(expectedIdentity))
{
    setObjectName(QStringLiteral("event-share-preview"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *header = new PageHeader(this);
    // Read from data_, because the parameter has been moved from. Two days appear as one title
    // with a comma between them.
    header->setTitle(data_.dates.join(QStringLiteral(", ")));
    layout->addWidget(header);
    for (const CalendarEvent &event : data_.events) {
        auto *line = new PlainLabel(event.title(), this);
        line->setTextStyle(ui::TextTheme::bodyLarge);
        line->setContentsMargins(20, 8, 20, 8);
        layout->addWidget(line);
    }
    // The stretch takes the spare height, so a short list stays at the top.
    layout->addStretch(1);
}

#include "shared/presentation/settings/calendar_management_screen.h"

#include "shared/app/app_scope.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/page_header.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/common/popover/adaptive_sheet.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/storage/workspace_repository.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

class ColorDot : public QWidget {
public:
    ColorDot(QColor color, QWidget *parent) : QWidget(parent), color_(color) { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawEllipse(rect());
    }

private:
    QColor color_;
};

} // namespace

CalendarManagementScreen::CalendarManagementScreen(QWidget *parent)
    : View(parent), header_(new PageHeader(this)), rows_(new QVBoxLayout)
{
    setObjectName(QStringLiteral("calendar-management"));
    setAutoFillBackground(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header_);
    rows_->setContentsMargins(20, 8, 20, 8);
    rows_->setSpacing(0);
    column->addLayout(rows_);
    column->addStretch(1);
    rebuild();
}

Task<> CalendarManagementScreen::push(QWidget *context)
{
    auto page = pushAdaptivePage(context, [](QWidget *parent) -> QWidget * { return new CalendarManagementScreen(parent); });
    co_await std::move(page);
}

void CalendarManagementScreen::rebuild()
{
    header_->setTitle(MirvoContext::strings(this).t(QStringLiteral("settings.calendar")));
    while (QLayoutItem *item = rows_->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater(), w->hide();
        delete item;
    }
    const AppServices &services = AppScope::of(this);
    if (!services.repository)
        return;
    MirvoEventService events(*services.repository, services.dataSync ? *services.dataSync : DataSyncService::instance());
    for (const MirvoCalendar &calendar : events.calendars()) {
        auto *row = new QWidget(this);
        row->setObjectName(QStringLiteral("calendar-management-") + calendar.id());
        row->setMinimumHeight(48);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        line->addWidget(new ColorDot(QColor::fromRgba(quint32(calendar.color())), row));
        auto *name = new PlainLabel(calendar.name(), row);
        name->setTextStyle(ui::TextTheme::bodyLarge);
        line->addWidget(name, 1);
        rows_->addWidget(row);
    }
}

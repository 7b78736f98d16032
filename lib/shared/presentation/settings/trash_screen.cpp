/*
 * Lists the deleted events that can still be restored and runs restore, remove and empty on them.
 * The constructor builds the fixed parts and starts reload, which sets items_, identity_ and
 * loaded_ and asks for a rebuild; rebuild has fillRows make the rows anew. The three changes go
 * through change, which gives the service the identity of the last reading and then reads again,
 * so the list shows what is stored and not what was asked for.
 */
#include "shared/presentation/settings/trash_screen.h"

#include "shared/app/app_scope.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/page_header.h"
#include "shared/presentation/common/kit/settings_tiles.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/presentation_formatters.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

TrashScreen::TrashScreen(QWidget *parent) : SettingsPage(QStringLiteral("trash-screen"), parent)
{
    empty_ = new TextButton({}, this);
    empty_->setObjectName(QStringLiteral("trash-empty"));
    header()->addAction(empty_);
    connect(empty_, &QPushButton::clicked, this, [this] { runDetached(empty()); });
    rows_ = new QWidget(this);
    auto *list = new QVBoxLayout(rows_);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(12);
    column()->addWidget(rows_);
    column()->addStretch(1);
    // loaded_ is still false here, so the title and the button show at once, but neither rows nor
    // the "nothing" message appear before the first reading.
    rebuild();
    runDetached(reload());
}

void TrashScreen::rebuild()
{
    const AppStrings strings = MirvoContext::strings(this);
    header()->setTitle(strings.t(QStringLiteral("event.trash.title")));
    empty_->setText(strings.t(QStringLiteral("event.trash.empty")));
    // Stays disabled until a reading has brought at least one item.
    empty_->setEnabled(!items_.isEmpty());
    fillRows();
}

void TrashScreen::fillRows()
{
    auto *list = static_cast<QVBoxLayout *>(rows_->layout());
    // takeAt only detaches the layout item, so the widget and the item are deleted one by one.
    while (QLayoutItem *item = list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The loop above has deleted the old message widget, so the pointer must go too.
    nothing_ = nullptr;
    if (!loaded_)
        return;
    const AppStrings strings = MirvoContext::strings(this);
    if (items_.isEmpty()) {
        nothing_ = new EmptyState(Glyph::info, strings.t(QStringLiteral("event.trash.nothing")), {}, nullptr, rows_);
        nothing_->setObjectName(QStringLiteral("trash-nothing"));
        list->addWidget(nothing_);
        return;
    }
    const AppSettings &settings = MirvoContext::repo(this).workspace().settings();
    const QPointer<TrashScreen> self(this);
    for (const EventTrashItem &item : items_) {
        auto *row = new QWidget(rows_);
        row->setObjectName(QStringLiteral("trash-item-") + item.id());
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = new Heading(ui::TextTheme::Style::titleSmall, eventDisplayTitle(item.event(), strings), row);
        title->setTextFormat(Qt::PlainText);
        texts->addWidget(title);
        QString when;
        try {
            when = TrashPresentation::dateRange(item, strings, settings);
        } catch (const std::exception &) {
            // A snapshot whose dates cannot be placed still lists its title.
        }
        // Up to three lines follow the title, in this order, and empty ones are left out. An item
        // whose dates threw and whose calendar has no name shows at most the expiry.
        for (const QString &text : {when, item.calendarName(), TrashPresentation::expiry(item, strings, settings)}) {
            if (text.isEmpty())
                continue;
            auto *label = new PlainLabel(text, row);
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            texts->addWidget(label);
        }
        line->addLayout(texts, 1);
        auto *restoreButton = new TextButton(strings.t(QStringLiteral("event.trash.restore")), row);
        restoreButton->setObjectName(QStringLiteral("trash-restore"));
        auto *removeButton = new TextButton(strings.t(QStringLiteral("common.delete")), row);
        removeButton->setObjectName(QStringLiteral("trash-remove"));
        line->addWidget(restoreButton, 0, Qt::AlignTop);
        line->addWidget(removeButton, 0, Qt::AlignTop);
        // The handler holds its own copy of the item, because a reload replaces items_ and the
        // loop's reference ends with the loop.
        connect(restoreButton, &QPushButton::clicked, this, [self, item] {
            if (self)
                runDetached(self->restore(item));
        });
        connect(removeButton, &QPushButton::clicked, this, [self, item] {
            if (self)
                runDetached(self->remove(item));
        });
        list->addWidget(row);
    }
}

Task<> TrashScreen::reload()
{
    // Tells after the wait whether the page still stands; without it the result could be written
    // into a deleted widget.
    ui::ViewGuard guard(this);
    const AppServices &services = AppScope::read(this);
    MirvoEventService events(*services.repository, *services.dataSync);
    // Taken before the wait, so identity_ names the data the reading began with even if the
    // account changes meanwhile.
    const QString identity = events.identity();
    auto loading = events.loadTrash();
    QList<EventTrashItem> loaded = co_await std::move(loading);
    if (!guard)
        co_return;
    items_ = std::move(loaded);
    identity_ = identity;
    loaded_ = true;
    markNeedsRebuild();
}

Task<> TrashScreen::change(std::function<Task<>(MirvoEventService &, std::optional<QString>)> step)
{
    ui::ViewGuard guard(this);
    const QPointer<TrashScreen> self(this);
    // Copied before the mutation starts, so that a reload finishing in between cannot point the
    // step at other data.
    const std::optional<QString> identity = identity_;
    auto running = runMutation(this, [self, identity, step = std::move(step)]() -> Task<> {
        if (!self)
            co_return;
        const AppServices &services = AppScope::read(self);
        // The service is a local of this coroutine, so the step's task has to be awaited before
        // the lambda ends.
        MirvoEventService events(*services.repository, *services.dataSync);
        auto stepping = step(events, identity);
        co_await std::move(stepping);
    });
    co_await std::move(running);
    if (!guard)
        co_return;
    auto reading = reload();
    co_await std::move(reading);
}

Task<> TrashScreen::restore(EventTrashItem item)
{
    return change([item](MirvoEventService &events, std::optional<QString> identity) {
        return events.restoreTrash(item, std::move(identity));
    });
}

Task<> TrashScreen::remove(EventTrashItem item)
{
    return change([item](MirvoEventService &events, std::optional<QString> identity) {
        return events.removeTrash(item, std::move(identity));
    });
}

Task<> TrashScreen::empty()
{
    return change([](MirvoEventService &events, std::optional<QString> identity) {
        return events.clearTrash(std::move(identity));
    });
}

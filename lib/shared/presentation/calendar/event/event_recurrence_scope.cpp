/*
 * Asks the user how much of a repeating event an edit or a deletion should reach, and confirms
 * deletions. The first coroutine shows a dialog with one button per scope and waits for its route
 * to be popped with a value. The second builds the deletion message, then either passes it to that
 * dialog as a warning, so that one dialog both asks and confirms, or shows a plain confirmation.
 * An empty result means that nothing was chosen, and callers must then change nothing.
 */
#include "shared/presentation/calendar/event/event_recurrence_scope.h"

#include "shared/app/app_scope.h"
#include "shared/app/navigator.h"
#include "shared/presentation/common/dialogs/app_alert_dialog.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/events/event_deletion_message.h"
#include "shared/services/events/mirvo_event_service.h"

#include <QVBoxLayout>
#include <array>

namespace {

bool isRecurringOccurrence(const CalendarEvent &event) { return event.recurrence() && event.occurrenceKey(); }

} // namespace

Task<std::optional<EventEditScope>> chooseEventRecurrenceScope(QWidget *context, CalendarEvent event, bool deleting,
                                                                QString keyPrefix, QString warning)
{
    // This check comes before the one on the context, so an event that is no occurrence gets its
    // answer even when the widget is gone.
    if (!isRecurringOccurrence(event))
        co_return EventEditScope::series;
    if (!ui::isMounted(context))
        co_return std::nullopt;
    // Inside a desktop panel the dialog stays on the panel's own navigator; elsewhere it goes to
    // the root one.
    QPointer<ui::Navigator> navigator =
        DesktopPanelRoute::isInside(context) ? ui::Navigator::maybeOf(context) : ui::Navigator::rootOf(context);
    // Without a navigator no dialog can be shown, and the answer is the same as for a cancelled
    // one.
    if (!navigator)
        co_return std::nullopt;
    const AppStrings strings = viewStrings(context);
    const QString verb = deleting ? QStringLiteral("delete") : QStringLiteral("edit");
    const QString title = strings.t(QStringLiteral("event.recurrence.%1.title").arg(verb));
    QStringList labels;
    // Labels are built in the order of the options table, because the dialog below pairs label and
    // option by index.
    for (const EventEditScopeOption &option : eventEditScopeOptions)
        labels.append(strings.t(QStringLiteral("event.recurrence.%1.%2").arg(verb, QLatin1String(option.word))));
    const QString cancel = strings.t(QStringLiteral("common.cancel"));
    // The builder captures its texts by value, so it needs neither the context nor this function's
    // locals when it runs.
    auto *route = ui::dialogRoute<EventEditScope>(
        eventRecurrenceScopeRoute, [title, warning, labels, cancel, keyPrefix](QWidget *parent) -> QWidget * {
            auto *dialog = new AppAlertDialog(keyPrefix, title, QString(), {}, std::nullopt, parent);
            auto *content = new QWidget(dialog);
            auto *column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            if (!warning.isEmpty()) {
                auto *notice = new PlainLabel(warning, content);
                notice->setObjectName(keyPrefix + QStringLiteral("-warning"));
                notice->setWordWrap(true);
                // The dialog's body is inset 24 already, the title's inset.
                notice->setContentsMargins(0, 0, 0, 12);
                column->addWidget(notice);
            }
            for (int i = 0; i < int(eventEditScopeOptions.size()); ++i) {
                auto *button = new TextButton(labels.at(i), content);
                button->setObjectName(keyPrefix + QLatin1Char('-') + QLatin1String(eventEditScopeOptions.at(i).suffix));
                // The scope is copied for each button, since the click comes long after the loop
                // has ended.
                const EventEditScope scope = eventEditScopeOptions.at(i).scope;
                // The dialog is the receiver of the connection, so the handler is dropped if the
                // dialog is destroyed first.
                QObject::connect(button, &QAbstractButton::clicked, dialog, [dialog, scope] { ui::popRouteOf(dialog, scope); });
                column->addWidget(button);
            }
            auto *cancelButton = new TextButton(cancel, content);
            // Popping without a value makes the awaited answer empty, which callers read as
            // cancelled.
            QObject::connect(cancelButton, &QAbstractButton::clicked, dialog, [dialog] { ui::popRouteOf(dialog); });
            column->addWidget(cancelButton);
            dialog->setContent(content);
            return dialog;
        });
    route->setBarrierLabel(ui::dismissLabel());
    // The coroutine suspends on this task until the route is popped. The context is not used after
    // that, so it may be gone by then.
    auto answer = navigator->push(route);
    co_return co_await std::move(answer);
}

Task<std::optional<EventEditScope>> confirmEventDeletionScope(QWidget *context, CalendarEvent event,
                                                               std::optional<QString> expectedIdentity,
                                                               QString keyPrefix)
{
    // Unlike the scope question, this checks the context first: a deletion cannot be confirmed
    // without a dialog, so even a single event yields no answer here.
    if (!ui::isMounted(context))
        co_return std::nullopt;
    const AppStrings strings = viewStrings(context);
    QString message = strings.t(QStringLiteral("event.creation.delete.confirm"));
    // The shared-event notice needs the repository. Without services or a repository the plain
    // question is asked instead.
    if (const AppServices *services = AppScope::maybeRead(context); services && services->repository) {
        DataSyncService &sync = services->dataSync ? *services->dataSync : DataSyncService::instance();
        const MirvoEventService events(*services->repository, sync);
        message = EventDeletionMessage::forEvents(message, {event}, expectedIdentity, events,
                                                  strings.t(MirvoEventService::sharedDeletionNoticeKey));
    }
    // An occurrence gets no second confirmation: picking a scope is the consent, and the message
    // appears above the buttons.
    if (isRecurringOccurrence(event)) {
        auto choosing = chooseEventRecurrenceScope(context, event, true, keyPrefix, message);
        co_return co_await std::move(choosing);
    }
    auto asking = confirmAction(context, strings.t(QStringLiteral("common.delete")), message);
    const bool confirmed = co_await std::move(asking);
    if (!confirmed)
        co_return std::nullopt;
    // Anything that is not an occurrence is deleted as a whole, hence the same answer as for a
    // full series.
    co_return EventEditScope::series;
}

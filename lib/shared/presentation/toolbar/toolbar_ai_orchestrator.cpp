/*
 * Drives one assistant request from the toolbar. run() collects what the request needs into a
 * shared Run, and run_() carries it through its stages. Waits that may be given up go through
 * guarded(), so that Run::fire() can end them with ToolbarAiCancelled, and run_() asks current()
 * again after such waits before it goes on. Progress and confirmation dialogs are recorded in
 * routes_, where cancel() and the end of the run find and close them. Coroutines can outlive the
 * orchestrator, so they hold a copy of alive_ and test it before touching members again.
 */
#include "shared/presentation/toolbar/toolbar_ai_orchestrator.h"

#include "shared/app/app_scope.h"
#include "shared/app/navigator.h"
#include "shared/app/value_notifier.h"
#include "shared/app/view.h"
#include "shared/presentation/ai/ai_chat_screen.h"
#include "shared/presentation/common/dialogs/app_alert_dialog.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/kit/busy_indicator.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/presentation/settings/email_sign_in_alert.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/ai/ai_conversation_service.h"
#include "shared/services/ai/ai_conversation_store.h"
#include "shared/services/ai/ai_settings_store.h"
#include "shared/services/events/event_deletion_message.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/failure_messages.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Raised inside a run once it is cancelled; never shown.
class ToolbarAiCancelled : public MirvoError {
public:
    ToolbarAiCancelled() : MirvoError(QStringLiteral("Cancelled")) {}
};

// Keeps listeners for as long as a dialog stands.
class ListenerHolder : public QObject {
public:
    explicit ListenerHolder(QObject *parent) : QObject(parent) {}
    std::vector<Subscription> subscriptions;
};

// An exception_ptr can't be inspected directly, so the failure is rethrown and sorted by its type.
// run_() uses the answer to end a cancelled run without a message.
bool isCancellation(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ToolbarAiCancelled &) {
        return true;
    } catch (...) {
        return false;
    }
}

// Pads with a leading zero: 7 becomes "07", while 12 stays "12".
QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

// A timed start in the zone: "2026-05-20 09:30:00.000+09:00" ("Z" in UTC).
QString zonedStartText(const CalendarEvent &event, const QString &zone)
{
    const ZonedDateTime at = CalendarDates::inZone(event.start(), zone);
    QString text = QStringLiteral("%1-%2-%3 %4:%5:%6.%7")
                       .arg(at.year(), 4, 10, QLatin1Char('0'))
                       .arg(twoDigits(at.month()), twoDigits(at.day()), twoDigits(at.hour()),
                            twoDigits(at.minute()), twoDigits(at.second()))
                       .arg(at.millisecond(), 3, 10, QLatin1Char('0'));
    // Digits below the millisecond are appended only when there are some: 250 extra microseconds
    // turn "00.000" into "00.000250".
    if (const int micros = at.microsecond() % 1000)
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    if (at.isUtc())
        return text + QLatin1Char('Z');
    // The sign is written separately, so the division works on the absolute offset: -12600 seconds
    // gives 210 minutes and the text "-03:30".
    const int offset = at.offsetSeconds();
    const int minutes = std::abs(offset) / 60;
    return text + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) + twoDigits(minutes / 60) + QLatin1Char(':') +
           twoDigits(minutes % 60);
}

// The day an event starts on: an all-day event's date, a timed one's in the zone.
CivilDate startDay(const CalendarEvent &event, const QString &zone)
{
    // A date that can't be parsed yields a default CivilDate instead of failing.
    if (event.allDay())
        return CivilDate::parse(event.start()).value_or(CivilDate{});
    return CalendarDates::inZone(event.start(), zone).date();
}

// Edit and delete act on an event that is already there. Other actions, copy included, answer
// false, so they get neither the single scope nor the note about all occurrences.
bool changesExisting(const AiCalendarProposal &proposal)
{
    return proposal.action() == QLatin1String("delete") || proposal.action() == QLatin1String("edit");
}

// An edit or delete proposed from one occurrence of a series (its source
// carries the occurrence key) changes that occurrence only; every other
// change applies as the proposal describes it, to the whole series.
EventEditScope applyScope(const AiCalendarProposal &proposal)
{
    const std::optional<CalendarEvent> &source = proposal.source();
    if (changesExisting(proposal) && source && source->recurrence() && source->occurrenceKey())
        return EventEditScope::single;
    return EventEditScope::series;
}

// A change of a repeating event that reaches every occurrence: the summary says so.
bool reachesEveryOccurrence(const AiCalendarProposal &proposal)
{
    // Without a source the proposed event itself is examined. The occurrence key decides: a weekly
    // event without one gets the note, while one with a key doesn't, which matches the single
    // scope that applyScope() picks for such a source.
    const CalendarEvent &target = proposal.source().value_or(proposal.event());
    return changesExisting(proposal) && target.recurrence() && !target.occurrenceKey();
}

} // namespace

// State of one request, held by shared_ptr in run_(), the dialog callbacks and the guarded waits,
// so it stays valid until the last of them lets go.
struct ToolbarAiOrchestrator::Run {
    // Set once and not reset: a fired run starts no further guarded wait, and current() is false
    // for it from then on.
    bool fired = false;
    // What a cancellation fails: the guarded waits in progress.
    std::vector<std::function<void()>> guards;

    // Becomes null if the widget is destroyed during a wait, hence the ui::isMounted() checks
    // before it is used for messages.
    QPointer<QWidget> context;
    QString request;
    NavigateToDate onNavigateToDate;
    OpenFeature onOpenFeature;
    CivilDate referenceDate;

    AppStrings strings{QString(), nullptr, nullptr};
    WorkspaceRepository *repository = nullptr;
    DataSyncService *sync = nullptr;
    std::unique_ptr<MirvoEventService> events;
    // Identity at the start of the run. A later mismatch means the data belongs to someone else,
    // and the run must not go on with it.
    QString identity;
    AiConversationStore *store = nullptr;
    QPointer<ui::Navigator> root;
    bool panelMode = false;
    // The progress dialog takes its title from here and follows later changes.
    ui::ValueNotifier<QString> status;
    // Turns false once changes are being applied. The progress dialog then has no cancel button,
    // and its pop guard no longer cancels.
    ui::ValueNotifier<bool> cancellable{true};
    Subscription repositoryListener;
    Subscription syncListener;

    // The flag is set and the list emptied before any guard is called, so code that a guard
    // resumes can call fire() again or touch the list without disturbing this loop.
    void fire()
    {
        if (fired)
            return;
        fired = true;
        auto pending = std::move(guards);
        guards.clear();
        for (auto &guard : pending)
            guard();
    }
};

namespace {

// Passes the task's result or exception on to `result`. It runs detached from the waiting caller,
// so a cancellation ends only the wait: the task itself goes on to its end, and keepAlive holds
// what it needs until then.
template <typename T>
Task<> driveGuarded(Task<T> task, Completion<T> result, std::shared_ptr<void> keepAlive)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            result.complete();
        } else {
            T value = co_await std::move(task);
            result.complete(std::move(value));
        }
    } catch (...) {
        result.fail(std::current_exception());
    }
    keepAlive.reset();
}

} // namespace

// The task's outcome, unless the run is cancelled first.
template <typename T>
static Task<T> guarded(std::shared_ptr<ToolbarAiOrchestrator::Run> run, Task<T> task,
                       std::shared_ptr<void> keepAlive = {})
{
    // A run that is already cancelled doesn't begin another wait; the exception reaches the caller
    // at its co_await.
    if (run->fired)
        throw ToolbarAiCancelled();
    Completion<T> result;
    // The guard and driveGuarded() share one Completion, and whichever comes first decides what
    // the caller sees. Guards stay listed after their wait is over, so a Completion must put up
    // with a second outcome.
    run->guards.push_back([result]() mutable { result.fail(std::make_exception_ptr(ToolbarAiCancelled())); });
    runDetached(driveGuarded<T>(std::move(task), result, std::move(keepAlive)));
    auto waiting = result.wait();
    if constexpr (std::is_void_v<T>) {
        co_await std::move(waiting);
    } else {
        T value = co_await std::move(waiting);
        co_return value;
    }
}

ToolbarAiOrchestrator::ToolbarAiOrchestrator(DataSyncService *account)
    : account_(account), settings_(&AiSettingsStore::instance()),
      conversation_(AiConversationService::create(nullptr, account)), speech_(AiChatSpeechService::create(nullptr, account))
{
}

// The flag goes down before the run is fired, so a coroutine that resumes because of it already
// sees that the members are gone. The flag is a shared object and outlives the orchestrator.
ToolbarAiOrchestrator::~ToolbarAiOrchestrator()
{
    *alive_ = false;
    if (active_)
        active_->fire();
}

// Stays true after a cancellation until run() has finished its cleanup, and also while the chat
// page opened by the run is showing.
bool ToolbarAiOrchestrator::isRunning() const { return bool(active_); }

void ToolbarAiOrchestrator::record_(ui::Navigator *navigator, ui::Route *route) { routes_.append({navigator, route}); }

void ToolbarAiOrchestrator::forget_(ui::Route *route)
{
    routes_.removeIf([route](const RecordedRoute &r) { return r.route == route; });
}

// The list is emptied first, so a nested call finds nothing to do. Routes go newest first, and
// those already destroyed or no longer on their navigator are skipped.
void ToolbarAiOrchestrator::closeRoutes_()
{
    const QList<RecordedRoute> recorded = std::exchange(routes_, {});
    for (auto it = recorded.rbegin(); it != recorded.rend(); ++it)
        if (it->navigator && it->route && it->navigator->routes().contains(it->route.data()))
            it->navigator->removeRoute(it->route);
}

// Firing comes first, so that run_() stops waiting before its dialogs disappear. Without an active
// run this still stops the assistant and the speech.
Task<> ToolbarAiOrchestrator::cancel()
{
    if (active_)
        active_->fire();
    closeRoutes_();
    // Local copies keep both services alive across the waits below, during which the orchestrator
    // may be destroyed; no member is read after the first co_await.
    const std::shared_ptr<AiConversationService> conversation = conversation_;
    const std::shared_ptr<AiChatSpeechService> speech = speech_;
    auto stopping = conversation->cancel();
    co_await std::move(stopping);
    auto silencing = speech->cancel();
    co_await std::move(silencing);
}

// Setting the flag first makes run() refuse new requests and current() fail for a run in progress.
// A second call does nothing.
void ToolbarAiOrchestrator::dispose()
{
    if (disposed_)
        return;
    disposed_ = true;
    runDetached(cancel());
    conversation_->dispose();
    speech_->dispose();
}

Task<> ToolbarAiOrchestrator::run(QWidget *context, QString request, NavigateToDate onNavigateToDate,
                                  OpenFeature onOpenFeature, CivilDate referenceDate)
{
    // A request that arrives while another is running is dropped, not queued, as is one made only
    // of blanks.
    if (disposed_ || active_ || request.trimmed().isEmpty() || !context)
        co_return;
    DataSyncService *sync = account_ ? account_ : &MirvoContext::dataSync(context);
    // Without an email session the user is asked to sign in and this request ends here; it isn't
    // resumed afterwards.
    if (!sync->hasEmailSession()) {
        runDetached(requestEmailSignIn(context));
        co_return;
    }
    auto run = std::make_shared<Run>();
    // Set before the first co_await, so a second call already meets the check at the top.
    active_ = run;
    run->context = context;
    run->request = request.trimmed();
    run->onNavigateToDate = std::move(onNavigateToDate);
    run->onOpenFeature = std::move(onOpenFeature);
    run->referenceDate = referenceDate;
    run->strings = MirvoContext::strings(context);
    run->repository = &MirvoContext::repo(context);
    run->sync = sync;
    run->events = std::make_unique<MirvoEventService>(*run->repository, *sync);
    run->identity = run->events->identity();
    run->store = &AiConversationStore::forIdentity(run->identity);
    run->root = ui::Navigator::rootOf(context);
    // The chat opens as a desktop panel only for pointer use, and not from within a panel that is
    // already open.
    run->panelMode = CalendarInteraction::usesPointer(context) && !DesktopPanelRoute::isInside(context);
    run->status.setValue(run->strings.t(QStringLiteral("ui.toolbar.ai.orchestrator.processing")));

    const auto alive = alive_;
    // The run owns the subscriptions that hold this callback, so it keeps only a weak pointer; a
    // shared one would make the run keep itself alive.
    const auto identityChanged = [this, alive, weak = std::weak_ptr<Run>(run)] {
        const std::shared_ptr<Run> r = weak.lock();
        if (!*alive || !r || r->fired)
            return;
        // If the identity can't be read, `now` stays empty and differs from any non-empty
        // identity, so the run is cancelled as after a change of account.
        QString now;
        try {
            now = r->events->identity();
        } catch (const MirvoError &) {
        }
        if (now != r->identity)
            runDetached(cancel());
    };
    run->repositoryListener = run->repository->listen(identityChanged);
    run->syncListener = sync->listen(identityChanged);

    // run_() catches failures and cancellations of its stages itself, so the cleanup below follows
    // them too.
    auto working = run_(run);
    co_await std::move(working);
    // The orchestrator may have been destroyed during the wait. `alive` and `run` live in the
    // coroutine frame and can still be read.
    if (!*alive)
        co_return;
    // Always, however the run ended.
    run->repositoryListener.reset();
    run->syncListener.reset();
    // Dialogs close before the notifiers are disposed, because the progress dialog listens to the
    // status.
    closeRoutes_();
    run->status.dispose();
    run->cancellable.dispose();
    if (active_ == run)
        active_.reset();
}

Task<> ToolbarAiOrchestrator::run_(std::shared_ptr<Run> run)
{
    const auto alive = alive_;
    // Tells whether the run may still act; waits give the user time to leave, cancel or change
    // account. The alive flag is tested first because disposed_ is a member. An identity that
    // can't be read counts as changed.
    const auto current = [this, alive, run] {
        if (!*alive || disposed_ || run->fired || !ui::isMounted(run->context))
            return false;
        try {
            return run->events->identity() == run->identity;
        } catch (const MirvoError &) {
            return false;
        }
    };
    // Called twice: first while the assistant works, then while changes are applied. The cancel
    // button is decided when the dialog is built, so status and cancellable must be set before the
    // call.
    const auto showProgress = [this, run] {
        if (!run->root)
            return;
        auto *route = ui::dialogRoute(
            QStringLiteral("toolbar-ai-progress"),
            [this, run](QWidget *parent) -> QWidget * {
                QList<AppAlertDialog::Action> actions;
                if (run->cancellable.value())
                    actions.append({QStringLiteral("toolbar-ai-cancel"), run->strings.t(QStringLiteral("common.cancel")),
                                    [this, alive = alive_] {
                                        if (*alive)
                                            runDetached(cancel());
                                    }});
                auto *dialog = new AppAlertDialog(QStringLiteral("toolbar-ai-progress"), run->status.value(), QString(),
                                                  actions, std::nullopt, parent);
                auto *content = new QWidget(dialog);
                auto *column = new QVBoxLayout(content);
                column->setContentsMargins(0, 0, 0, 0);
                column->setSpacing(0);
                column->setSizeConstraint(QLayout::SetMinimumSize);
                column->addWidget(new LinearBusyIndicator(content));
                column->addSpacing(16);
                auto *request = new PlainLabel(run->request, content);
                request->setObjectName(QStringLiteral("toolbar-ai-request"));
                request->setWordWrap(true);
                column->addWidget(request);
                dialog->setContent(content);
                dialog->setPreferredWidth(400);
                // A child of the dialog, so the subscription ends when the dialog is destroyed.
                auto *holder = new ListenerHolder(dialog);
                QPointer<AppAlertDialog> shown(dialog);
                holder->subscriptions.push_back(run->status.listen([shown, run] {
                    if (shown)
                        shown->setTitle(run->status.value());
                }));
                return dialog;
            },
            false);
        // It cannot be popped: back and Escape cancel while that is still possible.
        route->setPopGuard([this, run, alive = alive_] {
            // Returning false refuses the pop in both cases. The dialog leaves through
            // closeRoutes_(), which removes the route directly.
            if (*alive && run->cancellable.value())
                runDetached(cancel());
            return false;
        });
        run->root->pushRoute(route);
        // Recorded so that closeRoutes_() can find it.
        record_(run->root, route);
    };

    std::exception_ptr failure;
    try {
        showProgress();
        auto initializing = guarded<void>(run, run->store->initialize());
        co_await std::move(initializing);
        auto settingsLoading = guarded<void>(run, settings_->initialize());
        co_await std::move(settingsLoading);

        // Told in the user's words when the run's failure is shown.
        const QString saveFailed = QString::fromLatin1(failure_keys::save);
        if (!current())
            co_return;
        AiConversation *conversation = &run->store->current();
        // Built before the new message is added, because send() receives the request as a separate
        // argument; the other order would hand it over twice.
        const Json history = AiConversationService::buildHistory(conversation->messages());
        conversation->messages().push_back(Json{{"role", "user"}, {"text", json::toStd(run->request)}});
        conversation->draft.clear();
        run->store->changed();
        // The request is sent only once it is stored: a flush that returns false ends the run with
        // the save failure.
        auto flushing = guarded<bool>(run, run->store->flush());
        if (!co_await std::move(flushing))
            throw StateError(saveFailed);

        if (!current())
            co_return;
        // Read once, so that sending, the summary and the final navigation use the same zone even
        // if the setting changes meanwhile.
        const QString zone = run->repository->workspace().settings().timezone();
        const std::shared_ptr<AiConversationService> service = conversation_;
        // The service is also passed as keepAlive: after a cancellation send() may still be
        // running, and the orchestrator may no longer hold the service.
        auto sending = guarded<AiConversationReply>(
            run, service->send(*run->events, history, run->strings.localeTag(), run->referenceDate, run->request, zone),
            service);
        const AiConversationReply reply = co_await std::move(sending);

        if (!current())
            co_return;
        // Asked for again, since the store's current conversation may have changed during the
        // wait.
        conversation = &run->store->current();
        conversation->messages().push_back(reply.toMessage());
        run->store->changed();
        // Remembers where the reply sits, so that its proposals can be marked as applied later.
        // With two earlier messages the request is at index 2 and the reply at 3.
        const size_t replyIndex = conversation->messages().size() - 1;
        auto storing = guarded<bool>(run, run->store->flush());
        if (!co_await std::move(storing))
            throw StateError(saveFailed);

        if (!current())
            co_return;
        // The progress dialog goes before any outcome is shown, so that it doesn't lie under the
        // next page or dialog.
        closeRoutes_();
        // A named feature takes precedence: proposals in the same reply are not offered.
        if (reply.feature) {
            if (run->onOpenFeature)
                run->onOpenFeature(*reply.feature);
            co_return;
        }
        // A plain answer is shown in the chat page, which reads the stored reply from the same
        // store and is told to speak it.
        if (reply.proposals.empty()) {
            if (!run->root)
                co_return;
            AiChatScreen::Config chat;
            chat.store = run->store;
            chat.referenceDate = run->referenceDate;
            chat.onOpenFeature = run->onOpenFeature;
            chat.speakLatestReply = true;
            const ui::Route::Builder builder = [chat](QWidget *parent) { return new AiChatScreen(chat, parent); };
            ui::Route *page = nullptr;
            if (run->panelMode) {
                DesktopPanelRoute::Options options;
                options.name = QStringLiteral("/ai/chat");
                page = new DesktopPanelRoute(builder, QSizeF(chatPanelWidth, chatPanelHeight), options);
            } else {
                page = ui::pageRoute(QStringLiteral("/ai/chat"), builder);
            }
            // Not recorded: cancelling the run leaves the chat open, and the run lasts until it closes.
            auto chatting = run->root->pushAndWait(page);
            co_await std::move(chatting);
            co_return;
        }

        // The confirmation's summary.
        const std::vector<MirvoCalendar> calendars = run->events->calendars();
        // One block per proposal: label and title, then start, then calendar, for example "Edit ·
        // Dentist", "2026-05-20 09:30:00.000+09:00", "Work".
        QStringList blocks;
        std::vector<CalendarEvent> deleted;
        bool anyDelete = false;
        for (const AiCalendarProposal &proposal : reply.proposals) {
            const QString &action = proposal.action();
            QString label;
            if (action == QLatin1String("delete"))
                label = run->strings.t(QStringLiteral("event.creation.delete"));
            else if (action == QLatin1String("edit"))
                label = run->strings.t(QStringLiteral("ui.toolbar.ai.orchestrator.edit"));
            else if (action == QLatin1String("copy"))
                label = run->strings.t(QStringLiteral("common.copy"));
            else
                label = run->strings.t(QStringLiteral("ui.toolbar.ai.orchestrator.add"));
            const CalendarEvent &event = proposal.event();
            const QString start = event.allDay() ? event.start() : zonedStartText(event, zone);
            // The id stands in when no calendar in the list matches it.
            QString calendar = event.calendarId();
            for (const MirvoCalendar &c : calendars)
                if (c.id() == event.calendarId()) {
                    calendar = c.name();
                    break;
                }
            QString block = label + QStringLiteral(" · ") + event.title() + QLatin1Char('\n') + start + QLatin1Char('\n') +
                            calendar;
            if (reachesEveryOccurrence(proposal))
                block += QLatin1Char('\n') + run->strings.t(QStringLiteral("ui.toolbar.ai.orchestrator.all_occurrences"));
            blocks.append(block);
            if (action == QLatin1String("delete")) {
                anyDelete = true;
                // The source is preferred because it describes the event as it exists, which is
                // what the deletion notice is about.
                deleted.push_back(proposal.source().value_or(event));
            }
        }
        QString summary = blocks.join(QStringLiteral("\n\n"));
        if (anyDelete)
            summary = EventDeletionMessage::forEvents(summary, deleted, run->identity, *run->events,
                                                      run->strings.t(MirvoEventService::sharedDeletionNoticeKey));

        if (!ui::isMounted(run->context) || !run->root)
            co_return;
        // Answers true for confirm and false for cancel; a route that closes without either leaves
        // the optional empty.
        auto *confirmation = ui::dialogRoute<bool>(
            QStringLiteral("toolbar-ai-confirmation"),
            [run, summary](QWidget *parent) -> QWidget * {
                QList<AppAlertDialog::Action> actions;
                auto *dialog = new AppAlertDialog(
                    QStringLiteral("toolbar-ai-confirmation"),
                    run->strings.t(QStringLiteral("ui.toolbar.ai.orchestrator.confirm_event_changes")), QString(), {},
                    -1, parent);
                QPointer<AppAlertDialog> self(dialog);
                // Buttons are added after construction because their callbacks need a pointer to
                // the finished dialog.
                dialog->addAction({QStringLiteral("toolbar-ai-confirm-cancel"),
                                   run->strings.t(QStringLiteral("common.cancel")),
                                   [self] {
                                       if (self)
                                           ui::popRouteOf(self, false);
                                   }});
                dialog->addAction({QStringLiteral("toolbar-ai-confirm"), run->strings.t(QStringLiteral("alert.confirm")),
                                   [self] {
                                       if (self)
                                           ui::popRouteOf(self, true);
                                   },
                                   AppAlertDialog::Style::filled});
                auto *scroll = new QScrollArea(dialog);
                scroll->setObjectName(QStringLiteral("toolbar-ai-summary-scroll"));
                scroll->setWidgetResizable(true);
                scroll->setFrameShape(QFrame::NoFrame);
                // The dialog's surface shows through.
                scroll->viewport()->setAutoFillBackground(false);
                auto *text = new PlainLabel(summary, scroll);
                text->setObjectName(QStringLiteral("toolbar-ai-summary"));
                text->setWordWrap(true);
                text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
                text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                scroll->setWidget(text);
                // Set after setWidget, which turns it on.
                text->setAutoFillBackground(false);
                // Tall enough for the text plus 8 pixels, up to 320: a text of 150 asks for 158,
                // while one of 900 asks for 320 and scrolls.
                scroll->setMinimumHeight(qMin(320, text->sizeHint().height() + 8));
                dialog->setContent(scroll);
                dialog->setPreferredWidth(400);
                return dialog;
            },
            true);
        auto answering = run->root->push(confirmation);
        // Recorded before the wait begins, so that a cancellation can close the dialog while it is
        // still unanswered.
        record_(run->root, confirmation);
        auto confirming = guarded<std::optional<bool>>(run, std::move(answering));
        const std::optional<bool> confirmed = co_await std::move(confirming);
        if (!*alive)
            co_return;
        // The dialog has been answered and closed itself, so it no longer belongs among the routes
        // to remove.
        forget_(confirmation);
        // An empty optional also differs from true, so only an explicit confirmation goes on.
        if (confirmed != true || !current())
            co_return;

        // From here the user can no longer cancel. A change of identity still fires the run, and
        // the loop below then stops before its next proposal.
        run->status.setValue(run->strings.t(QStringLiteral("ui.toolbar.ai.orchestrator.updating_events")));
        run->cancellable.setValue(false);
        showProgress();

        // Only what changed counts; a change already in place is marked applied
        // without counting, one that found nothing to change is neither.
        int changed = 0;
        // Also set by a change that was already in place, so the calendar can move to an event
        // even when the count is 0.
        std::optional<CalendarEvent> firstApplied;
        QStringList notFound;
        std::exception_ptr applyFailure;
        // A failing proposal doesn't stop those after it; the last failure is kept for the message
        // at the end. With one changed, one already in place and one not found, `changed` is 1 and
        // `notFound` has one entry.
        for (size_t i = 0; i < reply.proposals.size() && current(); ++i) {
            const AiCalendarProposal &proposal = reply.proposals[i];
            try {
                // Awaited without guarded(), so a cancellation doesn't abandon a change whose
                // outcome is still pending.
                auto applying = proposal.apply(*run->events, applyScope(proposal));
                const AiCalendarProposal::Outcome outcome = co_await std::move(applying);
                if (!*alive)
                    co_return;
                if (outcome == AiCalendarProposal::Outcome::notFound) {
                    notFound.append(run->strings.t(QStringLiteral("ui.toolbar.ai.orchestrator.event_not_found"),
                                                   {{QStringLiteral("title"), proposal.event().title()}}));
                    continue;
                }
                Json &messages = conversation->messages();
                // The stored conversation may have changed during the waits, so index and shape
                // are checked at each level; if something doesn't fit, the mark is left out.
                if (replyIndex < messages.size()) {
                    Json &stored = messages[replyIndex];
                    if (Json *proposals = stored.is_object() && stored.contains("proposals") ? &stored["proposals"]
                                                                                              : nullptr;
                        proposals && proposals->is_array() && i < proposals->size() && (*proposals)[i].is_object())
                        (*proposals)[i]["applied"] = true;
                }
                if (outcome == AiCalendarProposal::Outcome::changed)
                    ++changed;
                if (!firstApplied)
                    firstApplied = proposal.event();
                run->store->changed();
                // Saved after each proposal, so that marks already made survive a later failure.
                // If saving fails, the event change stays and the failure is reported at the end.
                auto flushingApplied = run->store->flush();
                if (!co_await std::move(flushingApplied))
                    applyFailure = std::make_exception_ptr(StateError(saveFailed));
            } catch (...) {
                applyFailure = std::current_exception();
            }
            if (!*alive)
                co_return;
        }

        if (!current())
            co_return;
        closeRoutes_();
        if (firstApplied) {
            // Goes to the first applied event in the order of the proposals, on its day in the
            // zone of this run.
            if (run->onNavigateToDate)
                run->onNavigateToDate(startDay(*firstApplied, zone));
            const QString message = run->strings.t(QStringLiteral("ui.toolbar.ai.orchestrator.completed_event_changes"),
                                                   {{QStringLiteral("value"), changed}});
            if (ui::isMounted(run->context)) {
                showAppMessage(run->context, message);
                const bool speak = run->repository->workspace().settings().japan().value<bool>(
                    QStringLiteral("enableCalendarMutationSpeech"));
                if (speak) {
                    const std::shared_ptr<AiChatSpeechService> speech = speech_;
                    // The values are passed as parameters because a coroutine copies those into
                    // its frame, while captures would vanish with the temporary lambda. Nothing
                    // here refers to the orchestrator, so speech may outlast it.
                    runDetached([](std::shared_ptr<AiChatSpeechService> speaker, QString text,
                                   QString language) -> Task<> {
                        try {
                            auto speaking = speaker->speak(text, language);
                            // A speech failure is dropped: the same text is already on screen as a
                            // message.
                            co_await std::move(speaking);
                        } catch (...) {
                        }
                    }(speech, message, run->strings.localeTag()));
                }
            }
        }
        if (ui::isMounted(run->context))
            for (const QString &message : notFound)
                showAppMessage(run->context, message);
        // Shown in addition to the completion message, since some changes may have succeeded
        // before or after the failure.
        if (applyFailure && ui::isMounted(run->context))
            showAppMessage(run->context, failureMessage(run->strings, applyFailure, failure_keys::unknown));
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancellation ends without a message, and so does a failure after the run was fired or its
    // widget went away.
    if (failure && !isCancellation(failure) && *alive && !disposed_ && !run->fired && ui::isMounted(run->context)) {
        bool sameIdentity = false;
        try {
            sameIdentity = run->events->identity() == run->identity;
        } catch (const MirvoError &) {
        }
        // A failure that belongs to another identity's data is not shown to the current one.
        if (sameIdentity)
            showAppMessage(run->context, failureMessage(run->strings, failure, failure_keys::unknown));
    }
}

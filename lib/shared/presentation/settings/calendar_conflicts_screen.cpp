/*
 * Shows the engine's unresolved sync conflicts as a column of cards and sends the user's decisions
 * back to it. The engine's listener, a choice and a finished action each mark the page for
 * rebuild; rebuild() then takes a fresh copy of the conflicts and starts a placing round. Cards
 * that fill the view are placed at once, the rest in short timer turns, and a card whose signature
 * is unchanged is reused. Choices are stored per record stamp, outside the cards, so they outlive
 * a rebuilt card. Resolutions pass through a confirmation and then run(), which holds the busy
 * state and the error text.
 */
#include "shared/presentation/settings/calendar_conflicts_screen.h"

#include "shared/app/app_scope.h"
#include "shared/app/navigator.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/busy_indicator.h"
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/card.h"
#include "shared/presentation/common/kit/choice_chip.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/page_header.h"
#include "shared/presentation/settings/calendar_conflict_text.h"
#include "shared/presentation/settings/settings_routes.h"
#include "shared/services/calendar_sync/account_calendar_sync_engine.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/json.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// These two words serve in the chips' object names; the choice itself travels as the enum.
const QString kLocal = QStringLiteral("local");
const QString kServer = QStringLiteral("server");

QString recordId(const Json &record) { return json::optString(record, "id").value_or(QString()); }

// A missing or non-numeric revision counts as 1, so a target can be made for such a record too.
qint64 recordRevision(const Json &record)
{
    const Json *revision = json::find(record, "revision");
    return revision && revision->is_number() ? revision->get<qint64>() : 1;
}

// The distinct field names of the conflict, in their first order.
QStringList conflictFields(const Json &record)
{
    QStringList names;
    const Json *conflict = json::find(record, "conflict");
    const Json *fields = conflict && conflict->is_object() ? json::find(*conflict, "fields") : nullptr;
    // Entries that are not strings are skipped and repeats dropped: ["title", 3, "start", "title"]
    // gives title, start. Without a conflict object or a fields array the list stays empty.
    if (fields && fields->is_array())
        for (const Json &name : *fields)
            if (name.is_string() && !names.contains(json::fromStd(name.get<std::string>())))
                names << json::fromStd(name.get<std::string>());
    return names;
}

PlainLabel *textLine(const QString &text, ui::TextTheme::Style style, QWidget *parent, bool selectable = false)
{
    auto *label = selectable ? new SelectableLabel(text, parent) : new PlainLabel(text, parent);
    label->setTextStyle(style);
    // Wrapping makes a line's height depend on its width, which is why placeCards() asks cards for
    // heightForWidth().
    label->setWordWrap(true);
    return label;
}

} // namespace

// Freezes what identifies the record at the time its card is built, so a later click acts on the
// revision and version that were on display. The values are matched by position: id, stamp,
// revision, version. Swapping two of the same type would still compile.
CalendarConflictsScreen::ResolutionTarget CalendarConflictsScreen::ResolutionTarget::of(const Json &record)
{
    return {recordId(record), CalendarConflictText::stamp(record), recordRevision(record),
            CalendarConflictText::version(record)};
}

// Builds the fixed frame of the page; texts, states and cards are filled in by rebuild(). account_
// is null when the engine is of another kind: the conflicts are still listed, but account() throws
// once a resolution is tried.
CalendarConflictsScreen::CalendarConflictsScreen(CalendarSyncEngine &engine, QWidget *parent)
    : View(parent), engine_(engine), account_(dynamic_cast<AccountCalendarSyncEngine *>(&engine))
{
    setObjectName(QStringLiteral("sync-conflicts"));
    setAutoFillBackground(true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    header_ = new PageHeader(this);
    refresh_ = new IconButton(Glyph::sync, QString(), header_);
    refresh_->setObjectName(QStringLiteral("conflicts-refresh"));
    header_->addAction(refresh_);
    outer->addWidget(header_);
    connect(refresh_, &QAbstractButton::clicked, this, [this] {
        // False because the action is itself a synchronize; a follow-up would run a second one.
        runDetached(run([this] { return engine_.synchronize(); }, false));
    });

    auto *scroll = scroll_ = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("sync-conflicts-list"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget;
    body->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(12);
    progress_ = new LinearBusyIndicator(body);
    errorLabel_ = textLine({}, ui::TextTheme::bodyMedium, body, true);
    errorLabel_->setObjectName(QStringLiteral("conflict-resolution-error"));
    empty_ = textLine({}, ui::TextTheme::bodyLarge, body);
    empty_->setObjectName(QStringLiteral("conflicts-empty"));
    // Where cards below the first frame wait, hidden, until all of them are made.
    holder_ = new QWidget(body);
    // The holder is not added to the column, so the cards waiting in it take no room on the page.
    holder_->hide();
    cardsColumn_ = new QVBoxLayout;
    cardsColumn_->setContentsMargins(0, 0, 0, 0);
    cardsColumn_->setSpacing(12);
    column->addWidget(progress_);
    column->addWidget(errorLabel_);
    column->addWidget(empty_);
    column->addLayout(cardsColumn_);
    column->addStretch(1);
    scroll->setWidget(body);
    // Set again because QScrollArea::setWidget() turns the widget's background filling on.
    body->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    // Comes after the widgets are made, since rebuild() writes into them.
    listener_ = engine_.listen([this] { markNeedsRebuild(); });
    rebuild();
}

// The callback captures this, so its handle is dropped first, before the other members and the
// child widgets are destroyed.
CalendarConflictsScreen::~CalendarConflictsScreen() { listener_.reset(); }

// Leaving is held back only while a signed-in user has conflicts: with two conflicts and a user id
// it is refused, and without a user id it is allowed whatever the count. Static, so that the
// route's guard needs no living screen.
bool CalendarConflictsScreen::canLeave(const CalendarSyncEngine &engine)
{
    return engine.conflictCount() == 0 || !engine.userId();
}

ui::Route *CalendarConflictsScreen::route(CalendarSyncEngine &engine)
{
    // Both lambdas hold the engine by reference, so it must outlive the route. The guard asks
    // afresh at each attempt to leave.
    ui::Route *route = ui::pageRoute(settings_routes::syncConflicts, [&engine](QWidget *parent) -> QWidget * {
        return new CalendarConflictsScreen(engine, parent);
    });
    route->setPopGuard([&engine] { return canLeave(engine); });
    return route;
}

// Called from within the actions given to run(), so the failure thrown here is caught there and
// ends up as the page's error text.
AccountCalendarSyncEngine &CalendarConflictsScreen::account() const
{
    if (!account_)
        throw CalendarSyncFailure(QStringLiteral("Email sign-in is required."), false,
                                  CalendarSyncFailure::emailSignInRequired);
    return *account_;
}

// busy_ covers actions started on this page, syncing() also a sync begun elsewhere. With an engine
// that is not an account engine, only busy_ counts.
bool CalendarConflictsScreen::disabled() const { return busy_ || (account_ && account_->syncing()); }

void CalendarConflictsScreen::rebuild()
{
    const AppStrings strings = MirvoContext::strings(this);
    const bool use24Hour = MirvoContext::repo(this).workspace().settings().use24Hour();
    QList<std::pair<QString, QString>> calendars;
    QString calendarSignature;
    for (const CalendarAccountCalendar &calendar : engine_.calendars()) {
        calendars.append({calendar.id, calendar.name});
        // The names go into each card's signature, as cards may show them: a calendar c1 renamed
        // from Work to Home changes "c1=Work" to "c1=Home", and the cards are made anew.
        calendarSignature += calendar.id + u'=' + calendar.name + u'\n';
    }
    const CalendarConflictText text(strings, use24Hour, calendars);
    const bool off = disabled();
    Json conflicts = engine_.conflicts();

    header_->setTitle(strings.t(QStringLiteral("settings.data.sync.conflicts")));
    refresh_->setToolTip(strings.t(QStringLiteral("settings.data.sync.conflicts")));
    refresh_->setEnabled(!off);
    progress_->setVisible(off);
    errorLabel_->setVisible(error_.has_value());
    errorLabel_->setText(error_.value_or(QString()));
    ui::setTextColor(errorLabel_, ui::roleColor(ui::Theme::read(this).scheme().error));
    empty_->setVisible(conflicts.empty());
    empty_->setText(strings.t(QStringLiteral("settings.data.sync.conflicts.empty")));

    // Cards whose record, choices and state are unchanged are kept as they are.
    const QString common = strings.locale().name() + (use24Hour ? u'H' : u'h') + (off ? u'1' : u'0') +
                           strings.t(QStringLiteral("common.save")) + u'\n' + calendarSignature;
    // Deleting a layout item leaves its widget alive, so the cards remain children of the page and
    // can be placed again below.
    while (QLayoutItem *item = cardsColumn_->takeAt(0))
        delete item;
    // A rebuild may interrupt a round halfway. Cards are therefore gathered from three places:
    // those not yet reached, those made ready but perhaps not joined, and those in the column.
    // Leaving one out would strand its cards, neither reused nor deleted.
    QHash<QString, CardEntry> earlier = std::move(placing_.earlier);
    for (const auto &[stamp, entry] : placing_.ready)
        earlier.insert(stamp, entry);
    for (auto it = cards_.cbegin(); it != cards_.cend(); ++it)
        earlier.insert(it.key(), it.value());
    cards_.clear();
    // Makes a timer still queued for the previous round do nothing: one that carries 4 finds 5
    // here and stops.
    ++placingRound_;
    // The conflicts are moved away here, so anything that reads them, like the empty() test above,
    // has to come earlier. The records and the text are kept for the later turns of this round.
    placing_ = {std::make_shared<const Json>(std::move(conflicts)),
                0,
                std::make_shared<const CalendarConflictText>(text),
                common,
                off,
                std::move(earlier)};
    // What the first frame shows: down to the view's bottom.
    if (placeCards(viewSize().height() + scroll_->verticalScrollBar()->value(), -1))
        placeLater();
}

QSize CalendarConflictsScreen::viewSize() const
{
    // The window's before the page is laid out: a page fills its window or less.
    return scroll_->isVisible() ? scroll_->viewport()->size() : window()->size();
}

// Places cards from placing_.next onward and returns true while work is left. A negative budget
// marks the first pass, which adds cards straight to the column until `height` is covered.
// Otherwise cards are made in the hidden holder for about `budgetMs` a turn, and join the column
// once the last record has been handled.
bool CalendarConflictsScreen::placeCards(int height, qint64 budgetMs)
{
    // A finished round leaves placing_ empty, so there is nothing to continue.
    if (!placing_.records)
        return false;
    QElapsedTimer spent;
    spent.start();
    const bool first = budgetMs < 0;
    // cardsColumn_ is nested, so the margins are those of the body's own layout. With 16 on each
    // side, a view 400 wide gives cards of 368.
    const QMargins margins = cardsColumn_->parentWidget()->layout()->contentsMargins();
    const int width = viewSize().width() - margins.left() - margins.right();
    int covered = 0;
    bool placedOne = false;
    for (; placing_.next < placing_.records->size(); ++placing_.next) {
        const Json &record = (*placing_.records)[placing_.next];
        const QString stamp = CalendarConflictText::stamp(record);
        // The stamp holds id, revision and version, so a record that moves to a new revision
        // starts without the choices made for the old one.
        CalendarConflictChoices &chosen = choices_[stamp];
        // With the replace handler, invalid UTF-8 in a record is substituted; the default handler
        // would throw and break off the rebuild.
        QString signature = placing_.common
            + json::fromStd(record.dump(-1, ' ', false, Json::error_handler_t::replace));
        // Choices are part of the signature, so picking a chip makes that card anew while the
        // others are kept.
        for (const auto &[name, choice] : chosen.entries())
            signature += u'\n' + name + u'=' + calendarConflictChoiceText(choice);
        // Taken out, not looked up: what is left in `earlier` at the end is exactly what no record
        // claimed.
        CardEntry entry = placing_.earlier.take(stamp);
        const bool unchanged = entry.card && entry.signature == signature;
        // Stops only before a card that must be built, and never before one has been placed, so
        // each turn moves forward even when over budget. For a view of 600 and cards of 250 with
        // 12 between, covered runs 262, 524, 786: the fourth card waits for a later turn.
        if (!unchanged && placedOne && (first ? covered >= height : spent.elapsed() >= budgetMs)) {
            // Put back, since this record comes up again next turn and its old card must then be
            // found, to be replaced.
            if (entry.card)
                placing_.earlier.insert(stamp, entry);
            return true;
        }
        if (!unchanged) {
            // The old card may be null for a new record; deleting null does nothing.
            delete entry.card.data();
            entry = {buildCard(record, *placing_.text, placing_.off), signature};
        }
        placedOne = true;
        if (!first) {
            // Made ready out of the layout: the page lays out again only once, when all are.
            if (!unchanged) {
                // The holder becomes the owner, so a card still waiting is destroyed along with
                // the page.
                entry.card->setParent(holder_);
                entry.card->ensurePolished();
                entry.card->resize(width, entry.card->heightForWidth(width));
                // Laid out here, so that showing it later does not measure its lines again.
                entry.card->layout()->activate();
            }
            // Reused cards queue here as well, so that the column keeps the order of the records.
            placing_.ready.push_back({stamp, entry});
            continue;
        }
        cardsColumn_->addWidget(entry.card);
        // Sized before it shows, so that it lays out once, at its width; the
        // last one needs no height to decide on, and the layout measures it.
        if (unchanged && entry.card->width() == width) {
            // A card already at the right width keeps its height, which saves measuring it again.
            covered += entry.card->height() + cardsColumn_->spacing();
        } else if (placing_.next + 1 < placing_.records->size()) {
            const int cardHeight = entry.card->heightForWidth(width);
            entry.card->resize(width, cardHeight);
            covered += cardHeight + cardsColumn_->spacing();
        }
        entry.card->show();
        cards_.insert(stamp, entry);
    }
    // Joined in order, a turn's share at a time.
    while (placing_.joined < placing_.ready.size()) {
        // The first pass does not get this far with work to do, as `ready` is still empty then. In
        // later turns, a turn that has spent its budget on making cards leaves the joining to the
        // next.
        if (placedOne && spent.elapsed() >= budgetMs)
            return true;
        const auto &[stamp, entry] = placing_.ready[placing_.joined++];
        cardsColumn_->addWidget(entry.card);
        entry.card->show();
        cards_.insert(stamp, entry);
        placedOne = true;
    }
    // These cards belong to records that are no longer in conflict. They can go only now, when the
    // last record has had its chance to claim one.
    for (const CardEntry &gone : std::as_const(placing_.earlier))
        delete gone.card.data();
    placing_ = {};
    return false;
}

void CalendarConflictsScreen::placeLater()
{
    // Cards left from the last rebuild wait hidden, out of the layout, until their turn.
    for (const CardEntry &waiting : std::as_const(placing_.earlier))
        waiting.card->hide();
    // A zero timer lets the event loop paint and take input between turns. With this as its
    // context, it does not fire after the page is destroyed.
    QTimer::singleShot(0, this, [this, round = placingRound_] {
        // A turn's share, so that the frames in between stay smooth.
        constexpr qint64 kTurnMs = 8;
        // The height is 0 because passes with a budget do not look at it.
        if (round == placingRound_ && placeCards(0, kTurnMs))
            placeLater();
    });
}

// Returns a card without a parent; placeCards() gives it one. What the card shows depends on the
// record, the text, the stored choices and `off`, so a new input must also enter the signature, or
// a stale card would be reused.
QWidget *CalendarConflictsScreen::buildCard(const Json &record, const CalendarConflictText &text, bool off)
{
    const AppStrings strings = MirvoContext::strings(this);
    const QString id = recordId(record);
    const QString stamp = CalendarConflictText::stamp(record);
    const QStringList fields = conflictFields(record);
    const bool fieldConflict = CalendarConflictFields::isFieldConflict(record);
    const CalendarConflictChoices chosen = choices_.value(stamp);

    auto *card = new Card;
    card->setObjectName(QStringLiteral("conflict-card-") + id);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(6);
    column->addWidget(textLine(CalendarConflictText::heading(record), ui::TextTheme::titleMedium, card));
    column->addWidget(textLine(strings.t(fieldConflict
                                             ? QStringLiteral("ui.calendar.conflicts.resolve_each_conflicting_field")
                                             : QStringLiteral("ui.calendar.conflicts.operation_conflict")),
                               ui::TextTheme::labelSmall, card));
    if (!fieldConflict)
        column->addWidget(textLine(
            strings.t(QStringLiteral("ui.calendar.conflicts.this_conflict_involves_deletion_a_move_or_a_recurrence")),
            ui::TextTheme::bodySmall, card));

    const QString localLabel = strings.t(QStringLiteral("ui.calendar.conflicts.local"));
    const QString cloudLabel = strings.t(QStringLiteral("settings.data.sync.conflicts.cloud"));
    const CalendarConflictFields::Sides sides = CalendarConflictFields::sides(record);
    for (const QString &name : fields) {
        column->addSpacing(6);
        column->addWidget(textLine(text.fieldLabel(name), ui::TextTheme::labelLarge, card));
        column->addWidget(
            textLine(localLabel + QStringLiteral(": ") + text.value(record, sides, name, CalendarConflictChoice::local),
                     ui::TextTheme::bodyMedium, card, true));
        column->addWidget(textLine(cloudLabel + QStringLiteral(": ")
                                       + text.value(record, sides, name, CalendarConflictChoice::server),
                                   ui::TextTheme::bodyMedium, card, true));
        // For a conflict of whole operations, both values are shown for reading, but there is
        // nothing to choose field by field.
        if (!fieldConflict)
            continue;
        auto *chips = new QHBoxLayout;
        chips->setSpacing(8);
        for (const auto &[choiceName, choice, label] :
             {std::tuple{kLocal, CalendarConflictChoice::local, localLabel},
              std::tuple{kServer, CalendarConflictChoice::server, cloudLabel}}) {
            auto *chip = new ChoiceChip(label, card);
            chip->setObjectName(QStringLiteral("conflict-") + choiceName + u'-' + id + u'-' + name);
            // The mark follows the stored choice, not the click: a click goes to choose(), and the
            // rebuilt card shows the result.
            chip->setChecked(chosen.find(name) == choice);
            chip->setEnabled(!off);
            connect(chip, &QAbstractButton::clicked, this,
                    [this, stamp, name, choice] { choose(stamp, {name}, choice); });
            chips->addWidget(chip);
        }
        chips->addStretch(1);
        column->addLayout(chips);
    }

    column->addSpacing(8);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    if (fieldConflict) {
        auto *allLocal = new TextButton(strings.t(QStringLiteral("ui.calendar.conflicts.select_all_local")), card);
        allLocal->setObjectName(QStringLiteral("conflict-all-local-") + id);
        auto *allCloud = new TextButton(strings.t(QStringLiteral("ui.calendar.conflicts.select_all_cloud")), card);
        allCloud->setObjectName(QStringLiteral("conflict-all-server-") + id);
        auto *save = new FilledButton(strings.t(QStringLiteral("common.save")), card);
        save->setObjectName(QStringLiteral("save-conflict-fields-") + id);
        // Saving needs a choice for each listed field: with title and start in conflict and only
        // title chosen, the button stays off.
        bool complete = true;
        for (const QString &name : fields)
            complete = complete && chosen.contains(name);
        allLocal->setEnabled(!off);
        allCloud->setEnabled(!off);
        save->setEnabled(!off && complete);
        connect(allLocal, &QAbstractButton::clicked, this,
                [this, stamp, fields] { choose(stamp, fields, CalendarConflictChoice::local); });
        connect(allCloud, &QAbstractButton::clicked, this,
                [this, stamp, fields] { choose(stamp, fields, CalendarConflictChoice::server); });
        connect(save, &QAbstractButton::clicked, this,
                [this, target = ResolutionTarget::of(record)] { runDetached(resolveFields(target)); });
        // The choices on one line, the save under them: both fit a narrow window.
        auto *choices = new QHBoxLayout;
        choices->setSpacing(8);
        choices->addWidget(allLocal);
        choices->addWidget(allCloud);
        choices->addStretch(1);
        column->addLayout(choices);
        actions->addStretch(1);
        actions->addWidget(save);
    } else {
        auto *keep = new OutlinedButton(strings.t(QStringLiteral("ui.calendar.conflicts.keep_local_operation")), card);
        keep->setObjectName(QStringLiteral("conflict-operation-local-") + id);
        auto *cloud = new FilledButton(strings.t(QStringLiteral("ui.calendar.conflicts.use_cloud_state")), card);
        cloud->setObjectName(QStringLiteral("conflict-operation-server-") + id);
        keep->setEnabled(!off);
        cloud->setEnabled(!off);
        const ResolutionTarget target = ResolutionTarget::of(record);
        connect(keep, &QAbstractButton::clicked, this, [this, target] { runDetached(resolve(target, true)); });
        connect(cloud, &QAbstractButton::clicked, this, [this, target] { runDetached(resolve(target, false)); });
        actions->addStretch(1);
        actions->addWidget(keep);
        actions->addWidget(cloud);
    }
    column->addLayout(actions);
    return card;
}

// Records one choice for the given names: a chip passes a single name, the select-all buttons the
// whole list. Nothing is sent to the engine until the save is confirmed.
void CalendarConflictsScreen::choose(const QString &stamp, const QStringList &names, CalendarConflictChoice choice)
{
    if (disabled())
        return;
    CalendarConflictChoices &chosen = choices_[stamp];
    for (const QString &name : names)
        chosen.set(name, choice);
    markNeedsRebuild();
}

// Runs an action with the page marked busy, then stores its failure, if there is one, as the error
// text. The action is taken by value so that it and its captures live in the coroutine's frame
// across the awaits.
Task<> CalendarConflictsScreen::run(std::function<Task<>()> action, bool followUp)
{
    busy_ = true;
    error_.reset();
    markNeedsRebuild();
    ui::ViewGuard guard(this);
    // Held in a local until the guard has been checked, because error_ is a member and the page
    // may be gone when the action ends.
    std::optional<QString> failure;
    try {
        auto acting = action();
        co_await std::move(acting);
        // Reached only when the action did not throw, so a failed resolution is not followed by a
        // sync.
        if (followUp && guard) {
            auto syncing = engine_.synchronize();
            co_await std::move(syncing);
        }
    } catch (const std::exception &error) {
        failure = describeError(error);
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    // The page may have been closed during an await; from here on members are written, so a dead
    // page must end it.
    if (!guard)
        co_return;
    // On success `failure` is empty, so no error is shown. busy_ is cleared on both outcomes, as
    // neither catch rethrows; otherwise the buttons would stay off.
    error_ = failure;
    busy_ = false;
    markNeedsRebuild();
}

// Settles a whole operation one way: the pending local one is kept, or the cloud state is used. A
// declined question changes nothing.
Task<> CalendarConflictsScreen::resolve(ResolutionTarget target, bool keepLocal)
{
    if (disabled())
        co_return;
    const AppStrings strings = MirvoContext::strings(this);
    ui::ViewGuard guard(this);
    auto asking = confirmAction(
        this, strings.t(QStringLiteral("ui.calendar.conflicts.confirm_operation_resolution")),
        strings.t(keepLocal ? QStringLiteral("ui.calendar.conflicts.keep_the_pending_local_operation")
                            : QStringLiteral("ui.calendar.conflicts.discard_the_pending_local_operation_and_use_the_cloud")));
    const bool confirmed = co_await std::move(asking);
    // The page can be closed while the question is open, so the guard is tested before this is
    // used again.
    if (!confirmed || !guard)
        co_return;
    // account() is called when run() invokes the action, inside its try block; called out here,
    // its exception would bypass the error text.
    std::function<Task<>()> action = [this, target, keepLocal]() -> Task<> {
        return account().resolveConflict(target.id, target.revision, keepLocal);
    };
    auto running = run(std::move(action));
    co_await std::move(running);
}

Task<> CalendarConflictsScreen::resolveFields(ResolutionTarget target)
{
    if (disabled())
        co_return;
    // Copied before the question is asked, so what is sent is what stood chosen when the save was
    // pressed, even if the page is rebuilt meanwhile.
    const CalendarConflictChoices chosen = choices_.value(target.stamp);
    const AppStrings strings = MirvoContext::strings(this);
    ui::ViewGuard guard(this);
    auto asking = confirmAction(
        this, strings.t(QStringLiteral("ui.calendar.conflicts.save_conflict_choices")),
        strings.t(QStringLiteral(
            "ui.calendar.conflicts.apply_each_selected_conflicting_field_and_preserve_all_nonconflicting")));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !guard)
        co_return;
    std::function<Task<>()> action = [this, target, chosen]() -> Task<> {
        // Both revision and version come from the card's target, not from the engine's present
        // state, so the engine is told which state of the record the choices were made for.
        return account().resolveConflictFields(target.id, chosen, target.revision, target.version);
    };
    auto running = run(std::move(action));
    co_await std::move(running);
}

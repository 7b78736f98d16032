#pragma once

#include "shared/app/view.h"
#include "shared/services/calendar_sync/calendar_conflict_fields.h"
#include "shared/utils/async.h"
#include "shared/utils/json_fwd.h"
#include "shared/utils/observable.h"

#include <QHash>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class AccountCalendarSyncEngine;
class CalendarSyncEngine;
class IconButton;
class LinearBusyIndicator;
class PageHeader;
class PlainLabel;
class QVBoxLayout;
namespace ui {
class Route;
}

// The page on which the signed-in user ends the sync conflicts of the account's
// calendar data: one card per conflicted record, the local and the cloud value
// of each conflicting field, and either a choice per field or the whole
// record's side. Every resolution is followed by a sync round.
class CalendarConflictsScreen : public ui::View {
    Q_OBJECT

public:
    explicit CalendarConflictsScreen(CalendarSyncEngine &engine, QWidget *parent = nullptr);
    ~CalendarConflictsScreen() override;

    // The page route "/sync-conflicts"; back is refused while conflicts remain
    // for a signed-in user.
    static ui::Route *route(CalendarSyncEngine &engine);
    static bool canLeave(const CalendarSyncEngine &engine);

    bool busy() const { return busy_; }
    const std::optional<QString> &errorText() const { return error_; }

protected:
    void rebuild() override;

private:
    struct CardEntry {
        QPointer<QWidget> card;
        QString signature;
    };

    // The records of the last rebuild whose cards are not placed yet: the
    // first frame gets the cards it shows, later turns the others, in order.
    struct Placing {
        std::shared_ptr<const Json> records;
        std::size_t next = 0;
        std::shared_ptr<const class CalendarConflictText> text;
        QString common;
        bool off = false;
        // The cards of the rebuild before, for records that did not change.
        QHash<QString, CardEntry> earlier;
        // The cards made after the first frame, in order, for the layout to take together.
        std::vector<std::pair<QString, CardEntry>> ready;
        std::size_t joined = 0;
    };

    // Places cards in order until `height` is covered (or `budgetMs` spent,
    // one card at least); answers whether any are left.
    bool placeCards(int height, qint64 budgetMs);
    void placeLater();
    QSize viewSize() const;
    QWidget *buildCard(const Json &record, const class CalendarConflictText &text, bool disabled);
    void choose(const QString &stamp, const QStringList &names, CalendarConflictChoice choice);
    bool disabled() const;
    // The engine's resolutions; an engine without an account refuses them.
    AccountCalendarSyncEngine &account() const;
    // Runs the action, then (with `followUp`) a sync round; shows the failure of either.
    Task<> run(std::function<Task<>()> action, bool followUp = true);
    // What a resolution names of the record its card shows.
    struct ResolutionTarget {
        QString id;
        QString stamp;
        qint64 revision = 1;
        qint64 version = 0;
        static ResolutionTarget of(const Json &record);
    };
    Task<> resolve(ResolutionTarget target, bool keepLocal);
    Task<> resolveFields(ResolutionTarget target);

    CalendarSyncEngine &engine_;
    AccountCalendarSyncEngine *account_;
    bool busy_ = false;
    std::optional<QString> error_;
    QHash<QString, CalendarConflictChoices> choices_;
    QHash<QString, CardEntry> cards_;
    Placing placing_;
    quint64 placingRound_ = 0;
    class QScrollArea *scroll_ = nullptr;
    QWidget *holder_ = nullptr;
    Subscription listener_;
    PageHeader *header_ = nullptr;
    IconButton *refresh_ = nullptr;
    LinearBusyIndicator *progress_ = nullptr;
    PlainLabel *errorLabel_ = nullptr;
    PlainLabel *empty_ = nullptr;
    QVBoxLayout *cardsColumn_ = nullptr;
};

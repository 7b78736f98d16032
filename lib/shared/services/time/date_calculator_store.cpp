/*
 * Keeps the calculator's state in memory and in one JSON document. The methods that change it hand
 * a function from old state to new state to mutate, which waits for its turn, makes sure the
 * document is loaded, applies the function, writes the result and then adopts it and notifies.
 * Loading goes through parseState, which repairs some mismatches and rejects others. The
 * coroutines hold the shared Impl rather than the store, so work in progress can outlast the store
 * object.
 */
#include "shared/services/time/date_calculator_store.h"

#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/storage_service.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"
#include "shared/utils/shared_load.h"
#include "shared/utils/uuid.h"

#include <QSet>

namespace {

// While current has the draft id, draft holds the same calculation; parseState, update, select and
// startNew each keep the two equal.
struct CalculatorState {
    DateCalculation current;
    DateCalculation draft;
    QList<DateCalculation> history;
};

[[noreturn]] void invalidDocument() { throw FormatError(QStringLiteral("Invalid date calculator document")); }

DateCalculation withId(const DateCalculation &calculation, const QString &id)
{
    return calculation.copyWith([&](DateCalculation::Fields &f) { f.id = id; });
}

const Json &requireCalculationObject(const Json &root, std::string_view key)
{
    const Json *value = json::find(root, key);
    if (!value || !value->is_object())
        invalidDocument();
    return *value;
}

// Turns stored text into a state that keeps the store's rules, or throws. Ids are checked over the
// whole stored history before it is shortened, so a duplicate among entries that would be dropped
// still rejects the document.
CalculatorState parseState(const QString &text)
{
    const Json root = json::parse(text);
    const Json *version = root.is_object() ? json::find(root, "version") : nullptr;
    const Json *history = root.is_object() ? json::find(root, "history") : nullptr;
    if (!version || !json::isInteger(*version) || json::asInt(*version) != 1 || !history || !history->is_array())
        invalidDocument();

    QList<DateCalculation> entries;
    QSet<QString> ids;
    for (const Json &entry : *history) {
        DateCalculation calculation = DateCalculation::fromJson(entry);
        if (calculation.id() == DateCalculation::draftId || ids.contains(calculation.id()))
            throw FormatError(QStringLiteral("Invalid calculation history"));
        ids.insert(calculation.id());
        entries.append(std::move(calculation));
    }
    // History runs oldest first, so the tail is kept: with 32 stored entries, mid(2) drops the two
    // oldest.
    if (entries.size() > DateCalculatorStore::maxHistory)
        entries = entries.mid(entries.size() - DateCalculatorStore::maxHistory);
    // The draft gets the draft id whatever id was stored, because isDraft and the history checks
    // go by id alone.
    const DateCalculation draft =
        withId(DateCalculation::fromJson(requireCalculationObject(root, "draft")), DateCalculation::draftId);
    DateCalculation current = DateCalculation::fromJson(requireCalculationObject(root, "current"));
    // A current entry whose history entry is gone opens as the draft.
    const bool known = std::any_of(entries.begin(), entries.end(),
                                   [&](const DateCalculation &e) { return e.id() == current.id(); });
    // This also covers an entry that was just cut off by the history limit above.
    if (current.id() != DateCalculation::draftId && !known)
        current = withId(current, DateCalculation::draftId);
    // With the draft on screen, current wins over the stored draft, so the two fields cannot start
    // out different.
    const bool onDraft = current.id() == DateCalculation::draftId;
    return CalculatorState{current, onDraft ? current : draft, entries};
}

QString encodeState(const CalculatorState &state)
{
    Json history = Json::array();
    for (const DateCalculation &entry : state.history)
        history.push_back(entry.toJson());
    Json root = Json::object();
    // parseState accepts no other number, so both places have to change together.
    root["version"] = 1;
    root["current"] = state.current.toJson();
    root["draft"] = state.draft.toJson();
    root["history"] = std::move(history);
    return json::dumpString(root);
}

bool isDraft(const DateCalculation &calculation) { return calculation.id() == DateCalculation::draftId; }

} // namespace

// Shared between the store and its running coroutines, each of which takes a shared_ptr by value
// so the state lives until the coroutine ends.
struct DateCalculatorStore::Impl {
    DateCalculatorStore *owner = nullptr;
    std::shared_ptr<StorageService> storage;
    CalculatorState state;
    SharedLoad load;
    SerialChain chain;
    bool disposed = false;

    explicit Impl(CalculatorState initial) : state(std::move(initial)) {}

    void notify()
    {
        if (owner && !disposed)
            owner->notifyListeners();
    }

    // The state is assigned after parseState returns, so a document it rejects leaves the earlier
    // state in place and sends no notification.
    static Task<> loadDocument(std::shared_ptr<Impl> d)
    {
        auto reading = d->storage->read();
        const std::optional<QString> text = co_await std::move(reading);
        if (!text) {
            // The first start: the document exists from now on.
            auto writing = d->storage->write(encodeState(d->state));
            co_await std::move(writing);
        } else {
            d->state = parseState(*text);
        }
        d->notify();
    }

    // Takes no turn in the chain: mutate calls this while holding one, and waiting here for a
    // second would never end.
    static Task<> initialize(std::shared_ptr<Impl> d)
    {
        auto loading = d->load.run([d] { return loadDocument(d); });
        co_await std::move(loading);
    }

    static Task<> mutate(std::shared_ptr<Impl> d, std::function<CalculatorState(const CalculatorState &)> change)
    {
        // Held until the coroutine returns or throws, so loading, changing and writing form one
        // step for the next change in line.
        auto turn = co_await d->chain.acquire();
        {
            auto loading = initialize(d);
            co_await std::move(loading);
        }
        // The change works on a const state and returns a new one; if it throws, as select does
        // for a missing id, nothing has been written yet.
        CalculatorState next = change(d->state);
        auto writing = d->storage->write(encodeState(next));
        co_await std::move(writing);
        // Adopted after the write has succeeded, so a storage failure leaves memory as it was.
        d->state = std::move(next);
        d->notify();
    }
};

DateCalculatorStore::DateCalculatorStore(const QString &zoneName, const ZonedDateTime &today,
                                         std::shared_ptr<StorageService> storage)
{
    const DateCalculation initial = DateCalculation::initial(today, zoneName);
    d_ = std::make_shared<Impl>(CalculatorState{initial, initial, {}});
    d_->owner = this;
    d_->storage = storage ? std::move(storage) : DevicePreferences::storage(storageKey);
}

DateCalculatorStore::~DateCalculatorStore()
{
    // A coroutine may still hold the Impl after this, so the back pointer is cleared for notify to
    // test.
    d_->owner = nullptr;
    d_->disposed = true;
}

// These references point into state that a load or change assigns over; copy the value if it is
// needed across a wait.
const DateCalculation &DateCalculatorStore::current() const { return d_->state.current; }
const DateCalculation &DateCalculatorStore::draft() const { return d_->state.draft; }
const QList<DateCalculation> &DateCalculatorStore::history() const { return d_->state.history; }

// With history A, B, C and a draft on screen that is the same calculation as B, the result is A,
// C, draft.
QList<DateCalculation> DateCalculatorStore::displayed() const
{
    const CalculatorState &s = d_->state;
    QList<DateCalculation> out;
    if (isDraft(s.current)) {
        for (const DateCalculation &entry : s.history)
            if (!entry.sameCalculation(s.current))
                out.append(entry);
        out.append(s.current);
    } else {
        out = s.history;
        out.append(s.draft);
    }
    return out;
}

Task<> DateCalculatorStore::initialize() { return Impl::initialize(d_); }

Task<> DateCalculatorStore::update(std::function<DateCalculation(const DateCalculation &)> change)
{
    return Impl::mutate(d_, [change = std::move(change)](const CalculatorState &s) {
        // The id is put back after the callback, so an edit cannot turn a draft into an entry or
        // detach an entry from its place in the history.
        const DateCalculation next = withId(change(s.current), s.current.id());
        CalculatorState out = s;
        // The calculation on screen is stored twice, as current and as the draft or a history
        // entry, and both copies have to follow the edit. For a draft the loop below finds
        // nothing, since no history entry carries the draft id.
        if (isDraft(s.current))
            out.draft = next;
        for (DateCalculation &entry : out.history)
            if (entry.id() == next.id())
                entry = next;
        out.current = next;
        return out;
    });
}

Task<> DateCalculatorStore::select(QString id)
{
    return Impl::mutate(d_, [id](const CalculatorState &s) {
        CalculatorState out = s;
        if (id == DateCalculation::draftId) {
            out.current = s.draft;
            return out;
        }
        const auto it = std::find_if(s.history.begin(), s.history.end(),
                                     [&](const DateCalculation &e) { return e.id() == id; });
        if (it == s.history.end())
            throw StateError(QStringLiteral("Calculation no longer exists"));
        out.current = *it;
        return out;
    });
}

Task<> DateCalculatorStore::remove(QString id)
{
    return Impl::mutate(d_, [id](const CalculatorState &s) {
        CalculatorState out = s;
        // An id that is not in the history removes nothing, yet mutate still writes the document
        // and notifies.
        out.history.removeIf([&](const DateCalculation &e) { return e.id() == id; });
        if (s.current.id() == id)
            out.current = s.draft;
        return out;
    });
}

Task<> DateCalculatorStore::startNew(ZonedDateTime today, QString zoneName)
{
    return Impl::mutate(d_, [today, zoneName](const CalculatorState &s) {
        QList<DateCalculation> history = s.history;
        if (isDraft(s.current)) {
            // Removing equal entries first moves a repeated calculation to the newest end under a
            // new id. If none is equal and 30 are stored, the append makes 31 and mid(1) drops the
            // oldest.
            history.removeIf([&](const DateCalculation &e) { return e.sameCalculation(s.draft); });
            history.append(withId(s.draft, uuid::newV4().toLower()));
            if (history.size() > maxHistory)
                history = history.mid(history.size() - maxHistory);
        }
        // With a history entry on screen the history is left alone, and the earlier draft is
        // replaced here without being saved.
        const DateCalculation fresh = DateCalculation::initial(today, zoneName, s.current.mode());
        return CalculatorState{fresh, fresh, history};
    });
}

void DateCalculatorStore::dispose() { d_->disposed = true; }

bool DateCalculatorStore::isDisposed() const { return d_->disposed; }

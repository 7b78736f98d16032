// The store's form of the document: the round trip through JSON, its encoded
// text, and the reuse of events an earlier store encoded.

#include "shared/services/storage/workspace_repository.h"

#include "shared/utils/errors.h"
#include "shared/utils/json.h"

#include <QCoro/QCoroFuture>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

namespace {

struct NormalizeOutcome {
    std::optional<WorkspaceRepository::Normalized> value;
    std::exception_ptr error;
};

} // namespace

struct WorkspaceRepository::EncodedEvents {
    // The records are kept with their bytes: an address identifies a record
    // only while the record lives.
    std::vector<std::pair<CalendarEvent, QByteArray>> entries;
    QHash<const void *, std::size_t> index;

    const QByteArray *find(const CalendarEvent &event) const
    {
        const auto it = index.constFind(event.recordIdentity());
        return it == index.constEnd() ? nullptr : &entries[*it].second;
    }
    void add(const CalendarEvent &event, const QByteArray &bytes)
    {
        index.insert(event.recordIdentity(), entries.size());
        entries.emplace_back(event, bytes);
    }
};

// The result is what `Workspace::fromJson(document.toJson())` reads and what its
// `toJson` encodes. The parts besides the events go through the document's
// reader as they are; each event goes through its own reader unless an earlier
// store showed that its record reads back unchanged, and the reader's checks
// across the events are repeated here. The text is put together from the
// encoded parts in the order the document writes them.
WorkspaceRepository::Normalized WorkspaceRepository::normalize(const Workspace &document,
                                                               std::shared_ptr<const EncodedEvents> known)
{
    const Workspace outline = Workspace::fromJson(document.copyWith({.events = std::vector<CalendarEvent>()}).toJson());

    const std::size_t count = document.events().size();
    auto encoded = std::make_shared<EncodedEvents>();
    encoded->entries.reserve(count);
    encoded->index.reserve(qsizetype(count));
    std::vector<CalendarEvent> events;
    events.reserve(count);
    std::vector<QByteArray> pieces;
    pieces.reserve(count);
    qsizetype eventBytes = 0;
    bool allReused = true;
    for (const CalendarEvent &event : document.events()) {
        if (const QByteArray *reused = known ? known->find(event) : nullptr) {
            events.push_back(event);
            pieces.push_back(*reused);
            encoded->add(event, *reused);
        } else {
            allReused = false;
            const Json written = event.toJson();
            CalendarEvent read = CalendarEvent::fromJson(written);
            const Json again = read.toJson();
            QByteArray bytes = json::dump(again);
            if (json::sameText(written, again))
                encoded->add(read, bytes);
            events.push_back(std::move(read));
            pieces.push_back(std::move(bytes));
        }
        eventBytes += pieces.back().size() + 1;
    }

    // The document reader's checks across events: unique ids, known calendars.
    const FormatError invalidReferences(QStringLiteral("Invalid calendar references"));
    QSet<QString> eventIds;
    eventIds.reserve(qsizetype(count));
    for (const CalendarEvent &e : events) {
        if (eventIds.contains(e.id()))
            throw invalidReferences;
        eventIds.insert(e.id());
    }
    QSet<QString> calendarIds;
    for (const MirvoCalendar &c : outline.calendars())
        calendarIds.insert(c.id());
    for (const CalendarEvent &e : events) {
        if (!calendarIds.contains(e.calendarId()))
            throw invalidReferences;
    }

    const Json outlineJson = outline.toJson();
    QByteArray utf8;
    // The rest of the document is small beside its events.
    utf8.reserve(eventBytes + 64 * 1024);
    utf8 += '{';
    bool placed = false;
    for (auto it = outlineJson.begin(); it != outlineJson.end(); ++it) {
        if (it != outlineJson.begin())
            utf8 += ',';
        QByteArray part = json::dump(Json(it.key()));
        part += ':';
        if (it.key() == "events") {
            utf8 += part;
            utf8 += '[';
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                if (i > 0)
                    utf8 += ',';
                utf8 += pieces[i];
            }
            utf8 += ']';
            placed = true;
        } else {
            utf8 += part;
            utf8 += json::dump(*it);
        }
    }
    if (!placed) {
        // Not a layout this assembly knows: encode the whole document instead.
        Workspace read = Workspace::fromJson(document.toJson());
        return Normalized{json::dump(read.toJson()), std::move(read), nullptr};
    }
    utf8 += '}';
    // Every record read back as it was: the document keeps the list it came with, and with it what views
    // keep for that list (a write of settings alone hands them the same events).
    if (allReused)
        return Normalized{std::move(utf8), outline.withEventListOf(document), std::move(encoded)};
    return Normalized{std::move(utf8), outline.copyWith({.events = std::move(events)}), std::move(encoded)};
}

Task<WorkspaceRepository::Normalized> WorkspaceRepository::normalizeForStore_(Workspace document)
{
    if (document.events().size() < backgroundThreshold)
        co_return normalize(document, encoded_);
    ++backgroundNormalizations_;
    // The document and the encoded events are immutable and their parts are
    // shared through atomic counts, so the worker reads them as they are; the
    // result is new and only its owner touches it.
    auto future = QtConcurrent::run([document = std::move(document), known = encoded_]() {
        NormalizeOutcome outcome;
        try {
            outcome.value.emplace(normalize(document, known));
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    NormalizeOutcome outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}

void WorkspaceRepository::retire(std::optional<Workspace> previous, std::shared_ptr<const EncodedEvents> encoded)
{
    // Freeing the records of a large document takes longer than a frame; when
    // this was the last reference, the worker does it.
    if (!previous || previous->events().size() < backgroundThreshold)
        return;
    struct Held {
        std::optional<Workspace> document;
        std::shared_ptr<const EncodedEvents> encoded;
    };
    auto holder = std::make_shared<Held>(Held{std::move(previous), std::move(encoded)});
    [[maybe_unused]] auto done = QtConcurrent::run([holder] {
        holder->document.reset();
        holder->encoded.reset();
    });
}

#include "shared/services/storage/workspace_document_reader.h"

#include "shared/utils/errors.h"
#include "shared/utils/json.h"

#include <QCoro/QCoroFuture>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

namespace {

ReadWorkspaceDocument readWhole(QByteArray utf8, bool defaultShowWeekNumbers)
{
    Json raw = json::parse(utf8);
    if (!raw.is_object())
        throw FormatError(QStringLiteral("Invalid JSON"));
    Workspace read = Workspace::fromJson(raw, defaultShowWeekNumbers);
    return ReadWorkspaceDocument{std::move(read), shared_json::share(raw["settings"]), std::move(utf8)};
}

// The text taken apart: the document without its events, each event's text.
struct SplitText {
    QByteArray utf8;
    std::optional<json::SplitMember> split;
};

// What a worker made of its slice of the events.
struct DecodedSlice {
    std::vector<CalendarEvent> events;
    // The first event of the slice that failed to decode.
    std::exception_ptr failure;
    // An event's text did not parse: the whole text is read again to fail as it fails.
    bool malformed = false;
};

// The events' elements stand inside the document's object and its array.
constexpr int kEventDepth = 2;

DecodedSlice decodeSlice(const std::vector<QByteArrayView> &elements, std::size_t from, std::size_t to)
{
    DecodedSlice out;
    out.events.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) {
        Json element;
        try {
            element = json::parseNested(elements[i], kEventDepth);
        } catch (...) {
            out.malformed = true;
            return out;
        }
        // After a failure the rest is only parsed: a malformed event later on still decides.
        if (out.failure)
            continue;
        try {
            out.events.push_back(CalendarEvent::fromJson(element));
        } catch (...) {
            out.failure = std::current_exception();
        }
    }
    return out;
}

} // namespace

Task<ReadWorkspaceDocument> readWorkspaceDocument(QString text, bool defaultShowWeekNumbers)
{
    // Pure work over copies: the text, and from it the bytes and their pieces.
    auto splitting = QtConcurrent::run([text] {
        SplitText out{text.toUtf8(), std::nullopt};
        out.split = json::splitArrayMember(out.utf8, "events");
        return out;
    });
    SplitText taken = co_await splitting;
    if (!taken.split || taken.split->elements.size() < std::size_t(kParallelWorkspaceEvents))
        co_return readWhole(std::move(taken.utf8), defaultShowWeekNumbers);

    // The pieces point into the bytes: every worker holds a copy of them.
    const auto shared = std::make_shared<const SplitText>(std::move(taken));
    const std::size_t count = shared->split->elements.size();
    const std::size_t slices = std::size_t(std::clamp(QThread::idealThreadCount(), 1, 8));
    std::vector<QFuture<DecodedSlice>> decoding;
    for (std::size_t s = 0; s < slices; ++s) {
        const std::size_t from = count * s / slices;
        const std::size_t to = count * (s + 1) / slices;
        decoding.push_back(
            QtConcurrent::run([shared, from, to] { return decodeSlice(shared->split->elements, from, to); }));
    }
    // The rest of the document meanwhile, here.
    std::optional<Json> rest;
    try {
        rest = json::parse(shared->split->rest);
    } catch (...) {
    }
    Workspace::DecodedEvents decoded;
    decoded.events.reserve(count);
    bool malformed = !rest;
    for (QFuture<DecodedSlice> &future : decoding) {
        DecodedSlice slice = co_await future;
        malformed = malformed || slice.malformed;
        if (malformed || decoded.failure)
            continue;
        std::move(slice.events.begin(), slice.events.end(), std::back_inserter(decoded.events));
        decoded.failure = slice.failure;
    }
    if (malformed)
        co_return readWhole(shared->utf8, defaultShowWeekNumbers);
    Workspace read = Workspace::fromJson(*rest, defaultShowWeekNumbers, std::move(decoded));
    co_return ReadWorkspaceDocument{std::move(read), shared_json::share((*rest)["settings"]), shared->utf8};
}

#pragma once

#include "shared/utils/json_fwd.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The JSON helpers every part of the account engine shares.
namespace account_json {

// Deep structural equality: maps by their key sets and values whatever the key
// order (the documents' maps keep insertion order, which the library's own
// comparison counts), lists element by element, numbers by value (1 equals 1.0).
// O(size) with an index for large maps.
bool equal(const Json &a, const Json &b);

// Plain text order of two UTF-8 texts as their UTF-16 code units compare (the
// service's order of ids and occurrence keys), without converting them.
bool textLess(const std::string &a, const std::string &b);

// The member `key` of a map, added as null when absent. The map's own growth
// would copy every entry (its keys are const, so they are not moved): this one
// moves them, so a large map grows cheaply and references into its values'
// own storage stay valid. `map` must be an object.
Json &member(Json &map, const std::string &key);

// Makes room for one more entry of a map by moving its values into a larger
// vector (at least `least` entries). `map` must be an object.
void growByMoving(Json &map, std::size_t least);

// The member when present and not null, else null.
const Json *present(const Json &map, std::string_view key);
// The member, or a null value when absent (also when `map` is no map).
const Json &field(const Json &map, std::string_view key);
// Whether the member is true.
bool flagged(const Json &map, std::string_view key);
// The member when it is a map, else null.
const Json *mapField(const Json &map, std::string_view key);

// The member when it is a text, else none.
std::optional<std::string> text(const Json &map, std::string_view key);
bool textIs(const Json &map, std::string_view key, std::string_view text);

// A record's current input: its draft, else its server copy, else an empty map.
const Json &currentInput(const Json &record);
// Removes the document's to-do intents of one event.
void dropTodoIntents(Json &document, const std::string &eventId);

// A calendar input's "sortOrder" as the calendar list sorts it: a whole number
// within +-maxSortOrder (absent or unreadable: 0).
inline constexpr long long maxSortOrder = (1LL << 53) - 1;
long long calendarSortOrder(const Json &input);

// A calendar record the engine lists: neither deleted nor removed.
bool listedCalendar(const Json &record);
// A calendar record the user owns: role "OWNER" (or none) and not partial.
bool ownedCalendar(const Json &record);
// "#RRGGBB" of an ARGB colour, alpha dropped.
std::string calendarColorText(long long argb);

// A record's "revision": 0 when absent or not an integer.
long long storedRevision(const Json &record);
// The revision after `revision`; the top of the range stays there.
long long revisionAfter(long long revision);

} // namespace account_json

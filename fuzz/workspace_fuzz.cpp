// Stored workspace documents from an earlier run, another edition or a damaged
// disk: every input must either read as a workspace or fail with the reader's own
// errors, and a workspace that reads is stored as text that reads back the same.

#include "shared/models/workspace.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"

#include <cstdint>
#include <cstdlib>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    std::optional<Workspace> read;
    try {
        const Json raw = json::parse(text);
        if (!raw.is_object())
            return 0;
        read.emplace(Workspace::fromJson(raw));
    } catch (const MirvoError &) {
        return 0;
    }
    const QByteArray stored = json::dump(read->toJson());
    const Workspace again = Workspace::fromJson(json::parse(stored));
    if (json::dump(again.toJson()) != stored)
        std::abort();
    return 0;
}

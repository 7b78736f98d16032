#pragma once

#include "shared/services/storage/storage_service.h"
#include "shared/utils/completion.h"
#include "shared/utils/errors.h"

#include <optional>
#include <vector>

namespace testing_support {

// One stored text in memory, for the stores that keep a whole document: it
// counts reads and writes, can fail either, and can hold reads or writes back
// until the test releases them.
class MemoryStorage final : public StorageService {
public:
    explicit MemoryStorage(std::optional<QString> text = std::nullopt) : text(std::move(text)) {}

    std::optional<QString> text;
    int reads = 0;
    int writes = 0;
    // Every text stored, in order (unless `keepWritten` is false).
    std::vector<QString> written;
    // A benchmark storing thousands of large texts keeps only the last.
    bool keepWritten = true;
    // Non-empty: reads (writes) fail with this StateError message while it is set.
    QString readFailure;
    QString writeFailure;
    // The next this many writes fail with "write failed".
    int failNextWrites = 0;
    bool holdReads = false;
    bool holdWrites = false;

    // Lets every held read (write) go on; later ones are not held any more.
    void releaseReads()
    {
        holdReads = false;
        release(readGates_);
    }
    void releaseWrites()
    {
        holdWrites = false;
        release(writeGates_);
    }
    int heldWrites() const { return int(writeGates_.size()); }

    Task<std::optional<QString>> read() override
    {
        if (holdReads) {
            Completion<> gate;
            readGates_.push_back(gate);
            auto waiting = gate.wait();
            co_await std::move(waiting);
        }
        ++reads;
        if (!readFailure.isEmpty())
            throw StateError(readFailure);
        // A copy: GCC 12 moves from a member named in co_return.
        const std::optional<QString> copy = text;
        co_return copy;
    }

    Task<> write(QString value) override
    {
        if (holdWrites) {
            Completion<> gate;
            writeGates_.push_back(gate);
            auto waiting = gate.wait();
            co_await std::move(waiting);
        }
        if (!writeFailure.isEmpty())
            throw StateError(writeFailure);
        if (failNextWrites > 0) {
            --failNextWrites;
            throw StateError(QStringLiteral("write failed"));
        }
        ++writes;
        if (keepWritten)
            written.push_back(value);
        text = std::move(value);
    }

private:
    static void release(std::vector<Completion<>> &gates)
    {
        auto waiting = std::move(gates);
        gates.clear();
        for (Completion<> &g : waiting)
            g.complete();
    }

    std::vector<Completion<>> readGates_;
    std::vector<Completion<>> writeGates_;
};

} // namespace testing_support

#pragma once

// The account document under one commit, as the steps that apply the
// service's changes see it. Shared by the engine's sources only.

#include "shared/utils/json.h"

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// A commit's working copy with its records indexed once: the document's maps
// find a key by scanning, and one page applies hundreds of changes. What the
// steps need besides the document (the engine's language) comes with it, as
// a mutation may run on a worker.
//
// A record reference stays valid until a record is added or removed, or a new
// key is added to the document itself: the maps keep their entries in a vector
// whose growth copies them (their keys are const).
class AccountWorkingCopy {
public:
    AccountWorkingCopy(Json &document, QString language);
    AccountWorkingCopy(const AccountWorkingCopy &) = delete;
    AccountWorkingCopy &operator=(const AccountWorkingCopy &) = delete;

    Json &document() { return document_; }
    const QString &language() const { return language_; }

    // The record under `id`, or null.
    Json *record(std::string_view id);
    // Adds a record (the id must be new); the reference is the stored one.
    Json &addRecord(const std::string &id, Json record);
    void removeRecord(std::string_view id);
    // The "records" map (made when the document has none).
    Json &records();

    // Some outbox entry's "entityId" is `id`: a mutation of it is in flight.
    bool outboxTargets(std::string_view id) const;
    // The document's "userId" as text (also when stored as an integer).
    QString userId() const;

private:
    static constexpr int kScansBeforeIndex = 8;

    void index_();
    // The record's place in the records map, or none.
    std::optional<std::size_t> position_(std::string_view id);

    Json &document_;
    QString language_;
    // Positions in the records map; rebuilt after a removal.
    std::unordered_map<std::string, std::size_t> positions_;
    bool indexed_ = false;
    // Look-ups answered by a scan, before the first index.
    int scans_ = 0;
};

/*
 * Builds the personal-data facade on real colour, memo and creation stores, whose storages live in
 * memory and can be inspected or held by a test. The constructor loads the guest stores and then
 * signs in, upon which the facade asks the factory for the account's storages by key. From then on
 * a test edits through the stores, reads and writes values through the facade as a sync round
 * would, and finds the announced changes in the upload list.
 */
#pragma once

#include "shared/services/account/app_personal_data_store.h"
#include "shared/services/account/memo_store.h"
#include "shared/services/creation/event_creation_store.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/utils/clock.h"
#include "shared/utils/json.h"
#include "support/memory_storage.h"
#include "support/test_support.h"

#include <map>
#include <memory>

namespace personal_testing {

using testing_support::await;
using testing_support::MemoryStorage;

inline SharedJson payload(const char *jsonText) { return shared_json::share(Json::parse(jsonText)); }

inline const PersonalMergeLabels kStoreLabels{QStringLiteral("Base"), QStringLiteral("Here"), QStringLiteral("There")};

// The personal-data facade over its three stores, each on storage of the
// test's, with the test standing in for the account's sync: it reads values
// as a round would, applies received ones and records what would be uploaded.
struct PersonalDataFixture {
    FakeClock clock;
    std::shared_ptr<MemoryStorage> guest = std::make_shared<MemoryStorage>();
    std::shared_ptr<MemoryStorage> guestMemo = std::make_shared<MemoryStorage>();
    // Keyed by the full storage key and kept for the fixture's life, so signing out and in again
    // finds the same data.
    std::map<QString, std::shared_ptr<MemoryStorage>> accounts;
    QStringList storagesMade;
    // The stores and the facade are built from members declared above them, so this order has to
    // stay.
    MonthCalendarDecorationStore colors{guest};
    MemoStore memo{guestMemo, clock};
    EventCreationStore creation;
    QHash<QString, quint32> customColors;
    int colorLoads = 0;
    AppPersonalDataStore personal;
    std::vector<PersonalDataType> uploads;
    Subscription uploading;
    QString user = QStringLiteral("42");
    // Storages made from now on hold their reads until released.
    bool holdNewStorages = false;

    explicit PersonalDataFixture(std::optional<QString> signedIn = QStringLiteral("42"),
                                 MirvoRegion region = MirvoRegion::overseas)
        : personal(
              ApiConfiguration(region, MirvoBackend::production), colors, [] { return QStringLiteral("Jot here"); },
              memo,
              [this]() -> Task<QHash<QString, quint32>> {
                  ++colorLoads;
                  co_return customColors;
              },
              creation,
              [this](const QString &key) -> std::shared_ptr<StorageService> {
                  storagesMade.append(key);
                  // Indexing adds an empty entry for a new key, which is filled once; later
                  // requests for the key get the same storage.
                  auto &storage = accounts[key];
                  if (!storage)
                      storage = std::make_shared<MemoryStorage>();
                  // Set on every request, so a storage handed out again also takes the flag's
                  // present value.
                  storage->holdReads = holdNewStorages;
                  return storage;
              })
    {
        // The body runs when every member is ready, including holdNewStorages, which the factory
        // reads although it is declared after the facade. Signing in therefore belongs here.
        uploading = personal.changes().listen([this](const PersonalDataType &t) { uploads.push_back(t); });
        await(colors.initialize());
        await(memo.initialize());
        // With nullopt the fixture stays signed out, while user keeps its initial "42".
        if (signedIn) {
            user = *signedIn;
            await(personal.activate(signedIn));
        }
    }

    std::shared_ptr<MemoryStorage> account(const char *baseKey)
    {
        // For user 42 the key ends in ".account.42". A key the facade has not asked for gives a
        // null pointer.
        return accounts[QString::fromLatin1(baseKey) + QStringLiteral(".account.") + user];
    }
    std::optional<PersonalLocalValue> value(PersonalDataType type, const char *key = "MAIN")
    {
        return personal.valueOf({QString::fromLatin1(key), type});
    }
    std::optional<PersonalLocalValue> month(const char *key) { return value(PersonalDataType::dateColorMonth, key); }
    // Dereferences without a check, so it is only for states in which the settings have a value.
    PersonalLocalValue settings() { return *value(PersonalDataType::dateColorSettings); }
    qint64 monthRevision(const char *key) { return colors.monthRevision(QString::fromLatin1(key)); }

    // A round: read the value, then apply what the account sent for it.
    bool receive(PersonalDataType type, const char *key, const char *received)
    {
        // The value is read just before the call and passed as the expected one. To test a write
        // against an outdated value, call writeIfCurrent directly with an older reading.
        return await(personal.writeIfCurrent(user, {QString::fromLatin1(key), type}, value(type, key),
                                             payload(received), kStoreLabels));
    }
    bool receiveMonth(const char *key, const char *received)
    {
        return receive(PersonalDataType::dateColorMonth, key, received);
    }
    bool receiveSettings(const char *received) { return receive(PersonalDataType::dateColorSettings, "MAIN", received); }
    QStringList readKeys()
    {
        QStringList keys;
        // The result needs a name: looping over entries() of a temporary would leave the loop with
        // a destroyed object.
        const PersonalLocalValues values = await(personal.read(user));
        for (const PersonalLocalValues::Entry &e : values.entries())
            keys.append(personal_data_type::wireName(e.key.type) + u' ' + e.key.key);
        return keys;
    }
};


} // namespace personal_testing

#pragma once

#include "shared/services/account/personal_note_text_merge.h"
#include "shared/utils/async.h"
#include "shared/utils/clock.h"
#include "shared/utils/instant.h"
#include "shared/utils/lifetime.h"
#include "shared/utils/observable.h"
#include "shared/utils/shared_load.h"

#include <QString>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>

class StorageService;

// The memo: one free text per user. It loads the text from its storage, takes
// the user's edits and saves them 500 ms after the last one (or at once on
// `flush`), moves to another storage when the account changes, and lets
// personal-data sync install a synced text without losing an edit typed
// meanwhile. Stored as {"version": 1, "text": ..., "updatedAt": ISO 8601 UTC}
// with "defaultSeed": true while the text is the seeded default. The guest's
// memo lives under "mirvo.memo.v1" as it is.
//
// Listeners hear every visible change; `changes` carries one event per saved
// edit (and per synced install that an edit met), for the sync to upload.
class MemoStore : public Observable {
public:
    static inline const QString guestKey = QStringLiteral("mirvo.memo.v1");
    static constexpr qint64 saveDelayMs = 500;

    // The one store of the process, over the guest memo in the device's preferences.
    static MemoStore &instance();

    explicit MemoStore(std::shared_ptr<StorageService> guestStorage, Clock &clock = Clock::instance());
    ~MemoStore() override;

    // The load of the active storage; every call joins it until a load fails.
    // A stored text that is not a memo is kept aside (`unreadableText`) and the
    // memo loads as never stored. With `defaultText`, that becomes the text of
    // a memo never stored; the guest's is then seeded with it at once.
    Task<> initialize(std::optional<QString> defaultText = std::nullopt);
    // Ignored while switching, before the load and when nothing changes.
    void edit(QString text);
    // Saves now; true when the text is saved.
    Task<bool> flush();
    // Moves to the storage (none: the guest's) and loads it; an unsaved text of
    // the storage left is kept for when the store comes back to it.
    Task<> activate(std::shared_ptr<StorageService> storage, std::optional<QString> defaultText);
    // Installs a synced text while nothing is unsaved, no write runs and
    // `current` holds; an edit typed during the write is merged into it.
    Task<bool> replaceFromSync(QString text, std::function<bool()> current, PersonalMergeLabels labels);
    void dispose();

    const QString &text() const { return text_; }
    const QString &savedText() const { return savedText_; }
    bool dirty() const { return text_ != savedText_; }
    bool loaded() const { return loaded_; }
    bool switching() const { return switching_; }
    // Grows at every switch of storage.
    quint64 activation() const { return activation_; }
    // Grows at every edit and synced install; 0 again after a switch.
    qint64 revision() const { return revision_; }
    // The untouched default: nothing stored, or the seeded default.
    bool isDefault() const { return isDefault_; }
    const std::optional<QString> &defaultText() const { return defaultText_; }
    const std::optional<Instant> &updatedAt() const { return updatedAt_; }
    // A stored text that could not be read as a memo, kept aside in the document.
    const std::optional<QString> &unreadableText() const { return unreadable_; }
    // The last load or save failure.
    std::exception_ptr error() const { return error_; }
    bool writing() const { return bool(inFlight_); }
    Broadcast<std::monostate> &changes() { return changes_; }

private:
    struct Write;
    Task<> load();
    Task<> writeDocument(QString text, Instant at, bool seed);
    Task<bool> saveLoop();
    // Starts `work` as the one write in flight, which `flush` waits for.
    Task<bool> asWriteInFlight(std::function<Task<bool>()> work);
    Task<bool> syncedInstall(QString remote, PersonalMergeLabels labels);
    void notify();

    Clock *clock_;
    std::shared_ptr<StorageService> guest_;
    std::shared_ptr<StorageService> active_;
    std::map<std::shared_ptr<StorageService>, QString> unsavedTexts_;
    Broadcast<std::monostate> changes_;
    quint64 activation_ = 0;
    qint64 revision_ = 0;
    bool switching_ = false;
    bool isDefault_ = true;
    std::optional<QString> defaultText_;
    QString text_;
    QString savedText_;
    std::optional<Instant> updatedAt_;
    std::optional<QString> unreadable_;
    std::exception_ptr error_;
    bool loaded_ = false;
    bool disposed_ = false;
    ClockTimer saveTimer_;
    SharedLoad load_;
    std::shared_ptr<Write> inFlight_;
    Lifetime lifetime_;
};

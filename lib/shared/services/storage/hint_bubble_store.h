#pragma once

#include "shared/utils/async.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class PreferencesStore;

// Which one-time hints the user has closed, kept in the per-user preferences
// store under "hintBubble.dismissed." and the hint's id, with a cache for the
// run so that a hint known to be open shows at once. The keys are stored raw:
// they never take the server's storage-key prefix, so a closed hint stays
// closed whichever backend the app talks to.
//
// The store not being there, or a failed read, counts as not closed; a failed
// write is ignored (the hint stays closed for the run). Neither reaches the user.
class HintBubbleStore {
public:
    static inline const QString keyPrefix = QStringLiteral("hintBubble.dismissed.");

    // Answers the preferences store, asked on first use until it answers one;
    // none (or a throw) counts as no store for that call.
    using PreferencesProvider = std::function<std::shared_ptr<PreferencesStore>()>;

    explicit HintBubbleStore(PreferencesProvider provider);
    ~HintBubbleStore();
    HintBubbleStore(const HintBubbleStore &) = delete;
    HintBubbleStore &operator=(const HintBubbleStore &) = delete;

    // The one store of the process, over the preferences the start-up installs.
    static HintBubbleStore &instance();

    static QString storageKey(const QString &hintId) { return keyPrefix + hintId; }

    // The answer known for the run, or none before it is known.
    std::optional<bool> cached(const QString &hintId) const;
    // Whether the hint was closed. A known answer comes at once; otherwise every
    // caller of one id shares one read, and a `dismiss` made while it runs wins.
    Task<bool> isDismissed(QString hintId);
    // Closed from now on for the run, then written; never fails.
    Task<> dismiss(QString hintId);

private:
    struct State;
    static Task<> read(std::shared_ptr<State> state, QString hintId);

    std::shared_ptr<State> d_;
};

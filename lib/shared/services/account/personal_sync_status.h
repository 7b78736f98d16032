#pragma once

// The last result of a personal-data round, as the pages and the sync indicator read it.
enum class PersonalSyncStatus {
    // Nothing ran for the bound account yet.
    idle,
    syncing,
    completed,
    // The round failed or did not finish its work.
    retryLater,
    // The service said it is unavailable.
    unavailable,
    // The token was refused.
    authExpired,
    // Finished, but a local value the service refused is still in place.
    rejected,
    // Finished, but the memo is too large to upload.
    noteTooLarge,
};


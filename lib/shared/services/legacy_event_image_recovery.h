#pragma once

#include "shared/utils/json_fwd.h"

#include <QString>

class EventImageAttachmentsController;

// Turns pictures that old notes kept inline into image attachments of the
// draft, once per editor, and takes the blocks of restored pictures out of the
// notes when they are saved. This build reads no inline blocks: nothing is
// restored and the notes are saved as they are.
class LegacyEventImageRecovery {
public:
    // Adds the restored pictures to `images`; answers how many. Only the first call does anything.
    int restore(const QString &notes, EventImageAttachmentsController &images);
    // The notes to store with `attachments` (the draft's current attachment maps).
    QString notesForSave(const QString &notes, const Json &attachments,
                         const EventImageAttachmentsController &images) const;

    bool attempted() const { return attempted_; }
    int restoredCount() const { return restored_; }
    // Pictures found that could not be restored (the editor then shows a notice).
    int failedCount() const { return failed_; }

private:
    bool attempted_ = false;
    int restored_ = 0;
    int failed_ = 0;
};

/*
 * Hands notes back unchanged and keeps one flag: the first restore call sets it, and later calls
 * return before reaching it, all answering zero.
 */
#include "shared/services/legacy_event_image_recovery.h"

int LegacyEventImageRecovery::restore(const QString &notes, EventImageAttachmentsController &images)
{
    Q_UNUSED(notes)
    Q_UNUSED(images)
    if (attempted_)
        return 0;
    attempted_ = true;
    return 0;
}

QString LegacyEventImageRecovery::notesForSave(const QString &notes, const Json &attachments,
                                               const EventImageAttachmentsController &images) const
{
    Q_UNUSED(attachments)
    Q_UNUSED(images)
    return notes;
}

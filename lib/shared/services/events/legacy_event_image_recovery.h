#pragma once

#include "shared/utils/json_fwd.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

class EventImageAttachmentsController;
struct EventImageSelection;

// One picture block of old notes: the whole matched text, tags included, and
// what stands between the tags (bare base64 or a base64 data URL).
struct LegacyEventImageToken {
    QString raw;
    QString payload;

    // The picture, when the payload decodes to at most `byteLimit` bytes of a
    // known image format; none for anything else.
    std::optional<EventImageSelection> decode(qint64 byteLimit) const;
};

// Turns pictures that old notes kept inline into image attachments of the
// draft, once per editor, and takes the blocks of restored pictures out of the
// notes when they are saved. A block that cannot be restored stays where it is.
class LegacyEventImageRecovery {
public:
    static constexpr int maxImages = 20;
    static constexpr qint64 maxImageBytes = 16 * 1024 * 1024;
    static constexpr qint64 maxTotalBytes = 32 * 1024 * 1024;
    static inline const QString sourceUri = QStringLiteral("memory://legacy-event-image");

    // The blocks of the notes, in the order of the text.
    static QList<LegacyEventImageToken> parse(const QString &notes);

    // Adds the restored pictures to `images`; answers how many. Only the first
    // call does anything; later ones answer the same count.
    int restore(const QString &notes, EventImageAttachmentsController &images);
    // The notes to store with `attachments` (the maps the event is saved with):
    // a block leaves only when the picture restored from it is among them.
    QString notesForSave(const QString &notes, const Json &attachments,
                         const EventImageAttachmentsController &images) const;

    bool attempted() const { return attempted_; }
    int restoredCount() const { return int(restored_.size()); }
    // Pictures found that could not be restored (the editor then shows a notice).
    int failedCount() const { return failed_; }

private:
    // Item id of the image controller -> the raw block it came from.
    QHash<QString, QString> restored_;
    bool attempted_ = false;
    int failed_ = 0;
};

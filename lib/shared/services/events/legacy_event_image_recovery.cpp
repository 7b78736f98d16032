/*
 * Finds tagged picture blocks in notes, decodes each into image bytes for the attachment
 * controller, and later drops from the notes the blocks whose pictures were saved. restore fills a
 * map from controller item id to raw block text and notesForSave reads it, so notes pass through
 * unchanged until a restore has succeeded. Parsing and removal both scan through blocksOf, which
 * makes their raw texts agree character for character.
 */
#include "shared/services/events/legacy_event_image_recovery.h"

#include "shared/services/events/event_image_attachments.h"
#include "shared/utils/json.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

const QString openTag = QStringLiteral("<image_memo>");
const QString closeTag = QStringLiteral("</image_memo>");

// `data:image/<subtype>;base64,` in any case.
const QRegularExpression &dataUrlPrefix()
{
    static const QRegularExpression re(QStringLiteral("^data:image/[A-Za-z0-9.+-]+;base64,"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

bool startsWith(const QByteArray &bytes, std::initializer_list<unsigned char> prefix)
{
    if (bytes.size() < qsizetype(prefix.size()))
        return false;
    qsizetype i = 0;
    for (unsigned char b : prefix)
        if (static_cast<unsigned char>(bytes[i++]) != b)
            return false;
    return true;
}

// Judged by the leading bytes, not by the subtype a data URL declares: JPEG bytes labelled
// image/png still answer "jpg".
std::optional<QString> formatOf(const QByteArray &bytes)
{
    if (startsWith(bytes, {137, 80, 78, 71, 13, 10, 26, 10}))
        return QStringLiteral("png");
    if (startsWith(bytes, {255, 216, 255}))
        return QStringLiteral("jpg");
    if (startsWith(bytes, {'G', 'I', 'F', '8'}))
        return QStringLiteral("gif");
    if (bytes.size() >= 12 && bytes.mid(0, 4) == "RIFF" && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("webp");
    // The box size fills bytes 0 to 3, so the box type stands at 4 and the main brand at 8.
    if (bytes.size() >= 12 && bytes.mid(4, 4) == "ftyp") {
        static const QList<QByteArray> brands = {"heic", "heix", "hevc", "hevx", "mif1", "msf1", "avif"};
        if (brands.contains(bytes.mid(8, 4)))
            return QStringLiteral("heic");
    }
    return std::nullopt;
}

// Every block with where it stands, by the same shortest match as parsing.
struct Block {
    qsizetype start;
    qsizetype length;
};
QList<Block> blocksOf(const QString &notes)
{
    // Blocks come out in text order and never overlap, which the copying in notesForSave relies
    // on. An opening tag without a closing one ends the scan, so that text stays in the notes.
    QList<Block> blocks;
    qsizetype from = 0;
    while (true) {
        const qsizetype open = notes.indexOf(openTag, from);
        if (open < 0)
            break;
        const qsizetype close = notes.indexOf(closeTag, open + openTag.size());
        if (close < 0)
            break;
        const qsizetype end = close + closeTag.size();
        blocks.append({open, end - open});
        from = end;
    }
    return blocks;
}

} // namespace

std::optional<EventImageSelection> LegacyEventImageToken::decode(qint64 byteLimit) const
{
    const QString trimmed = payload.trimmed();
    QStringView base64 = trimmed;
    if (trimmed.left(5).toLower() == QStringLiteral("data:")) {
        const QRegularExpressionMatch match = dataUrlPrefix().match(trimmed);
        if (!match.hasMatch())
            return std::nullopt;
        base64 = QStringView(trimmed).mid(match.capturedLength());
    }
    // The length first: a huge block is refused before anything is decoded.
    if (base64.size() > byteLimit * 4 / 3 + 4096)
        return std::nullopt;
    QByteArray text;
    text.reserve(base64.size());
    for (QChar c : base64)
        if (!c.isSpace()) {
            // The cast below keeps only the low byte, so U+0141 would slip in as "A" without this
            // check.
            if (c.unicode() > 0x7f)
                return std::nullopt;
            text.append(char(c.unicode()));
        }
    // Without the abort flag Qt skips invalid characters and would return damaged bytes as a
    // success.
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray &bytes = decoded.decoded;
    // The length check above is an estimate with slack: for 16 MiB it lets up to 22,373,717
    // characters through. The exact limit is enforced here.
    if (bytes.isEmpty() || bytes.size() > byteLimit)
        return std::nullopt;
    const std::optional<QString> format = formatOf(bytes);
    if (!format)
        return std::nullopt;
    EventImageSelection selection;
    selection.path = LegacyEventImageRecovery::sourceUri;
    selection.name = QStringLiteral("recovered-image.") + *format;
    selection.bytes = bytes;
    return selection;
}

QList<LegacyEventImageToken> LegacyEventImageRecovery::parse(const QString &notes)
{
    QList<LegacyEventImageToken> tokens;
    for (const Block &block : blocksOf(notes)) {
        const QString raw = notes.mid(block.start, block.length);
        // The tags take 12 and 13 characters, so a 29-character block has a payload of 4.
        tokens.append({raw, raw.mid(openTag.size(), raw.size() - openTag.size() - closeTag.size())});
    }
    return tokens;
}

int LegacyEventImageRecovery::restore(const QString &notes, EventImageAttachmentsController &images)
{
    if (attempted_)
        return restoredCount();
    // Set before the work, so a run in which some or all blocks failed is not repeated either.
    attempted_ = true;
    qint64 budget = maxTotalBytes;
    for (const LegacyEventImageToken &token : parse(notes)) {
        // Pictures the draft already holds count toward the limit too, and the size is read again
        // for each block because the loop itself adds items.
        if (images.items().size() >= maxImages || budget < 1 || images.isDisposed()) {
            ++failed_;
            continue;
        }
        // After pictures of 16 and 10 MiB, 6 MiB of the total remain and become the limit for the
        // next one.
        std::optional<EventImageSelection> selection = token.decode(std::min(budget, maxImageBytes));
        if (!selection) {
            ++failed_;
            continue;
        }
        // Read before the selection is moved away with its bytes.
        const qint64 size = selection->bytes.size();
        try {
            images.addSelection(std::move(*selection));
        } catch (const std::exception &) {
            ++failed_;
            continue;
        }
        // Takes the last item as the one just added, so nothing may touch the list in between.
        restored_.insert(images.items().last().id, token.raw);
        budget -= size;
    }
    return restoredCount();
}

QString LegacyEventImageRecovery::notesForSave(const QString &notes, const Json &attachments,
                                               const EventImageAttachmentsController &images) const
{
    // How many blocks of each text have their picture among the saved attachments.
    QHash<QString, int> saved;
    for (const EventImageAttachmentsController::Item &item : images.items()) {
        const auto raw = restored_.constFind(item.id);
        // Skips pictures that did not come from the notes and those without an uploaded
        // attachment; the blocks of the latter stay.
        if (raw == restored_.constEnd() || !item.attachment || !item.attachment->is_object())
            continue;
        const Json &uploaded = *item.attachment;
        const auto key = uploaded.find("objectKey");
        if (key == uploaded.end() || !key->is_string() || key->get_ref<const std::string &>().empty())
            continue;
        // A bucket missing on both sides compares as null with null, so such attachments still
        // match by object key.
        const Json bucket = uploaded.value("bucket", Json());
        if (!attachments.is_array())
            continue;
        const bool found = std::any_of(attachments.begin(), attachments.end(), [&](const Json &map) {
            return map.is_object() && map.value("objectKey", Json()) == *key && map.value("bucket", Json()) == bucket;
        });
        if (found)
            ++saved[*raw];
    }
    if (saved.isEmpty())
        return notes;
    QString result;
    qsizetype from = 0;
    for (const Block &block : blocksOf(notes)) {
        result += QStringView(notes).mid(from, block.start - from);
        const QString raw = notes.mid(block.start, block.length);
        auto count = saved.find(raw);
        // Counting handles identical blocks: with two equal blocks and one saved picture, the
        // first is dropped and the second kept.
        if (count != saved.end() && *count > 0)
            --*count;
        else
            result += raw;
        from = block.start + block.length;
    }
    result += QStringView(notes).mid(from);
    return result;
}

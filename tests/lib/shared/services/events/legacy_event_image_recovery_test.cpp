#include "shared/services/events/event_image_attachments.h"
#include "shared/services/events/legacy_event_image_recovery.h"
#include "shared/utils/completion.h"
#include "shared/utils/json.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using testing_support::drainEvents;

namespace {

// Leading bytes of each format the recovery knows, then filler up to `size`.
QByteArray legacyImageBytes(const QByteArray &signature, qsizetype size = 64)
{
    // The length is never less than the signature, so that is not cut off. The replacement swaps
    // equal lengths and keeps the total: by default 8 PNG bytes are followed by 56 of filler.
    QByteArray bytes(std::max(size, signature.size()), '\x5a');
    bytes.replace(0, signature.size(), signature);
    return bytes;
}
const QByteArray kPng("\x89PNG\r\n\x1a\n", 8);
const QByteArray kJpeg("\xff\xd8\xff\xe0", 4);

QString legacyBlock(const QByteArray &bytes, const QString &prefix = {})
{
    return QStringLiteral("<image_memo>") + prefix + QString::fromLatin1(bytes.toBase64()) +
           QStringLiteral("</image_memo>");
}

// Records every upload and answers it with an object key of its own, or holds
// it unanswered while `holding`.
class RecordingUploads final : public EventAttachmentService {
public:
    Task<SharedJson> upload(QByteArray bytes, QString name) override
    {
        // Recorded before any waiting, so a held upload counts as started.
        names.append(name);
        sizes.append(bytes.size());
        // Taken before the coroutine can suspend, so uploads that start meanwhile do not change
        // this one's object key.
        const int n = int(names.size());
        if (holding) {
            Completion<> never;
            // The copy in the list is what lets TearDown complete the wait this coroutine is
            // suspended on.
            held.append(never);
            co_await never.wait();
        }
        co_return shared_json::share(
            Json{{"objectKey", QStringLiteral("legacy/%1").arg(n).toStdString()}, {"bucket", "images"}});
    }
    // Read once as an upload starts; clearing it later does not release uploads already held.
    bool holding = false;
    QStringList names;
    QList<qsizetype> sizes;
    QList<Completion<>> held;
};

class LegacyRecoveryTest : public ::testing::Test {
protected:
    EventImagePickerService picker;
    RecordingUploads uploads;
    // Declared after the picker and the uploads it points to, so it is destroyed before them.
    EventImageAttachmentsController images{Json::array(), &picker, &uploads, nullptr};
    LegacyEventImageRecovery recovery;

    // The attachment maps of the uploaded items, as the editor saves them.
    Json savedAttachments() { return images.attachments(); }
    // One pass may bring an upload only as far as its next suspension, so the loop is drained
    // repeatedly. The fixed bound lets this return even while uploads are held.
    void finishUploads()
    {
        for (int i = 0; i < 60; ++i)
            drainEvents();
    }
    // The uploads a test held are answered as it ends, so that none outlives it suspended.
    void TearDown() override
    {
        for (Completion<> &held : uploads.held)
            held.complete();
        finishUploads();
    }
};

} // namespace

TEST(LegacyImageTokens, BlocksAreTheShortestMatchesWithCaseSensitiveTags)
{
    // Besides two good blocks the text has upper-case tags, a surplus closing tag and a block that
    // is never closed; none of these may yield a token or stretch a neighbouring one.
    const QString notes = QStringLiteral("a<image_memo>one\ntwo</image_memo>b<IMAGE_MEMO>x</IMAGE_MEMO>"
                                         "<image_memo>three</image_memo></image_memo><image_memo>open");
    const QList<LegacyEventImageToken> tokens = LegacyEventImageRecovery::parse(notes);
    ASSERT_EQ(tokens.size(), 2);
    EXPECT_EQ(tokens[0].raw, QStringLiteral("<image_memo>one\ntwo</image_memo>"));
    EXPECT_EQ(tokens[0].payload, QStringLiteral("one\ntwo"));
    EXPECT_EQ(tokens[1].payload, QStringLiteral("three"));
    EXPECT_TRUE(LegacyEventImageRecovery::parse(QStringLiteral("plain notes")).isEmpty());
}

TEST(LegacyImageTokens, DecodesKnownFormatsAndRefusesEverythingElse)
{
    const QByteArray png = legacyImageBytes(kPng);
    const QString wrapped = QString::fromLatin1(png.toBase64()).insert(8, QStringLiteral("\n  ")).insert(20, ' ');
    // A case without a file must be refused. Signatures that contain zero bytes pass their length,
    // since the literal would otherwise end at the first zero, and "\x1c" is kept apart from
    // "ftyp" because the f would be read as another hex digit.
    struct Case {
        const char *name;
        QString payload;
        std::optional<QString> file;
        qint64 limit = 1024;
    } cases[] = {
        {"bare base64", QString::fromLatin1(png.toBase64()), "recovered-image.png"},
        {"white space inside and around", QStringLiteral("  ") + wrapped + QStringLiteral("\n"), "recovered-image.png"},
        {"upper-case data URL", QStringLiteral("DATA:IMAGE/PNG;BASE64,") + png.toBase64(), "recovered-image.png"},
        {"data URL with a dotted subtype", QStringLiteral("data:image/vnd.x-y+z;base64,") + png.toBase64(),
         "recovered-image.png"},
        {"jpeg", QString::fromLatin1(legacyImageBytes(kJpeg).toBase64()), "recovered-image.jpg"},
        {"gif", QString::fromLatin1(legacyImageBytes("GIF89a").toBase64()), "recovered-image.gif"},
        {"webp", QString::fromLatin1(legacyImageBytes(QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16)).toBase64()),
         "recovered-image.webp"},
        {"avif counts as heic", QString::fromLatin1(legacyImageBytes(QByteArray("\0\0\0\x1c" "ftypavif", 12)).toBase64()),
         "recovered-image.heic"},
        {"another brand", QString::fromLatin1(legacyImageBytes(QByteArray("\0\0\0\x1c" "ftypmp42", 12)).toBase64()),
         std::nullopt},
        {"not an image", QString::fromLatin1(QByteArray("hello world, not a picture").toBase64()), std::nullopt},
        {"data URL of text", QStringLiteral("data:text/plain;base64,") + png.toBase64(), std::nullopt},
        {"data URL without base64", QStringLiteral("data:image/png,") + png.toBase64(), std::nullopt},
        {"invalid base64", QStringLiteral("iVBORw0K*GgoAAAANSUhEUg=="), std::nullopt},
        {"empty", QString(), std::nullopt},
        {"one byte over the limit", QString::fromLatin1(legacyImageBytes(kPng, 1025).toBase64()), std::nullopt},
        {"exactly the limit", QString::fromLatin1(legacyImageBytes(kPng, 1024).toBase64()), "recovered-image.png"},
        // Text longer than the limit allows is refused before decoding, even when it is only blanks.
        {"too long a text", QString::fromLatin1(png.toBase64()).insert(4, QString(1024 * 4 / 3 + 4096, ' ')),
         std::nullopt},
    };
    // The last row carries only 64 image bytes, 88 base64 characters, but 1365 + 4096 blanks bring
    // it to 5549 characters. It is therefore refused for the length of its text, not for its
    // decoded size.
    for (const Case &c : cases) {
        // The raw text is left empty because decoding needs the payload alone.
        const std::optional<EventImageSelection> selection = LegacyEventImageToken{{}, c.payload}.decode(c.limit);
        ASSERT_EQ(selection.has_value(), c.file.has_value()) << c.name;
        if (!selection)
            continue;
        // The extension follows the leading bytes, not the declared type: the data URL with the
        // dotted subtype still gives a .png.
        EXPECT_EQ(selection->name, *c.file) << c.name;
        EXPECT_EQ(selection->path, QStringLiteral("memory://legacy-event-image")) << c.name;
        EXPECT_FALSE(selection->bytes.isEmpty()) << c.name;
    }
}

TEST_F(LegacyRecoveryTest, TwentyFiveBlocksRestoreTwentyAndTheFiveLeftStayInTheSavedNotes)
{
    QString notes = QStringLiteral("Trip\n");
    // Each block has its own size, 100 to 124 bytes, so the blocks that remain can be told apart.
    for (int i = 0; i < 25; ++i)
        notes += legacyBlock(legacyImageBytes(kPng, 100 + i));
    EXPECT_EQ(recovery.restore(notes, images), 20);
    EXPECT_EQ(recovery.restoredCount(), 20);
    EXPECT_EQ(recovery.failedCount(), 5);
    // Once per editor: a second call adds nothing and answers the first count.
    EXPECT_EQ(recovery.restore(notes, images), 20);
    EXPECT_EQ(images.items().size(), 20);
    EXPECT_EQ(recovery.failedCount(), 5);

    finishUploads();
    ASSERT_EQ(uploads.names.size(), 20);
    EXPECT_EQ(uploads.names.first(), QStringLiteral("recovered-image.png"));
    const QString saved = recovery.notesForSave(notes, savedAttachments(), images);
    const QList<LegacyEventImageToken> left = LegacyEventImageRecovery::parse(saved);
    ASSERT_EQ(left.size(), 5);
    // The last five blocks, in their order, and the rest of the notes untouched.
    EXPECT_TRUE(saved.startsWith(QStringLiteral("Trip\n<image_memo>")));
    // Index 20 is the 21st block, the first one beyond the twenty that were restored.
    EXPECT_EQ(left.first().raw, LegacyEventImageRecovery::parse(notes).at(20).raw);
}

TEST_F(LegacyRecoveryTest, ThirtyTwoMebibytesInAllSoTheThirdTwelveMebibyteBlockFails)
{
    const qsizetype twelve = 12 * 1024 * 1024;
    QString notes;
    for (int i = 0; i < 3; ++i)
        notes += legacyBlock(legacyImageBytes(kPng, twelve));
    // Two blocks make 24 MiB and fit; the third would bring the total to 36 MiB.
    EXPECT_EQ(recovery.restore(notes, images), 2);
    EXPECT_EQ(recovery.failedCount(), 1);
    finishUploads();
    EXPECT_EQ(uploads.sizes, (QList<qsizetype>{twelve, twelve}));
}

TEST_F(LegacyRecoveryTest, ABlockLeavesOnlyWithItsSavedUploadAndIdenticalBlocksCountByNumber)
{
    const QString same = legacyBlock(legacyImageBytes(kJpeg));
    const QString other = legacyBlock(legacyImageBytes(kPng));
    const QString notes = same + QStringLiteral(" and ") + same + QStringLiteral(" and ") + other;
    EXPECT_EQ(recovery.restore(notes, images), 3);

    // Nothing uploaded yet: every block stays.
    uploads.holding = true;
    drainEvents();
    // There is no finished upload among the saved attachments, so the notes come back unchanged.
    EXPECT_EQ(recovery.notesForSave(notes, savedAttachments(), images), notes);

    // The first upload finished, the others have not: only one of the two identical blocks goes.
    images.dispose();
    EventImageAttachmentsController partly(Json::array(), &picker, &uploads, nullptr);
    // A recovery restores once, so the second half of the test needs a fresh one along with its
    // own controller.
    LegacyEventImageRecovery fresh;
    uploads.holding = false;
    fresh.restore(notes, partly);
    finishUploads();
    Json all = partly.attachments();
    ASSERT_EQ(all.size(), 3u);
    const Json first = Json::array({all[0]});
    // Equal blocks cannot be told apart by their text, so they are removed by count: one saved
    // upload takes away the first copy and leaves the second.
    EXPECT_EQ(fresh.notesForSave(notes, first, partly), QStringLiteral(" and ") + same + QStringLiteral(" and ") + other);
    // Both identical ones saved: both go; the other stays.
    const Json both = Json::array({all[0], all[1]});
    EXPECT_EQ(fresh.notesForSave(notes, both, partly), QStringLiteral(" and  and ") + other);
    // Saved under another bucket the picture is not the one uploaded.
    Json moved = all;
    // The object key still matches; the changed bucket alone is enough to keep the PNG block.
    moved[2]["bucket"] = "elsewhere";
    EXPECT_EQ(fresh.notesForSave(notes, moved, partly), QStringLiteral(" and  and ") + other);
    EXPECT_EQ(fresh.notesForSave(notes, all, partly), QStringLiteral(" and  and "));
    // A picture the user removed again keeps its block.
    partly.remove(partly.items().at(2).id);
    // The saved list still names the third upload, but its item has left the controller. A block
    // goes only when both agree, so this one returns to the notes.
    EXPECT_EQ(fresh.notesForSave(notes, all, partly), QStringLiteral(" and  and ") + other);
}

TEST_F(LegacyRecoveryTest, AnUnfinishedUploadKeepsItsBlockAndADisposedListRestoresNothing)
{
    uploads.holding = true;
    const QString jpeg = legacyBlock(legacyImageBytes(kJpeg));
    EXPECT_EQ(recovery.restore(jpeg, images), 1);
    finishUploads();
    // The upload was started and is still waiting, so the next check is about an unfinished upload
    // and not about one that never began.
    EXPECT_EQ(uploads.names.size(), 1);
    EXPECT_EQ(recovery.notesForSave(jpeg, savedAttachments(), images), jpeg);

    EventImageAttachmentsController gone(Json::array(), &picker, &uploads, nullptr);
    gone.dispose();
    LegacyEventImageRecovery late;
    // A disposed controller accepts nothing. Both blocks count as failed, and the recovery still
    // reports that it was attempted.
    EXPECT_EQ(late.restore(jpeg + jpeg, gone), 0);
    EXPECT_EQ(late.failedCount(), 2);
    EXPECT_TRUE(late.attempted());
}

/*
 * Exercises a store that keeps named values in a JSON file, each entry either bytes or an unsigned
 * 32-bit number. One test writes through one store and reads through another on the same path, so
 * the values must come from the file. The other puts broken files under a store and expects the
 * reads to come back empty, then a write to succeed or, where the folder cannot exist, to fail.
 */
#include "runner/system/user_value_store.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using runner::system::FileUserValueStore;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // ASSERT_TRUE needs a void function and leaves only this one. The file is closed on return, so
    // the store then reads the complete bytes.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(FileUserValueStore, ValuesReadBackAsTheirOwnKind)
{
    const QString path = QDir(testing_support::tempDir()).filePath("MirvoCalendar/Window.json");
    FileUserValueStore store(path);
    EXPECT_FALSE(store.readBinary("Layout.v2").has_value()) << "no file yet";

    // The length is given because the first byte is already zero, which would end a plain C
    // string.
    const QByteArray layout("\x00\x05\x00\x00\x84\x03\x00\x00\x40\x01\x00\x00", 12);
    ASSERT_TRUE(store.writeBinary("Layout.v2", layout));
    ASSERT_TRUE(store.writeNumber("DesktopPinned", 1));
    ASSERT_TRUE(store.writeBinary("Empty", QByteArray()));

    FileUserValueStore reread(path);
    EXPECT_EQ(reread.readBinary("Layout.v2"), layout);
    EXPECT_EQ(reread.readNumber("DesktopPinned"), 1u);
    // Stored empty bytes differ from a missing value: the optional is set and holds an empty
    // array.
    EXPECT_EQ(reread.readBinary("Empty"), QByteArray());
    EXPECT_FALSE(reread.readNumber("Layout.v2").has_value());
    EXPECT_FALSE(reread.readBinary("DesktopPinned").has_value());
    EXPECT_FALSE(reread.readBinary("ManualSize.v1").has_value());

    // A rewrite keeps the other values.
    ASSERT_TRUE(store.writeNumber("DesktopPinned", 0xFFFFFFFFu));
    // This store has read the file before, so it must look again instead of keeping old values.
    // 0xFFFFFFFF is the largest number accepted; 4294967296, one more, reads as missing in the
    // next test.
    EXPECT_EQ(reread.readNumber("DesktopPinned"), 0xFFFFFFFFu);
    EXPECT_EQ(reread.readBinary("Layout.v2"), layout);
}

// Whatever else is in the file reads as missing, so the window falls back to
// its defaults; the next write starts the file afresh.
TEST(FileUserValueStore, UnreadableValuesAreMissing)
{
    const QString path = QDir(testing_support::tempDir()).filePath("Window.json");
    FileUserValueStore store(path);
    const struct {
        const char *what;
        QByteArray file;
    } cases[] = {
        {"not JSON", "{\"Layout.v2\": {\"binary\": "},
        {"a list", "[1, 2]"},
        {"bytes not in base64", R"({"Layout.v2": {"binary": "***"}, "DesktopPinned": {"number": "1"}})"},
        {"a number with a fraction or a sign",
         R"({"Layout.v2": {"binary": 12}, "DesktopPinned": {"number": 1.5}, "Other": {"number": -1}})"},
        {"a number too large", R"({"DesktopPinned": {"number": 4294967296}})"},
        {"two kinds at once", R"({"DesktopPinned": {"number": 1, "binary": "AQ=="}})"},
        {"no kind", R"({"DesktopPinned": 1})"},
    };
    for (const auto &c : cases) {
        writeFile(path, c.file);
        EXPECT_FALSE(store.readBinary("Layout.v2").has_value()) << c.what;
        EXPECT_FALSE(store.readNumber("DesktopPinned").has_value()) << c.what;
        EXPECT_FALSE(store.readNumber("Other").has_value()) << c.what;
    }
    writeFile(path, "not JSON");
    ASSERT_TRUE(store.writeNumber("DesktopPinned", 1));
    EXPECT_EQ(store.readNumber("DesktopPinned"), 1u);

    // Where no file can be written, the write says so.
    FileUserValueStore blocked(QDir(testing_support::tempDir()).filePath("a-file/Window.json"));
    // A plain file takes the place of the parent folder, so that folder cannot be made.
    writeFile(QFileInfo(blocked.path()).absolutePath(), "in the way");
    EXPECT_FALSE(blocked.writeNumber("DesktopPinned", 1));
}

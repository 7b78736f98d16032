/*
 * Checks the list of shipped licences against the assets folder the build fills, then how their
 * texts are collected. The list is compared both ways: a listed path must be a file there, and a
 * LICENSE* or COPYING* file there must be listed. Registrations add up in the static registry, so
 * the second test counts from what it finds at its start.
 */
#include "app/license_registry.h"

#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using app::LicenseRegistry;
using app::ShippedLicense;

namespace {

// The assets folder this build copies beside the module: what ships.
QDir builtAssetsFolder() { return QDir(QDir(QStringLiteral(MIRVO_BINARY_DIR)).filePath("bin/data/assets")); }

// Text mode turns CRLF into a plain line feed. A file that cannot be opened gives an empty string.
QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(ShippedLicenses, NameFilesThatShipAndEveryLicenceFileThatShips)
{
    const QDir assets = builtAssetsFolder();
    ASSERT_TRUE(assets.exists()) << assets.path().toStdString();
    QStringList listed;
    for (const ShippedLicense &license : LicenseRegistry::shippedLicenses()) {
        EXPECT_FALSE(license.packages.isEmpty()) << license.assetPath.toStdString();
        EXPECT_TRUE(QFileInfo(assets.filePath(license.assetPath)).isFile()) << license.assetPath.toStdString();
        // Cleaned, so that an entry written as a//LICENSE would still equal the iterator's
        // relative path a/LICENSE.
        listed << QDir::cleanPath(license.assetPath);
    }
    // The other way round: a licence file among the assets that no entry names is forgotten.
    QDirIterator it(assets.path(), {QStringLiteral("LICENSE*"), QStringLiteral("COPYING*")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString shipped = assets.relativeFilePath(it.next());
        EXPECT_TRUE(listed.contains(shipped)) << shipped.toStdString();
    }
}

TEST(ShippedLicenses, CollectedFromTheAssetsFolderOnlyWhenAsked)
{
    const QDir assets = builtAssetsFolder();
    const qsizetype before = LicenseRegistry::collect().size();
    LicenseRegistry::addShipped(assets);
    // Skips what was registered earlier; the rest must come in the order of the shipped list.
    const QList<LicenseRegistry::Entry> entries = LicenseRegistry::collect().mid(before);
    const QList<ShippedLicense> &shipped = LicenseRegistry::shippedLicenses();
    ASSERT_EQ(entries.size(), shipped.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].packages, shipped[i].packages);
        EXPECT_EQ(entries[i].text, fileText(assets.filePath(shipped[i].assetPath)));
        // Also rules out an empty text, which would equal what fileText gives for an unreadable
        // file.
        EXPECT_TRUE(entries[i].text.contains(u'\n')) << "line breaks kept";
    }

    // Read at collection, not at registration: a folder without the files gives nothing.
    const QString empty = testing_support::tempDir();
    LicenseRegistry::addShipped(QDir(empty));
    EXPECT_EQ(LicenseRegistry::collect().size(), before + entries.size());
}

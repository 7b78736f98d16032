/*
 * Runs the integration functions against real files and, where they are installed, real desktop
 * tools. Each test that touches the install lists, the launcher entry or the default-application
 * list builds a Home, whose paths are passed to every call so that the user's own settings stay
 * out of it. The registration test is one sequence: each stage starts from the files the stage
 * before left behind. The installer path test takes no such paths and works in a fixed folder
 * under the system's temporary folder, which it clears before and after.
 */
#include "runner/system/windows_integration.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace runner::system;

namespace {

// A file that cannot be opened reads as empty text, so a missing file shows up as a failed
// comparison with the expected text.
QString readText(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Replaces the whole content, creating the parent folders first because QFile does not. A failed
// assertion leaves only this helper; the calling test goes on with the failure recorded.
void writeText(const std::string &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A home of the test's own with two copies of a program in it.
struct Home {
    // Must stay the first member: the initialisers below build their paths from it, and members
    // are initialised in the order of declaration.
    QString root = testing_support::tempDir();
    IntegrationPaths paths{(root + "/etc/InstallDirs").toStdString(), (root + "/config/MirvoCalendar/InstallDirs").toStdString(),
                           (root + "/data/applications/mirvo-calendar.desktop").toStdString(),
                           (root + "/config/mimeapps.list").toStdString()};
    // The space in the folder name is what makes the registration test expect a quoted Exec path.
    std::string installed = (root + "/opt/Mirvo Calendar/new_mirvo_calendar").toStdString();
    std::string portable = (root + "/Downloads/mirvo/new_mirvo_calendar").toStdString();

    Home()
    {
        // Only the folders are made. Neither program exists as a file, so the expectations rest on
        // their paths alone.
        QDir().mkpath(root + "/opt/Mirvo Calendar");
        QDir().mkpath(root + "/Downloads/mirvo");
    }
    // The tools of xdg-utils as a user's session would run them in this home.
    QProcessEnvironment environment() const
    {
        // Starting from the real environment keeps PATH, which the tools need in order to run.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", root);
        env.insert("XDG_CONFIG_HOME", root + "/config");
        env.insert("XDG_DATA_HOME", root + "/data");
        // This folder is never created, so system-wide desktop entries cannot take part in the
        // answer.
        env.insert("XDG_DATA_DIRS", root + "/nowhere");
        // With a current desktop named, a list specific to that desktop could take precedence over
        // the plain mimeapps.list.
        env.remove("XDG_CURRENT_DESKTOP");
        env.remove("DISPLAY");
        return env;
    }
};

} // namespace

// Each line of either list names one folder; the program counts as installed when its own folder
// matches a line after normalising. Letter case matters, and a listed parent does not cover its
// subfolders.
TEST(WindowsIntegration, InstalledWhenItsFolderIsListed)
{
    Home home;
    const QString folder = QFileInfo(QString::fromStdString(home.installed)).absolutePath();
    const struct {
        const char *what;
        QByteArray machine, user;
        bool installed;
    } cases[] = {
        {"listed nowhere", "", "", false},
        {"by the machine", folder.toUtf8() + "\n", "", true},
        {"by the user, with a trailing slash", "", "/elsewhere\n" + folder.toUtf8() + "//\n", true},
        {"through . and ..", "", (folder + "/../Mirvo Calendar/.").toUtf8(), true},
        {"in other letter case", (folder.toLower()).toUtf8(), "", false},
        {"its parent", QFileInfo(folder).absolutePath().toUtf8(), "", false},
    };
    // Both lists are rewritten in every round, even with empty text, so no entry from the case
    // before can decide this one.
    for (const auto &c : cases) {
        writeText(home.paths.machineInstallDirs, c.machine);
        writeText(home.paths.userInstallDirs, c.user);
        EXPECT_EQ(IsInstalled(home.installed, home.paths), c.installed) << c.what;
    }
    EXPECT_FALSE(IsInstalled("", home.paths));
    EXPECT_EQ(NormalizePath("/"), "/");
    // The ".." takes "b" away and the trailing slashes go, leaving "/a/c"; the root above keeps
    // its single slash.
    EXPECT_EQ(NormalizePath("/a/b/../c//"), "/a/c");
    EXPECT_EQ(NormalizePath(""), "");
}

// An installed copy registers the scheme once; a copy that is not listed
// never; unregistering removes only what names the executable that runs it.
TEST(WindowsIntegration, SchemeRegisteredByTheInstalledCopyOnly)
{
    Home home;
    // The list starts with a foreign default and a second section, so the later comparisons show
    // where the new line goes and that the other lines survive.
    writeText(home.paths.mimeAppsList, "[Default Applications]\ntext/html=browser.desktop\n\n[Added Associations]\nx=y;\n");
    // No install list has been written yet, so this copy counts as not installed.
    RegisterWindowsIntegration(home.portable, home.paths);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(home.paths.desktopEntry))) << "not installed";

    writeText(home.paths.userInstallDirs, QFileInfo(QString::fromStdString(home.installed)).absolutePath().toUtf8());
    RegisterWindowsIntegration(home.installed, home.paths);
    const QString entry = readText(home.paths.desktopEntry);
    EXPECT_TRUE(entry.contains("Exec=\"" + QString::fromStdString(home.installed) + "\" --share-invitation %u\n"))
        << entry.toStdString();
    EXPECT_TRUE(entry.contains("MimeType=x-scheme-handler/mirvocalendar;\n"));
    // The new line lands at the end of its section, after the blank line and directly before the
    // next header.
    EXPECT_EQ(readText(home.paths.mimeAppsList),
              "[Default Applications]\ntext/html=browser.desktop\n\nx-scheme-handler/mirvocalendar=mirvo-calendar.desktop\n"
              "[Added Associations]\nx=y;\n");

    // A second start finds both as it would write them: nothing is written.
    const QDateTime entryTime = QFileInfo(QString::fromStdString(home.paths.desktopEntry)).lastModified();
    // Read-only files make writing in place fail. Replacing a file by renaming needs only access
    // to the folder, so the entry's modification time is compared as well.
    QFile::setPermissions(QString::fromStdString(home.paths.desktopEntry), QFileDevice::ReadOwner);
    QFile::setPermissions(QString::fromStdString(home.paths.mimeAppsList), QFileDevice::ReadOwner);
    const QString listBefore = readText(home.paths.mimeAppsList);
    RegisterWindowsIntegration(home.installed, home.paths);
    EXPECT_EQ(QFileInfo(QString::fromStdString(home.paths.desktopEntry)).lastModified(), entryTime);
    EXPECT_EQ(readText(home.paths.mimeAppsList), listBefore);
    // Write access comes back before the unregistering below, which has to change the list.
    QFile::setPermissions(QString::fromStdString(home.paths.desktopEntry), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile::setPermissions(QString::fromStdString(home.paths.mimeAppsList), QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // The tools of the desktop agree with what was written.
    if (!QStandardPaths::findExecutable("desktop-file-validate").isEmpty()) {
        QProcess validate;
        validate.start("desktop-file-validate", {QString::fromStdString(home.paths.desktopEntry)});
        // The exit code means something only once the process has ended, so a timeout stops the
        // test here.
        ASSERT_TRUE(validate.waitForFinished(30000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
    }
    if (!QStandardPaths::findExecutable("xdg-mime").isEmpty()) {
        QProcess query;
        // Without this environment the tool would answer from the real user's configuration.
        query.setProcessEnvironment(home.environment());
        query.start("xdg-mime", {"query", "default", "x-scheme-handler/mirvocalendar"});
        ASSERT_TRUE(query.waitForFinished(30000));
        EXPECT_EQ(query.readAllStandardOutput().trimmed(), "mirvo-calendar.desktop");
    }

    // Another copy's unregistering leaves them; this one's removes both.
    UnregisterWindowsIntegration(home.portable, home.paths);
    // The entry's Exec line names the installed copy, so the portable path does not match it.
    EXPECT_TRUE(QFile::exists(QString::fromStdString(home.paths.desktopEntry)));
    UnregisterWindowsIntegration(home.installed, home.paths);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(home.paths.desktopEntry)));
    // The list is back to its seeded text, byte for byte, with no extra blank line.
    EXPECT_EQ(readText(home.paths.mimeAppsList),
              "[Default Applications]\ntext/html=browser.desktop\n\n[Added Associations]\nx=y;\n");
}

TEST(WindowsIntegration, ExecLineQuotesThePathOnlyWhenItMust)
{
    EXPECT_NE(DesktopEntryText("/opt/mirvo/new_mirvo_calendar").find("Exec=/opt/mirvo/new_mirvo_calendar --share-invitation %u\n"),
              std::string::npos);
    // Two layers of escaping apply. Quoting puts a backslash before each quote, dollar sign and
    // backslash; the string value then doubles every backslash. The single backslash before "d"
    // thus becomes two and then four. A percent sign is doubled because a single one would start a
    // field code.
    const std::string entry = DesktopEntryText("/opt/a \"b\" $c\\d 100%/new_mirvo_calendar");
    EXPECT_NE(entry.find("Exec=\"/opt/a \\\\\"b\\\\\" \\\\$c\\\\\\\\d 100%%/new_mirvo_calendar\" --share-invitation %u\n"),
              std::string::npos)
        << entry;
}

// A path is accepted only for an existing regular .exe file directly inside the staging folder.
// Each rejected file differs from that in one respect, so a failure points at one rule.
TEST(WindowsIntegration, UpdateInstallerPathRules)
{
    const QString staging = QDir::tempPath() + "/MirvoCalendarUpdate";
    QDir(staging).removeRecursively();
    QDir().mkpath(staging + "/sub");
    // A folder with the right extension: only its kind can rule it out.
    QDir().mkpath(staging + "/setup.exe");
    // The upper-case extension belongs to the file that must be accepted, so the extension check
    // has to ignore case.
    for (const QString &file : {staging + "/MirvoCalendar-Setup.EXE", staging + "/sub/setup.exe", staging + "/notes.txt",
                                QDir::tempPath() + "/outside.exe"}) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    }
    // The link's target is the acceptable installer, so being a link is the only ground for
    // refusal.
    QFile::link(staging + "/MirvoCalendar-Setup.EXE", staging + "/link.exe");
    const auto valid = [](const engine::EncodableValue &args) { return ValidateUpdateInstallerPath(args).has_value(); };
    const auto path = [](const QString &p) { return engine::makeMap({{"path", p.toStdString()}}); };
    // The result is the cleaned path, not the text passed in: the detour through ".." is gone.
    EXPECT_EQ(ValidateUpdateInstallerPath(path(staging + "/../MirvoCalendarUpdate/MirvoCalendar-Setup.EXE")),
              (staging + "/MirvoCalendar-Setup.EXE").toStdString());
    EXPECT_FALSE(valid(path(staging + "/sub/setup.exe"))) << "a subfolder";
    EXPECT_FALSE(valid(path(staging + "/notes.txt"))) << "another extension";
    EXPECT_FALSE(valid(path(staging + "/setup.exe"))) << "a folder";
    EXPECT_FALSE(valid(path(staging + "/link.exe"))) << "a link";
    EXPECT_FALSE(valid(path(staging + "/missing.exe"))) << "missing";
    EXPECT_FALSE(valid(path(QDir::tempPath() + "/outside.exe"))) << "outside the staging folder";
    EXPECT_FALSE(valid(engine::makeMap({{"path", (staging + "/\xFF.exe").toStdString()}})));
    // The bad byte is appended to a std::string because a QString would replace it first. 0xC3
    // opens a two-byte sequence that "." cannot continue.
    EXPECT_FALSE(valid(engine::makeMap({{"path", std::string((staging + "/a").toStdString()) + "\xC3.exe"}}))) << "not UTF-8";
    EXPECT_FALSE(valid(engine::makeMap({{"path", ""}})));
    // Arguments of the wrong type, here a number and below a bare string instead of a map, must
    // give no value.
    EXPECT_FALSE(valid(engine::makeMap({{"path", 5}})));
    EXPECT_FALSE(valid(engine::EncodableValue("x.exe")));
    QDir(staging).removeRecursively();
    // This file lies beside the staging folder, so removing that folder does not take it along.
    QFile::remove(QDir::tempPath() + "/outside.exe");
}

/*
 * Makes an installed copy of the calendar the user's handler for its link scheme, undoes that, and
 * answers a few questions about the system and a downloaded installer. IsInstalled gates
 * registration: the executable's folder must be listed in an install list. Registration then
 * writes a desktop entry that records the executable, and names that entry as the scheme's default
 * in mimeapps.list. Unregistration reads the record back and touches nothing unless it names the
 * same executable. The files are the only state, read afresh on each call; their text is edited by
 * pure string helpers.
 */
#include "runner/system/windows_integration.h"

#include "engine/channel_arguments.h"
#include "runner/system/toast_identity.h"
#include "runner/text_conversion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <sys/stat.h>
#include <sys/utsname.h>

namespace runner::system {

namespace {

QString fromUtf8(const std::string &text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// A file that cannot be opened, or is larger than 1048576 bytes, reads as empty text, so callers
// see it as they would an empty file.
std::string readSmallFile(const std::string &path)
{
    QFile file(fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly) || file.size() > (1 << 20))
        return {};
    return file.readAll().toStdString();
}

bool writeFile(const std::string &path, const std::string &text)
{
    const QString file = fromUtf8(path);
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
    // short write leaves the old contents whole. It does not create folders, hence the mkpath
    // before it.
    QSaveFile out(file);
    return out.open(QIODevice::WriteOnly) && out.write(text.data(), qint64(text.size())) == qint64(text.size()) &&
           out.commit();
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    // With <=, text that ends in a newline yields one more, empty line: "a\nb\n" gives "a", "b"
    // and "". Empty text gives a single empty line. After the last piece, start is size + 1 and
    // the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(std::move(line));
        start = end + 1;
    }
    return out;
}

// A desktop entry's string value: backslash escapes for the characters that
// would end or change it.
std::string escapeValue(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c; break;
        }
    }
    return out;
}

// One argument of an Exec line: as it is when it holds no reserved character
// (simple launchers split the line on spaces and take no quotes), otherwise
// quoted whole, a double quote, backquote, dollar or backslash inside taking a
// backslash before it; % is doubled either way (the field codes' escape).
std::string execArgument(const std::string &argument)
{
    static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    // "/opt/cal/app" stays bare, while "/opt/my cal/app" is wrapped in double quotes because of
    // its space.
    const bool quote = argument.find_first_of(kReserved) != std::string::npos;
    std::string out = quote ? "\"" : "";
    for (const char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            out += '\\';
        if (c == '%')
            out += '%';
        out += c;
    }
    return quote ? out + "\"" : out;
}

// The value of `key` in the [Desktop Entry] group, still escaped; none when missing.
std::optional<std::string> entryValue(const std::string &text, const std::string &key)
{
    bool inGroup = false;
    for (const std::string &line : lines(text)) {
        if (!line.empty() && line.front() == '[') {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        // The "=" is part of the match, so a longer key that merely begins with this one is passed
        // over. The first match in the group wins.
        if (inGroup && line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return std::nullopt;
}

constexpr char kDefaultsGroup[] = "[Default Applications]";
// Records which executable the entry belongs to; UnregisterWindowsIntegration compares it before
// removing anything.
constexpr char kExecutableKey[] = "X-Mirvo-Calendar-Executable";

// The user's default for the scheme in mimeapps.list; none when not set.
std::optional<std::string> schemeDefault(const std::string &text)
{
    bool inGroup = false;
    const std::string key = std::string(kSchemeHandlerType) + "=";
    for (const std::string &line : lines(text)) {
        if (!line.empty() && line.front() == '[') {
            inGroup = line == kDefaultsGroup;
            continue;
        }
        if (inGroup && line.rfind(key, 0) == 0)
            return line.substr(key.size());
    }
    return std::nullopt;
}

// mimeapps.list with the scheme's default set to `value`, or removed when
// `value` is none; every other line as it was.
std::string withSchemeDefault(const std::string &text, const std::optional<std::string> &value)
{
    const std::string key = std::string(kSchemeHandlerType) + "=";
    std::vector<std::string> out;
    bool inGroup = false, sawGroup = false, placed = false;
    std::vector<std::string> all = lines(text);
    // Drops the empty piece after a final newline; the join below ends each line with one, so
    // keeping it would add a blank line on every rewrite.
    if (!all.empty() && all.back().empty())
        all.pop_back();
    for (const std::string &line : all) {
        if (!line.empty() && line.front() == '[') {
            // The group ends here without the key having been seen, so the key goes in before the
            // next header; any later and it would fall into another group.
            if (inGroup && value && !placed) {
                out.push_back(key + *value);
                placed = true;
            }
            inGroup = line == kDefaultsGroup;
            sawGroup = sawGroup || inGroup;
            out.push_back(line);
            continue;
        }
        if (inGroup && line.rfind(key, 0) == 0) {
            // The first matching line is replaced where it stands and further duplicates are
            // dropped. Without a value, every match in the group goes.
            if (value && !placed)
                out.push_back(key + *value);
            placed = placed || value.has_value();
            continue;
        }
        out.push_back(line);
    }
    // Either the group ran to the end of the text, so appending still lands inside it, or there
    // was none and its header has to come first.
    if (value && !placed) {
        if (!sawGroup)
            out.push_back(kDefaultsGroup);
        out.push_back(key + *value);
    }
    std::string joined;
    for (const std::string &line : out)
        joined += line + "\n";
    return joined;
}

std::string configFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();
}

} // namespace

IntegrationPaths IntegrationPaths::forUser()
{
    const std::string config = configFolder();
    const std::string data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
    // The values are positional and must keep the order of the fields in IntegrationPaths.
    return {"/etc/MirvoCalendar/InstallDirs", config + "/MirvoCalendar/InstallDirs",
            data + "/applications/" + kDesktopEntryName, config + "/mimeapps.list"};
}

bool ClearWindowsReminders()
{
    // Without the activator the toasts under the identity are not this
    // executable's to clear: the maintenance switch must not report success.
    if (!IsActivatorRegistered())
        return false;
    // The host never writes the identity's activator value, so no reminder was
    // shown or scheduled under it: nothing needs clearing.
    return true;
}

std::string NormalizePath(const std::string &path)
{
    if (path.empty())
        return {};
    const QFileInfo info(fromUtf8(path));
    // The canonical path resolves links but is empty for a path that does not exist; then only the
    // text is cleaned, dropping "." and ".." parts.
    QString full = info.canonicalFilePath();
    if (full.isEmpty())
        full = QDir::cleanPath(info.absoluteFilePath());
    std::string out = full.toStdString();
    // The size test keeps the root "/" from becoming empty.
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

bool IsInstalled(const std::string &executablePath, const IntegrationPaths &paths)
{
    if (executablePath.empty())
        return false;
    // Only the folder is resolved, not a link in the executable's own name. The match is exact:
    // "/opt/cal/app" is installed when a list holds "/opt/cal" or "/opt/cal/", not when it holds
    // "/opt".
    const std::string folder = NormalizePath(QFileInfo(fromUtf8(executablePath)).absolutePath().toStdString());
    if (folder.empty())
        return false;
    for (const std::string *list : {&paths.machineInstallDirs, &paths.userInstallDirs}) {
        for (const std::string &line : lines(readSmallFile(*list))) {
            // Paths are case-sensitive here.
            if (!line.empty() && NormalizePath(line) == folder)
                return true;
        }
    }
    return false;
}

std::string DesktopEntryText(const std::string &executablePath)
{
    // The path is escaped twice on the Exec line, first as an argument, then as a string value:
    // "/opt/a$b" becomes "/opt/a\$b" in quotes, then its backslash is doubled. %u stays outside
    // execArgument, which would double its percent sign and stop the launcher from putting the
    // link there.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.0\n"
           "Name=Mirvo Calendar\n"
           "Comment=Opens Mirvo Calendar share links\n"
           "Exec=" +
           escapeValue(execArgument(executablePath)) +
           " --share-invitation %u\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "MimeType=" +
           std::string(kSchemeHandlerType) + ";\n" + kExecutableKey + "=" + escapeValue(executablePath) + "\n";
}

void RegisterWindowsIntegration(const std::string &executablePath, const IntegrationPaths &paths)
{
    if (!IsInstalled(executablePath, paths))
        return;
    const std::string entry = DesktopEntryText(executablePath);
    // Both files are written only when they differ, so repeated registration leaves them
    // untouched.
    if (readSmallFile(paths.desktopEntry) != entry)
        writeFile(paths.desktopEntry, entry);
    const std::string list = readSmallFile(paths.mimeAppsList);
    if (schemeDefault(list) != std::optional<std::string>(kDesktopEntryName))
        writeFile(paths.mimeAppsList, withSchemeDefault(list, std::string(kDesktopEntryName)));
}

void UnregisterWindowsIntegration(const std::string &executablePath, const IntegrationPaths &paths)
{
    if (executablePath.empty())
        return;
    const std::optional<std::string> named = entryValue(readSmallFile(paths.desktopEntry), kExecutableKey);
    // entryValue returns the value still escaped, so the path is escaped too before comparing. An
    // entry written for another copy stays, and so does its default.
    if (!named || *named != escapeValue(executablePath))
        return;
    QFile::remove(fromUtf8(paths.desktopEntry));
    const std::string list = readSmallFile(paths.mimeAppsList);
    // A default the user has since given to another program is kept.
    if (schemeDefault(list) == std::optional<std::string>(kDesktopEntryName))
        writeFile(paths.mimeAppsList, withSchemeDefault(list, std::nullopt));
}

std::string OsVersionString()
{
    utsname name{};
    if (::uname(&name) != 0)
        return {};
    // "6.1.0-18-amd64": the leading numbers, at most three.
    std::string out;
    int parts = 0;
    for (const char *p = name.release; *p && parts < 3;) {
        if (*p < '0' || *p > '9')
            break;
        std::string number;
        while (*p >= '0' && *p <= '9')
            number += *p++;
        out += (parts++ ? "." : "") + number;
        if (*p != '.')
            break;
        ++p;
    }
    return out;
}

std::string ProcessorArchitecture()
{
    utsname name{};
    if (::uname(&name) != 0)
        return {};
    const std::string machine = name.machine;
    if (machine == "x86_64" || machine == "amd64")
        return "x64";
    if (machine == "aarch64" || machine == "arm64")
        return "arm64";
    // Covers i386 to i686; a name not matched by these tests is returned unchanged.
    if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86")
        return "x86";
    return machine;
}

std::optional<std::string> ValidateUpdateInstallerPath(const engine::EncodableValue &arguments)
{
    const std::string *path = engine::ReadStringArgument(arguments, "path");
    if (!path || path->empty() || Utf8ToWide(*path).empty())
        return std::nullopt;
    // Cleaned as text only, so a link in the last component is still there for lstat to see. The
    // checks below and the result use this same string, not the raw argument.
    const QString cleaned = QDir::cleanPath(QFileInfo(fromUtf8(*path)).absoluteFilePath());
    const std::string staging =
        NormalizePath((QDir::tempPath() + QLatin1Char('/') + QLatin1String(kUpdateStagingFolder)).toStdString());
    // Both folders go through NormalizePath, so a temporary folder reached through a link still
    // matches. The file must lie directly in the staging folder; one in a subfolder is refused.
    const std::string parent = NormalizePath(QFileInfo(cleaned).absolutePath().toStdString());
    if (staging.empty() || parent != staging)
        return std::nullopt;
    if (!cleaned.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        return std::nullopt;
    // The file itself, never a link to one or a folder.
    struct stat st{};
    const QByteArray native = QFile::encodeName(cleaned);
    if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return cleaned.toStdString();
}

} // namespace runner::system

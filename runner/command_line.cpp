/*
 * Turns the start of the process into what the host works with: arguments as UTF-8, the folder of
 * the application's assets, and a share link given on the command line. ExtractShareInvitation
 * takes an argument list such as ReadCommandLine returns and puts the link through
 * ShareLinkRefusal, which compares it with the prefixes from AcceptedShareLinkPrefixes. No state
 * is kept between calls.
 */
#include "runner/command_line.h"

#include "protocol/share_origins.h"
#include "runner/text_conversion.h"

#include <QString>
#include <filesystem>
#include <unistd.h>

namespace runner {

std::vector<std::string> ReadCommandLine(int argc, char **argv)
{
    std::vector<std::string> out;
    for (int i = 1; i < argc && argv && argv[i]; ++i) {
        // Text that is not UTF-8 reaches the application empty, as invalid
        // UTF-16 does; never with replacement characters.
        if (!QByteArrayView(argv[i]).isValidUtf8()) {
            // An empty entry, rather than none, keeps the count and positions that
            // ExtractShareInvitation checks; as a link it is refused for its length.
            out.emplace_back();
            continue;
        }
        // Through UTF-16 so every argument obeys the same length and validity rules.
        const QString arg = QString::fromUtf8(argv[i]);
        out.push_back(WideToUtf8(reinterpret_cast<const char16_t *>(arg.utf16())));
    }
    return out;
}

std::string ExecutablePath()
{
    constexpr std::size_t kBuffer = 32768;
    std::string buffer(kBuffer, '\0');
    // readlink adds no terminator and cuts a long path without an error, so a result that fills
    // the buffer counts as cut off.
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), kBuffer);
    if (n <= 0 || std::size_t(n) >= kBuffer)
        return {};
    buffer.resize(std::size_t(n));
    return buffer;
}

std::string DataFolderFor(const std::string &executablePath)
{
    std::string folder = executablePath;
    auto isSep = [](char c) { return c == '/' || c == '\\'; };
    // Cut the last component and the separators before it, keeping a root separator.
    while (!folder.empty() && !isSep(folder.back()))
        folder.pop_back();
    // "/opt/app/run" is "/opt/app" after this and ends as "/opt/app/data"; "/run" stops at "/" and
    // gives "/data".
    while (folder.size() > 1 && isSep(folder.back()))
        folder.pop_back();
    if (folder.empty())
        return "data";
    if (!isSep(folder.back()))
        folder.push_back('/');
    return folder + "data";
}

std::vector<std::string> AcceptedShareLinkPrefixes()
{
    const auto lower = [](std::string text) {
        for (char &c : text) {
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        }
        return text;
    };
    std::vector<std::string> prefixes{share_origins::schemePrefix};
    for (std::string origin : {share_origins::overseas(), share_origins::domestic()}) {
        origin = lower(origin);
        while (!origin.empty() && origin.back() == '/')
            origin.pop_back();
        // Only an https origin with a host: a link over plain http is never taken.
        if (origin.rfind("https://", 0) == 0 && origin.size() > 8)
            prefixes.push_back(origin + share_origins::sharePath);
    }
    return prefixes;
}

std::string ShareLinkRefusal(const char *bytes, std::size_t length)
{
    if (!bytes || length < 1 || length > 32768)
        return "a share link has 1 to 32768 bytes";
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x21 || c > 0x7E || c == '"' || c == '<' || c == '>' || c == '\\')
            return "a share link holds printable ASCII only, without spaces, quotes, angle brackets or backslashes";
    }
    for (const std::string &prefix : AcceptedShareLinkPrefixes()) {
        // Shorter links are skipped before the loop reads prefix.size() bytes. An origin's prefix
        // runs past the slash after the host, so a longer host name that only starts alike does
        // not match.
        if (length < prefix.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < prefix.size() && same; ++i) {
            char c = bytes[i];
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
            same = c == prefix[i];
        }
        if (same)
            return {};
    }
    return "a share link begins with mirvocalendar://share-invitation? or a share origin's /calendar/share/";
}

bool IsAcceptedShareLink(const char *bytes, std::size_t length) { return ShareLinkRefusal(bytes, length).empty(); }

std::string ExtractShareInvitation(std::vector<std::string> &args, std::string *refusal)
{
    // Here `refusal` stays untouched, which tells a missing option from a refused link, as both
    // return an empty string.
    if (args.empty() || args.front() != "--share-invitation")
        return {};
    std::string link, why;
    if (args.size() != 2)
        why = "--share-invitation takes exactly one link";
    else
        why = ShareLinkRefusal(args[1].data(), args[1].size());
    if (why.empty())
        link = args[1];
    if (refusal)
        *refusal = why;
    args.clear();
    return link;
}

} // namespace runner

#include "runner/command_line.h"

#include "runner/text_conversion.h"

#include <QString>
#include <filesystem>
#include <unistd.h>

namespace runner {

std::vector<std::string> ReadCommandLine(int argc, char **argv)
{
    std::vector<std::string> out;
    for (int i = 1; i < argc && argv && argv[i]; ++i) {
        // Through UTF-16 so every argument obeys the same length and validity rules.
        const QString arg = QString::fromLocal8Bit(argv[i]);
        out.push_back(WideToUtf8(reinterpret_cast<const char16_t *>(arg.utf16())));
    }
    return out;
}

std::string ExecutablePath()
{
    constexpr std::size_t kBuffer = 32768;
    std::string buffer(kBuffer, '\0');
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
    while (folder.size() > 1 && isSep(folder.back()))
        folder.pop_back();
    if (folder.empty())
        return "data";
    if (!isSep(folder.back()))
        folder.push_back('/');
    return folder + "data";
}

bool IsAcceptedShareLink(const char *bytes, std::size_t length)
{
    static constexpr std::string_view kSchemePrefix = "mirvocalendar://share-invitation?";
    if (!bytes || length < 1 || length > 32768)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x21 || c > 0x7E || c == '"' || c == '<' || c == '>' || c == '\\')
            return false;
    }
    if (length < kSchemePrefix.size())
        return false;
    for (std::size_t i = 0; i < kSchemePrefix.size(); ++i) {
        char c = bytes[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != kSchemePrefix[i])
            return false;
    }
    return true;
}

std::string ExtractShareInvitation(std::vector<std::string> &args)
{
    if (args.empty() || args.front() != "--share-invitation")
        return {};
    std::string link;
    if (args.size() == 2 && IsAcceptedShareLink(args[1].data(), args[1].size()))
        link = args[1];
    args.clear();
    return link;
}

} // namespace runner

#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace runner {

// The arguments after the program name, each as UTF-8 (cut at 32,767 UTF-16 units).
std::vector<std::string> ReadCommandLine(int argc, char **argv);

// Full path of the running executable; empty when it cannot be read or would be cut off.
std::string ExecutablePath();

// The executable's folder plus "data": where the application module and its assets live.
std::string DataFolderFor(const std::string &executablePath);

// The beginnings a share link may have, in small letters: the app scheme's
// "mirvocalendar://share-invitation?" and, for each of the two share origins
// that is an https one, the origin followed by "/calendar/share/".
std::vector<std::string> AcceptedShareLinkPrefixes();

// Why a link is not taken; empty when it is. A link has 1 to 32768 bytes, each
// printable ASCII but a double quote, "<", ">" or a backslash, and begins with
// one of the accepted prefixes (compared without regard to ASCII case).
std::string ShareLinkRefusal(const char *bytes, std::size_t length);
// Whether a link may be handed to the application as a share invitation.
bool IsAcceptedShareLink(const char *bytes, std::size_t length);

// Takes the share link out of the arguments. When the first argument is
// "--share-invitation" the whole list is cleared, and the second argument is
// the link only when there are exactly two and it passes IsAcceptedShareLink;
// otherwise `refusal` (when given) says which rule refused it.
std::string ExtractShareInvitation(std::vector<std::string> &args, std::string *refusal = nullptr);

} // namespace runner

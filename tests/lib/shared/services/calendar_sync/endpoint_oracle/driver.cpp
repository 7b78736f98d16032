// Reads one endpoint per line on stdin, "<instant>\t<localDateTime>\t<zone>",
// and answers one line each, for endpoint_oracle.py: "OK <UTC seconds>" when
// the endpoint is valid, else "ERR <the refusal's text>".
#include "shared/services/calendar_sync/account_engine_seam.h"
#include "shared/utils/json.h"

#include <cstdio>
#include <cstring>
#include <string>

int main()
{
    char line[1024];
    std::string out;
    out.reserve(1 << 20);
    while (std::fgets(line, sizeof line, stdin)) {
        line[std::strcspn(line, "\r\n")] = '\0';
        char *instant = line;
        char *local = std::strchr(instant, '\t');
        char *zone = local ? std::strchr(local + 1, '\t') : nullptr;
        if (!zone)
            return 2;
        *local++ = '\0';
        *zone++ = '\0';
        const Json endpoint = {{"instant", instant}, {"localDateTime", local}, {"timeZone", zone}};
        try {
            const Instant at = AccountEngineSeam::validateEndpoint(endpoint);
            out += "OK " + std::to_string(at.seconds()) + '\n';
        } catch (const CalendarSyncFailure &failure) {
            out += "ERR " + failure.message().toStdString() + '\n';
        }
        if (out.size() > (1 << 20) - 1024) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

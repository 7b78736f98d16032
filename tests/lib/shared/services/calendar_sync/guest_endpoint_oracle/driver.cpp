// Reads one start per line on stdin, "<date-time text>\t<zone>", and answers
// one line each, for guest_endpoint_oracle.py: "<instant>\t<localDateTime>" of
// the endpoint a guest import makes of it, or "ERR".
#include "shared/models/calendar_event_codec.h"
#include "shared/utils/json.h"

#include <QString>
#include <cstdio>
#include <cstring>
#include <string>

int main()
{
    char line[1024];
    std::string out;
    while (std::fgets(line, sizeof line, stdin)) {
        line[std::strcspn(line, "\r\n")] = '\0';
        char *zone = std::strchr(line, '\t');
        if (!zone)
            return 2;
        *zone++ = '\0';
        try {
            const Json endpoint = CalendarEventCodec::endpoint(QString::fromUtf8(line), QString::fromUtf8(zone));
            out += endpoint["instant"].get<std::string>() + '\t' + endpoint["localDateTime"].get<std::string>() + '\n';
        } catch (const std::exception &) {
            out += "ERR\n";
        }
        if (out.size() > (1 << 20)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

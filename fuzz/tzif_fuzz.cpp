// libFuzzer target for the TZif reader and the POSIX TZ rule parser: any bytes
// must give a zone or none, and any zone must answer look-ups without faults.
#include "shared/utils/time_zone.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto rule = PosixTzRule::parse(bytes)) {
        for (qint64 s : {qint64(0), qint64(4102444800), qint64(-4102444800), qint64(1) << 62})
            (void)rule->isDstAt(s);
    }
    const auto zone = TimeZone::fromTzif(QStringLiteral("Fuzz/Zone"), bytes);
    if (!zone)
        return 0;
    // Instants around every transition and far away, some taken from the input itself.
    std::vector<qint64> probes = {0, -(qint64(1) << 40), qint64(1) << 40, 7258118400, std::numeric_limits<qint64>::min() / 2000000,
                                  std::numeric_limits<qint64>::max() / 2000000};
    for (qint64 t : zone->transitionSeconds()) {
        if (t > -(qint64(1) << 42) && t < (qint64(1) << 42)) {
            probes.push_back(t - 1);
            probes.push_back(t);
        }
    }
    if (size >= 8) {
        qint64 raw;
        std::memcpy(&raw, data + size - 8, 8);
        probes.push_back(raw / 4000000);
    }
    for (qint64 s : probes) {
        const Instant at = Instant::fromSeconds(s);
        const qint32 offset = zone->offsetAt(at);
        if (offset < -89999 || offset > 93599 || zone->recordAt(at).offsetSeconds != offset)
            std::abort();
        // A zone of brief flip-flopping offsets may leave a wall time unresolved; it must not fault.
        (void)zone->resolveWall(zone->wallMicrosAt(at));
    }
    return 0;
}

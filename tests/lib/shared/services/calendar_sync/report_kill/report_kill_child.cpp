// The child of the queue file's kill test: replaces the queue file of the
// cache folder argv[1] with write n, n + 1, ... from n = argv[2] on, printing
// each number once its write returned. Runs until killed.

#include "report_kill_plan.h"

#include "shared/services/calendar_sync/platform_sync_diagnostic_persistence.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    PlatformSyncDiagnosticPersistence persistence(QStringLiteral("overseas"), QString::fromLocal8Bit(argv[1]));
    for (long long n = std::atoll(argv[2]);; ++n) {
        persistence.write(report_kill::queueText(n));
        std::printf("%lld\n", n);
        std::fflush(stdout);
    }
}

#include "app/license_registry.h"

namespace app {

namespace {
QList<LicenseRegistry::Collector> &collectors()
{
    static QList<LicenseRegistry::Collector> list;
    return list;
}
} // namespace

void LicenseRegistry::add(Collector collector) { collectors().append(std::move(collector)); }

QList<LicenseRegistry::Entry> LicenseRegistry::collect()
{
    QList<Entry> out;
    for (const Collector &c : std::as_const(collectors()))
        out += c();
    return out;
}

int LicenseRegistry::collectorCount() { return int(collectors().size()); }

} // namespace app

#include "app/license_registry.h"

#include <QDir>
#include <QFile>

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

const QList<ShippedLicense> &LicenseRegistry::shippedLicenses()
{
    // Only what resources/assets holds: the logo is the one asset with a
    // licence note; everything else there is the project's own text.
    static const QList<ShippedLicense> files{
        {{QStringLiteral("mirvo-calendar-logo")}, QStringLiteral("LICENSE-logo.txt")},
    };
    return files;
}

void LicenseRegistry::addShipped(const QDir &assets)
{
    add([folder = assets.absolutePath()] {
        QList<Entry> out;
        for (const ShippedLicense &license : shippedLicenses()) {
            QFile file(QDir(folder).filePath(license.assetPath));
            if (file.open(QIODevice::ReadOnly | QIODevice::Text))
                out.append({license.packages, QString::fromUtf8(file.readAll())});
        }
        return out;
    });
}

} // namespace app

#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QDir;

namespace app {

// A licence text that ships among the module's assets.
struct ShippedLicense {
    QStringList packages;
    QString assetPath; // relative to the assets folder
};

// Licence texts of what the module ships, gathered only when someone asks.
class LicenseRegistry {
public:
    struct Entry {
        QStringList packages;
        QString text;
    };
    using Collector = std::function<QList<Entry>()>;

    static void add(Collector collector);
    // Runs every collector, in the order they were added.
    static QList<Entry> collect();
    static int collectorCount();

    // The licence files among the assets the build copies beside the module.
    static const QList<ShippedLicense> &shippedLicenses();
    // One collector for the shipped licences, reading them from `assets` when
    // collected; a file that cannot be read gives no entry.
    static void addShipped(const QDir &assets);
};

} // namespace app

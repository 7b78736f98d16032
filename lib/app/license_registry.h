#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace app {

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
};

} // namespace app

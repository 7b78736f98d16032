#pragma once

#include "protocol/channel_names.h"
#include "shared/utils/async.h"
#include "shared/utils/color_scheme.h"
#include "shared/utils/lifetime.h"
#include "shared/utils/observable.h"
#include "shared/utils/start_once.h"

#include <QString>
#include <QVariant>
#include <optional>

namespace app {

// One brightness's system colours of macOS (opaque ARGB).
struct MacOSColorSet {
    quint32 accent = 0;
    quint32 background = 0;
    quint32 separator = 0;
    quint32 text = 0;
    bool operator==(const MacOSColorSet &) const = default;

    // The colours until the system tells its own.
    static MacOSColorSet defaults(Brightness brightness);
    // A map of the four colours, each an opaque ARGB integer; none when any is missing or not one.
    static std::optional<MacOSColorSet> from(const QVariant &value);
};

// The system colours of macOS as the host reports them on the appearance
// channel, light and dark, and the colour scheme the application makes of
// them. A payload is taken only when both sets are whole; a push overtakes an
// answer asked for before it.
class MacOSSystemAppearance : public Observable {
public:
    static inline const QString defaultChannel = QString::fromLatin1(channels::macosAppearance::name);

    explicit MacOSSystemAppearance(QString channel = defaultChannel);
    ~MacOSSystemAppearance() override;

    const QString &channel() const { return channel_; }
    const MacOSColorSet &light() const { return light_; }
    const MacOSColorSet &dark() const { return dark_; }
    qint64 colorGeneration() const { return colorGeneration_; }

    // Once: listens for the host's changes, then asks for the colours. Later
    // calls join the first run; after dispose it completes at once. A platform
    // error or a missing handler keeps the defaults.
    Task<> initialize();
    void dispose();
    bool isDisposed() const { return lifetime_.ended(); }

    // The whole scheme of that brightness, made from its set (and the other set for the inverse roles).
    ColorScheme schemeFor(Brightness brightness) const;
    static ColorScheme schemeFor(Brightness brightness, const MacOSColorSet &own, const MacOSColorSet &other);

private:
    Task<> start();
    void apply_(const QVariant &value);

    QString channel_;
    MacOSColorSet light_ = MacOSColorSet::defaults(Brightness::light);
    MacOSColorSet dark_ = MacOSColorSet::defaults(Brightness::dark);
    bool handlerInstalled_ = false;
    qint64 colorGeneration_ = 0;
    Lifetime lifetime_;
    StartOnce starting_;
};

} // namespace app

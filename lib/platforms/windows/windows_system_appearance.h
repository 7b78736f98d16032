#pragma once

#include "protocol/channel_names.h"
#include "shared/utils/async.h"
#include "shared/utils/color_scheme.h"
#include "shared/utils/lifetime.h"
#include "shared/utils/observable.h"
#include "shared/utils/start_once.h"

#include <QString>
#include <optional>
#include <tuple>

namespace app {

// The Windows system accent colour, as the host reports it on the appearance
// channel; none until the host told one. Also sends the caption colours of the
// window frame to the host.
class WindowsSystemAppearance : public Observable {
public:
    static inline const QString channel = QString::fromLatin1(channels::windowsAppearance::name);
    static inline const QString windowChannel = QString::fromLatin1(channels::desktopWindow::name);

    WindowsSystemAppearance() = default;
    ~WindowsSystemAppearance() override;

    const std::optional<quint32> &accentColor() const { return accent_; }

    // Once: listens for the host's accent changes, then refreshes. Later calls
    // join the first run; after dispose it completes at once.
    Task<> initialize();
    // Asks the host for the accent. A platform error or a missing handler keeps
    // the value; an answer overtaken by a newer request or change is dropped.
    Task<> refresh();
    // Sends the frame colours of the scheme when they differ from the last sent.
    Task<> applyCaptionTheme(ColorScheme scheme);

    void dispose();
    bool isDisposed() const { return lifetime_.ended(); }

    // Fully opaque 32-bit colours only.
    static std::optional<quint32> accentFrom(const QVariant &value);

private:
    Task<> start();
    void apply_(const QVariant &value);

    std::optional<quint32> accent_;
    bool handlerInstalled_ = false;
    Lifetime lifetime_;
    StartOnce starting_;
    Generation requests_;
    std::optional<std::tuple<bool, quint32, quint32>> lastCaption_;
};

} // namespace app

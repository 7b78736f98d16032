#pragma once

#include "platforms/desktop/desktop_window_chrome.h"
#include "protocol/channel_names.h"
#include "shared/app/scope.h"
#include "shared/utils/color_scheme.h"

#include <QByteArray>
#include <optional>

namespace app {

// The macOS title bar: its height and the room its window buttons take at the leading edge.
struct MacOSTitlebarMetrics {
    static constexpr double kMaxHeight = 256;
    static constexpr double kMaxLeadingInset = 512;

    double height = 28;
    double leadingInset = 80;
    bool operator==(const MacOSTitlebarMetrics &) const = default;

    // A map {"height", "leadingInset"} of finite numbers within 0..256 and
    // 0..512; none for anything else.
    static std::optional<MacOSTitlebarMetrics> from(const QVariant &value);
};

// The chrome of the macOS window on its channel: the title bar's metrics and
// the system's sidebar symbol as the host tells them, the window's light or
// dark appearance, zoom and drag, and the window's growth for the inspector.
// A host without the channel leaves every value at its default and makes
// every request answer its neutral result. Listeners hear new metrics, the
// symbol and the pinned state.
class MacOSWindowChrome final : public DesktopWindowChrome {
public:
    static inline const QString defaultChannel = QString::fromLatin1(channels::macosWindow::name);

    explicit MacOSWindowChrome(QString channel = defaultChannel, MacOSTitlebarMetrics metrics = {});

    const MacOSTitlebarMetrics &metrics() const { return metrics_; }
    // The symbol's image bytes; none until the host gave a non-empty one.
    const std::optional<QByteArray> &sidebarSymbol() const { return sidebarSymbol_; }
    qint64 metricsGeneration() const { return metricsGeneration_; }
    const std::optional<Brightness> &windowBrightness() const { return windowBrightness_; }

    // True when the host resized the window. False without a call for a
    // content width that is not a finite number above 0, after dispose, and
    // for an error answer or a host without the channel.
    Task<bool> resizeForInspector(bool animated, bool inspectorVisible, double contentWidth,
                                  std::optional<double> toolPanelExpansion = std::nullopt);
    Task<> zoomWindow();
    Task<> beginWindowDrag();
    // Tells the window its appearance when it differs from the one last told.
    Task<> applyWindowBrightness(Brightness brightness);

protected:
    Task<> initializeWindowChrome() override;
    QVariant handlePlatformCall(const QString &method, const QVariant &arguments) override;

private:
    void applyMetrics_(const QVariant &value);
    Task<> perform_(QString method, QVariant arguments = {});

    MacOSTitlebarMetrics metrics_;
    std::optional<QByteArray> sidebarSymbol_;
    qint64 metricsGeneration_ = 0;
    std::optional<Brightness> windowBrightness_;
};

// Publishes the macOS chrome to the views below; they rebuild when it notifies.
class MacOSWindowChromeScope : public ui::Scope<MacOSWindowChromeScope, MacOSWindowChrome *> {
public:
    MacOSWindowChromeScope(QWidget *host, MacOSWindowChrome *chrome);
    // The chrome, registering the caller; none without a scope.
    static MacOSWindowChrome *maybeOf(QWidget *from);
};

} // namespace app

/*
 * Turns colour maps from the host into two stored colour sets and derives a full colour scheme
 * from them by blending. Data comes in by two paths, the answer to start()'s question and later
 * pushes through the handler, and both end in apply_(), which validates, stores and notifies. A
 * generation counter shared by the two paths decides whether the answer still counts. schemeFor()
 * only reads the stored sets, so listeners call it again after a notification to get new colours.
 */
#include "platforms/macos/macos_system_appearance.h"

#include "platforms/desktop/desktop_channel_values.h"
#include "shared/app/host_calls.h"
#include "shared/app/theme.h"
#include "shared/services/platform/method_channel_client.h"

#include <QVariantMap>
#include <algorithm>
#include <cmath>

namespace app {

namespace {

constexpr quint32 kWhite = ui::tokens::inkOnColor;
constexpr quint32 kBlack = ui::tokens::inkOnPale;

int channelOf(quint32 argb, int shift) { return int((argb >> shift) & 0xFF); }

// From `from` toward `to` by t, channel by channel (alpha too), rounded.
quint32 lerpColor(quint32 from, quint32 to, double t)
{
    // With t = 0.055, 0xFF000000 toward 0xFFFFFFFF gives 255 * 0.055 = 14.025, rounded to 14, so
    // 0xFF0E0E0E; alpha stays 255 because both ends are opaque. The clamp matters only for a t
    // outside 0 to 1, where a channel could otherwise spill into its neighbour.
    quint32 out = 0;
    for (const int shift : {24, 16, 8, 0}) {
        const double a = channelOf(from, shift);
        const double b = channelOf(to, shift);
        const int value = std::clamp(int(std::lround(a + (b - a) * t)), 0, 255);
        out |= quint32(value) << shift;
    }
    return out;
}

// The relative luminance of an opaque colour (sRGB, as the contrast rules define it).
double relativeLuminance(quint32 argb)
{
    // Undoes the sRGB transfer curve, since the weights below apply to linear light. They add up
    // to 1, so a grey's luminance equals its one linear channel: 0x80 gives about 0.216.
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(channelOf(argb, 16)) + 0.7152 * linear(channelOf(argb, 8))
        + 0.0722 * linear(channelOf(argb, 0));
}

} // namespace

MacOSColorSet MacOSColorSet::defaults(Brightness brightness)
{
    const bool dark = brightness == Brightness::dark;
    // Filled by position: accent, background, separator, text, the order in which the struct
    // declares them. All four are plain integers, so a swapped pair would still compile.
    return {ui::tokens::macOSAccent.of(dark), ui::tokens::macOSBackground.of(dark), ui::tokens::macOSSeparator.of(dark),
            ui::tokens::macOSText.of(dark)};
}

std::optional<MacOSColorSet> MacOSColorSet::from(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    const std::optional<quint32> accent = opaqueChannelColor(map.value(QStringLiteral("accent")));
    const std::optional<quint32> background = opaqueChannelColor(map.value(QStringLiteral("background")));
    const std::optional<quint32> separator = opaqueChannelColor(map.value(QStringLiteral("separator")));
    const std::optional<quint32> text = opaqueChannelColor(map.value(QStringLiteral("text")));
    if (!accent || !background || !separator || !text)
        return std::nullopt;
    return MacOSColorSet{*accent, *background, *separator, *text};
}

MacOSSystemAppearance::MacOSSystemAppearance(QString channel) : channel_(std::move(channel)) {}

MacOSSystemAppearance::~MacOSSystemAppearance() { dispose(); }

Task<> MacOSSystemAppearance::initialize()
{
    auto started = starting_.run(lifetime_, [this] { return start(); });
    co_await std::move(started);
}

Task<> MacOSSystemAppearance::start()
{
    // Taken before the wait because the object may be gone when the reply arrives. The test after
    // the wait reads this local first, so the members are not touched once the lifetime has ended.
    const auto alive = lifetime_.watch();
    // Installed before the question is sent, so a change pushed during the wait is not missed. The
    // handler captures this, which is why dispose() has to take it off the channel.
    HostCalls::instance().setHandler(channel_, [this](const QString &method, const QVariant &args) {
        if (!lifetime_.ended() && method == QLatin1String(channels::macosAppearance::colorsChanged))
            apply_(args);
        return QVariant();
    });
    handlerInstalled_ = true;
    // If this is 0 and a valid push raises the counter to 1 during the wait, the answer is
    // dropped. A malformed push does not raise it, so the answer still applies then.
    const qint64 generation = colorGeneration_;
    auto asking = MethodChannelClient::instance().invokeMethod(
        channel_, QString::fromLatin1(channels::macosAppearance::getColors), {});
    const ChannelReply reply = co_await std::move(asking);
    // Colours the host pushed meanwhile are newer than this answer.
    if (alive && reply.isSuccess() && colorGeneration_ == generation)
        apply_(reply.value);
}

void MacOSSystemAppearance::apply_(const QVariant &value)
{
    if (lifetime_.ended() || value.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap map = value.toMap();
    const std::optional<MacOSColorSet> light = MacOSColorSet::from(map.value(QStringLiteral("light")));
    const std::optional<MacOSColorSet> dark = MacOSColorSet::from(map.value(QStringLiteral("dark")));
    if (!light || !dark)
        return;
    // Counted before the comparison, so a push that repeats the current colours still outdates an
    // answer asked for earlier.
    ++colorGeneration_;
    if (*light == light_ && *dark == dark_)
        return;
    // Both sets change before listeners hear of it, so they never see a new light set beside an
    // old dark one.
    light_ = *light;
    dark_ = *dark;
    notifyListeners();
}

void MacOSSystemAppearance::dispose()
{
    // A second call does nothing, which lets the destructor follow an explicit dispose().
    if (lifetime_.ended())
        return;
    lifetime_.end();
    // Skipped if start() never ran, so an instance that was not initialized leaves the channel's
    // handler alone.
    if (handlerInstalled_)
        HostCalls::instance().setHandler(channel_, {});
}

ColorScheme MacOSSystemAppearance::schemeFor(Brightness brightness) const
{
    return brightness == Brightness::dark ? schemeFor(brightness, dark_, light_) : schemeFor(brightness, light_, dark_);
}

ColorScheme MacOSSystemAppearance::schemeFor(Brightness brightness, const MacOSColorSet &own,
                                             const MacOSColorSet &other)
{
    const bool dark = brightness == Brightness::dark;
    const quint32 A = own.accent;
    const quint32 B = own.background;
    const quint32 T = own.text;
    // The background moved toward white in the dark, toward black in the light.
    const auto toward = [&](double k) { return lerpColor(B, dark ? kWhite : kBlack, k); };
    // Text moved 24% toward the background: black text on white gives 255 * 0.24 = 61.2, so
    // 0xFF3D3D3D.
    const quint32 muted = lerpColor(T, B, 0.24);
    const quint32 tint = lerpColor(B, A, dark ? 0.24 : 0.12);
    const quint32 container = toward(0.055);
    const quint32 highest = toward(0.09);

    ColorScheme s;
    s.brightness = brightness;
    s.primary = A;
    // Near a luminance of 0.179 black and white ink contrast equally with the accent; above it
    // black reads better, below it white. Mid grey 0xFF808080, at about 0.216, gets the black ink.
    s.onPrimary = relativeLuminance(A) > 0.179 ? kBlack : kWhite;
    s.secondary = s.tertiary = s.onPrimaryFixedVariant = s.onSecondaryFixedVariant = s.onTertiaryFixedVariant =
        s.onSurfaceVariant = muted;
    s.onSecondary = s.onTertiary = s.surface = B;
    s.onSurface = s.onPrimaryContainer = s.onPrimaryFixed = s.onSecondaryContainer = s.onSecondaryFixed =
        s.onTertiaryContainer = s.onTertiaryFixed = T;
    s.primaryContainer = s.primaryFixed = s.primaryFixedDim = tint;
    s.secondaryContainer = s.secondaryFixed = s.tertiaryContainer = s.tertiaryFixed = container;
    s.secondaryFixedDim = s.tertiaryFixedDim = s.surfaceContainerHighest = highest;
    // The plain background is the dimmest surface in the dark and the brightest in the light, so
    // only the opposite end is blended.
    s.surfaceDim = dark ? B : lerpColor(B, kBlack, 0.055);
    s.surfaceBright = dark ? lerpColor(B, kWhite, 0.075) : B;
    // In the dark this is the one container that sinks below the background; the others rise from
    // it in steps of 2.5%, 4.5%, 6.5% and 9%.
    s.surfaceContainerLowest = dark ? lerpColor(B, kBlack, 0.15) : B;
    s.surfaceContainerLow = toward(0.025);
    s.surfaceContainer = toward(0.045);
    s.surfaceContainerHigh = toward(0.065);
    s.outline = lerpColor(T, B, 0.45);
    s.outlineVariant = own.separator;
    s.inverseSurface = other.background;
    s.inversePrimary = other.accent;
    s.onInverseSurface = other.text;
    s.error = ui::tokens::macOSError.of(dark);
    s.onError = ui::tokens::macOSOnError.of(dark);
    s.errorContainer = ui::tokens::macOSErrorContainer.of(dark);
    s.onErrorContainer = ui::tokens::macOSOnErrorContainer.of(dark);
    s.shadow = s.scrim = kBlack;
    // Zero alpha, so the tint is fully transparent.
    s.surfaceTint = 0;
    return s;
}

} // namespace app

#include "platforms/desktop/desktop_pane_preferences.h"

#include <QDebug>

namespace app {

Task<> DesktopPanePreferences::initialize()
{
    ++loads_;
    if (!loader_)
        co_return;
    const auto alive = lifetime_.watch();
    try {
        auto loading = loader_();
        const std::optional<Layout> stored = co_await std::move(loading);
        if (stored && alive)
            layout_ = *stored;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Could not load desktop pane preferences.");
    }
}

} // namespace app

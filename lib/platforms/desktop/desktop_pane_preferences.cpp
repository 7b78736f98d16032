/*
 * Keeps the desktop's pane state in memory and mirrors it as a JSON object in the preferences
 * store, under a key for each platform. The store has to be set before loading, or the defaults
 * stay. Saving updates the memory first and then writes through a shared block, where writes take
 * turns.
 */
#include "platforms/desktop/desktop_pane_preferences.h"

#include "platforms/desktop/desktop_window_sizing.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/utils/json.h"

#include <QDebug>

namespace app {

// What a queued write needs, kept alive by the write itself.
struct DesktopPanePreferences::Shared {
    std::shared_ptr<PreferencesStore> store;
    // The state last loaded or successfully written; none until then, so the first write is not
    // skipped.
    std::optional<PaneState> saved;
    SerialChain chain;
};

namespace {

// An unset value becomes null, which loading reads back as unset: an open inspector without a tool
// gives inspectorOpen true and tool null.
QString encode(const DesktopPanePreferences::PaneState &state)
{
    Json object = Json::object();
    object["inspectorOpen"] = state.inspectorOpen ? Json(*state.inspectorOpen) : Json(nullptr);
    object["tool"] = state.tool ? Json(state.tool->toStdString()) : Json(nullptr);
    return QString::fromStdString(object.dump());
}

// The parameters are taken by value because the coroutine may still be waiting after its caller
// has returned.
Task<> write(std::shared_ptr<DesktopPanePreferences::Shared> shared, QString key,
             DesktopPanePreferences::PaneState state)
{
    auto turn = co_await shared->chain.acquire();
    // Compared only once the turn has come, so a write repeating what the one before it stored is
    // skipped.
    if (!shared->store || shared->saved == state)
        co_return;
    try {
        auto writing = shared->store->set(key, encode(state));
        co_await std::move(writing);
        // Set only after the store has finished, so a failed write leaves the old value and the
        // same state can be tried again.
        shared->saved = state;
    } catch (const std::exception &) {
        qDebug().noquote() << QStringLiteral("Could not save desktop pane preferences.");
    }
}

} // namespace

DesktopPanePreferences::DesktopPanePreferences(TargetPlatform platform)
    : platform_(platform), shared_(std::make_shared<Shared>())
{
    paneState_.inspectorOpen = platform == TargetPlatform::windows;
    paneState_.tool = QStringLiteral("memo");
}

DesktopPanePreferences::~DesktopPanePreferences() = default;

QString DesktopPanePreferences::storageKey(TargetPlatform platform)
{
    const QString name = platform == TargetPlatform::macOS ? QStringLiteral("macos")
                         : platform == TargetPlatform::windows ? QStringLiteral("windows")
                                                               : QStringLiteral("other");
    return QStringLiteral("mirvo.") + name + QStringLiteral(".workspace.panes.v1");
}

const std::optional<DesktopPanePreferences::PaneState> &DesktopPanePreferences::savedState() const
{
    return shared_->saved;
}

void DesktopPanePreferences::setStore(std::shared_ptr<PreferencesStore> store)
{
    shared_->store = std::move(store);
}

Task<> DesktopPanePreferences::initialize()
{
    const std::shared_ptr<Shared> shared = shared_;
    if (!shared->store)
        co_return;
    try {
        auto reading = shared->store->get(storageKey());
        const std::optional<QString> text = co_await std::move(reading);
        if (!text)
            co_return;
        // Malformed text throws into the catch below, leaving the pane state as it was.
        const Json decoded = Json::parse(text->toStdString());
        if (!decoded.is_object())
            co_return;
        PaneState state;
        // Each field is read on its own, and a missing or wrongly typed one ends up unset, not at
        // its default.
        if (const auto it = decoded.find("inspectorOpen"); it != decoded.end() && it->is_boolean())
            state.inspectorOpen = it->get<bool>();
        if (const auto it = decoded.find("tool"); it != decoded.end() && it->is_string())
            state.tool = QString::fromStdString(it->get<std::string>());
        paneState_ = state;
        // Saving this same state again then writes nothing.
        shared->saved = state;
        // Asked only for a stored tool, and after the state is applied, so a failure here keeps
        // the loaded panes.
        if (state.tool) {
            auto asking = restoreToolWindowExpansion(platform_);
            toolWindowExpansion_ = co_await std::move(asking);
        }
    } catch (const std::exception &) {
        qDebug().noquote() << QStringLiteral("Could not load desktop pane preferences.");
    }
}

Task<> DesktopPanePreferences::save(std::optional<bool> inspectorOpen, std::optional<QString> tool)
{
    paneState_ = PaneState{inspectorOpen, std::move(tool)};
    return write(shared_, storageKey(), paneState_);
}

} // namespace app

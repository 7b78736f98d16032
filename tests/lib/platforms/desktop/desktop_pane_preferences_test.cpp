/*
 * Checks what the desktop panes remember between runs and how requests to resize the window read
 * the host's replies. The fixture scripts the host channel with hostExpansion and builds
 * preferences over an in-memory store with loaded, so a test that expects an expansion must script
 * the host before it loads. The store stays in the fixture, which lets the save tests compare the
 * stored text and the number of writes. The last test bypasses the store and drives the request
 * functions against the channel directly.
 */
#include "lib/platforms/windows/chrome_fixture.h"

#include "platforms/desktop/desktop_pane_preferences.h"
#include "platforms/desktop/desktop_window_sizing.h"
#include "shared/services/storage/preferences_store.h"

using app::DesktopPanePreferences;
using chrome_test::ChromeTest;
using testing_support::await;

namespace {

const QString kKey = QStringLiteral("mirvo.windows.workspace.panes.v1");

class PanePreferencesTest : public ChromeTest {
protected:
    // The host keeps this expansion with the saved window size.
    void hostExpansion(QVariant value)
    {
        // The value is captured by copy because the answer is called long after this method has
        // returned. Other methods get an empty success.
        host.answer = [value](const QString &method, const QVariant &) {
            return method == QLatin1String("getToolPanelWindowExpansion") ? ChannelReply::success(value)
                                                                          : ChannelReply::success();
        };
    }
    std::unique_ptr<DesktopPanePreferences> loaded(std::optional<QString> stored,
                                                   TargetPlatform platform = TargetPlatform::windows)
    {
        // Each call starts a new store, so one case can't read what another left. With nullopt
        // nothing is seeded, and a test that counts writes starts from zero.
        store = std::make_shared<MemoryPreferencesStore>();
        if (stored)
            await(store->set(DesktopPanePreferences::storageKey(platform), *stored));
        auto panes = std::make_unique<DesktopPanePreferences>(platform);
        // The store has to be set before initialize, which reads the saved state from it.
        panes->setStore(store);
        await(panes->initialize());
        return panes;
    }
    std::shared_ptr<MemoryPreferencesStore> store;
};

TEST_F(PanePreferencesTest, KeysNameThePlatform)
{
    // Both keys are written out in full, so a changed key, under which state already stored would
    // no longer be found, fails here.
    EXPECT_EQ(DesktopPanePreferences::storageKey(TargetPlatform::windows), kKey);
    EXPECT_EQ(DesktopPanePreferences::storageKey(TargetPlatform::macOS), "mirvo.macos.workspace.panes.v1");
}

TEST_F(PanePreferencesTest, ReadsWhatIsStoredAndKeepsTheDefaultsOtherwise)
{
    using State = DesktopPanePreferences::PaneState;
    struct Case {
        const char *name;
        std::optional<QString> stored;
        State state;
        bool saved;
        double expansion;
    };
    const State defaults{true, QStringLiteral("memo")};
    hostExpansion(320.0);
    // Text that is no JSON object counts as nothing saved and gives the defaults. An object with
    // unusable values still counts as saved, but its state equals an empty PaneState.
    const Case cases[] = {
        {"nothing stored", std::nullopt, defaults, false, 0},
        {"malformed text", QStringLiteral("{inspector"), defaults, false, 0},
        {"not an object", QStringLiteral("[true]"), defaults, false, 0},
        {"a stored tool", QStringLiteral(R"({"inspectorOpen":false,"tool":"eventTrash"})"),
         {false, QStringLiteral("eventTrash")}, true, 320},
        {"values of the wrong type", QStringLiteral(R"({"inspectorOpen":"yes","tool":3})"), {}, true, 0},
        {"no tool", QStringLiteral(R"({"inspectorOpen":true,"tool":null})"), {true, std::nullopt}, true, 0},
    };
    // The host's calls are not cleared between rounds, so the count after the loop covers all six
    // loads.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto panes = loaded(c.stored);
        EXPECT_EQ(panes->paneState(), c.state);
        EXPECT_EQ(panes->savedState().has_value(), c.saved);
        EXPECT_EQ(panes->toolWindowExpansion(), c.expansion);
    }
    // Only a stored tool asks the host.
    EXPECT_EQ(host.callsTo(QStringLiteral("getToolPanelWindowExpansion")).size(), 1);
    // Elsewhere the inspector starts closed.
    EXPECT_EQ(loaded(std::nullopt, TargetPlatform::macOS)->paneState(), (State{false, QStringLiteral("memo")}));
}

TEST_F(PanePreferencesTest, SavesInOrderAndOnlyWhatDiffers)
{
    const auto panes = loaded(std::nullopt);
    // Three saves in a burst: each waits for the one before; the last state is stored.
    Task<> first = panes->save(true, QStringLiteral("memo"));
    Task<> second = panes->save(true, QStringLiteral("memo"));
    Task<> third = panes->save(false, std::nullopt);
    // The new state shows at once, before any of the three writes has been awaited.
    EXPECT_EQ(panes->paneState(), (DesktopPanePreferences::PaneState{false, std::nullopt}));
    await(std::move(first));
    await(std::move(second));
    await(std::move(third));
    // The first save is written although it equals the defaults, since nothing was stored yet. The
    // second repeats it and is skipped, and the third differs, which makes two.
    EXPECT_EQ(store->writeCount(), 2);
    EXPECT_EQ(store->values().value(kKey), R"({"inspectorOpen":false,"tool":null})");

    await(panes->save(true, QStringLiteral("memo")));
    EXPECT_EQ(store->values().value(kKey), R"({"inspectorOpen":true,"tool":"memo"})");
    await(panes->save(true, QStringLiteral("memo")));
    EXPECT_EQ(store->writeCount(), 3);

    // A failed write keeps what was saved, so the same state is written again later.
    store->setWriteFailure(QStringLiteral("disk full"));
    // The failure does not reach the caller: the await returns normally and only savedState tells
    // that "ai" was not stored.
    await(panes->save(true, QStringLiteral("ai")));
    EXPECT_EQ(panes->savedState()->tool, "memo");
    store->setWriteFailure({});
    await(panes->save(true, QStringLiteral("ai")));
    EXPECT_EQ(store->values().value(kKey), R"({"inspectorOpen":true,"tool":"ai"})");
}

TEST_F(PanePreferencesTest, WindowRequestsSendDoublesAndCountOnlyAYes)
{
    struct Case {
        const char *name;
        ChannelReply reply;
        bool accepted;
        double expansion;
    };
    // Each reply goes to all three requests. The resizes accept only a true, the expansion only
    // the number 320, whether double or integer; 319.5 gives 0.
    const Case cases[] = {
        {"true", ChannelReply::success(true), true, 0},
        {"false", ChannelReply::success(false), false, 0},
        {"empty", ChannelReply::success(), false, 0},
        {"an error", ChannelReply::error(QStringLiteral("unavailable")), false, 0},
        {"no handler", ChannelReply::missing(), false, 0},
        {"320.0", ChannelReply::success(320.0), false, 320},
        {"320 as an integer", ChannelReply::success(320), false, 320},
        {"another number", ChannelReply::success(319.5), false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the calls lets the indexes 0 to 2 below stand for this round's requests in the
        // order they are made.
        host.calls.clear();
        host.answer = [&c](const QString &, const QVariant &) { return c.reply; };
        EXPECT_EQ(await(app::resizeWindowsToolWindow(1280, 320)), c.accepted);
        EXPECT_EQ(await(app::resizeWindowsInspectorWindow(900)), c.accepted);
        EXPECT_EQ(await(app::restoreToolWindowExpansion(TargetPlatform::windows)), c.expansion);
        ASSERT_EQ(host.calls.size(), 3);
        const QVariantMap tool = host.calls[0].arguments.toMap();
        EXPECT_EQ(tool.value("contentWidth").typeId(), QMetaType::Double);
        EXPECT_EQ(tool.value("contentWidth").toDouble(), 1280.0);
        EXPECT_EQ(tool.value("toolPanelExpansion").typeId(), QMetaType::Double);
        EXPECT_EQ(tool.value("toolPanelExpansion").toDouble(), 320.0);
        EXPECT_EQ(host.calls[1].arguments.toMap().value("contentWidth").typeId(), QMetaType::Double);
    }
    // A channel that breaks counts as a refusal.
    host.answer = [](const QString &, const QVariant &) { return ChannelReply::success(true); };
    // The host would answer true, so the false below can only come from the broken method.
    host.broken << QStringLiteral("resizeForToolPanel");
    EXPECT_FALSE(await(app::resizeWindowsToolWindow(1280, 0)));
}

} // namespace

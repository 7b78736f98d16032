/*
 * Exercises how web views share one browser environment: openings at the same time, a failed
 * creation, removal while waiting, and the machine's own engine. The tests with a held probe
 * install it through `useRuntime`, open views that queue behind it, and settle it with `openGate`.
 * `versionAsks_` counts the probe's calls and so tells a shared environment from one asked for
 * anew. An environment that was created stays, so `resetForTesting` has to come before a fresh
 * round.
 */
#include "web_view_fixture.h"

#include "shared/utils/errors.h"

#include <QStandardPaths>
#include <QWebEngineView>

using namespace web_view_testing;

namespace {

class WebViewEnvironmentTest : public WebViewFixture {};

TEST_F(WebViewEnvironmentTest, ViewsOpenedTogetherWaitForOneProfileInTheCacheFolder)
{
    useRuntime(/*held=*/true);
    ViewRecord &first = newRecord();
    ViewRecord &second = newRecord();
    WindowsWebView *a = open(first, anything);
    WindowsWebView *b = open(second, anything);
    // Both views are open by now, yet the probe ran once: the second view joined the creation that
    // the first had started. Draining afterwards gives a stray second probe time to show.
    ASSERT_TRUE(waitUntil([&] { return versionAsks_ == 1; }));
    testing_support::drainEvents();

    // Waiting: an empty box that takes the space it is given.
    EXPECT_EQ(a->browserView(), nullptr);
    EXPECT_TRUE(a->findChildren<QWidget *>().isEmpty());
    EXPECT_EQ(a->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(a->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(a->width(), window_->width());
    EXPECT_EQ(first.created + second.created, 0);

    openGate(true);
    ASSERT_TRUE(waitUntil([&] { return first.created == 1 && second.created == 1; }));
    EXPECT_EQ(versionAsks_, 1);
    QWebEngineProfile *profile = first.controller->page()->profile();
    EXPECT_EQ(second.controller->page()->profile(), profile);
    EXPECT_EQ(profile->persistentStoragePath(), cacheFolder_ + QStringLiteral("/WebView2"));
    EXPECT_TRUE(profile->cachePath().startsWith(cacheFolder_ + QStringLiteral("/WebView2/")));
    EXPECT_FALSE(profile->isOffTheRecord());
    EXPECT_EQ(a->browserView(), first.controller->page()->parent());
    EXPECT_NE(b->browserView(), nullptr);

    // Created once, it stays: a later view asks nothing of the machine.
    ViewRecord &third = newRecord();
    open(third, anything);
    ASSERT_TRUE(waitUntil([&] { return third.created == 1; }));
    EXPECT_EQ(versionAsks_, 1);
    EXPECT_EQ(third.controller->page()->profile(), profile);
}

TEST_F(WebViewEnvironmentTest, AFailedCreationIsToldToEveryWaiterAndForgotten)
{
    struct Case {
        const char *what;
        bool available;
        bool withCacheFolder;
        QString message;
    };
    // Each case withholds one need. In the first the gate answers false, so `heldVersion` gives no
    // version; in the second it answers true and the failure comes from the empty cache path.
    const Case cases[] = {
        {"no engine", false, true, QStringLiteral("WebView2 Runtime is unavailable")},
        {"no cache folder", true, false, QStringLiteral("Windows application cache directory is unavailable")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The round before ended with an environment that exists, and a new view would take it
        // without asking. The count goes back to zero as well, since the checks below expect
        // exactly 1, 2 and 3.
        WebViewEnvironment::resetForTesting();
        cacheFolder_ = testing_support::tempDir();
        versionAsks_ = 0;
        // Has to follow the new `cacheFolder_`, because `useRuntime` copies the path into its
        // lambda.
        useRuntime(/*held=*/true, c.available, c.withCacheFolder);
        ViewRecord &first = newRecord();
        ViewRecord &second = newRecord();
        WindowsWebView *a = open(first, anything);
        open(second, anything);
        ASSERT_TRUE(waitUntil([&] { return versionAsks_ == 1; }));
        openGate(c.available);
        ASSERT_TRUE(waitUntil([&] { return first.failed == 1 && second.failed == 1; }));
        EXPECT_EQ(versionAsks_, 1);
        EXPECT_EQ(first.created + second.created, 0);
        EXPECT_EQ(a->browserView(), nullptr);

        // Forgotten: the next one asks again, and is told why.
        try {
            // The gate keeps the answer it was completed with, so this second probe needs no
            // `openGate`.
            testing_support::await(WebViewEnvironment::obtain());
            ADD_FAILURE() << "the environment was created";
        } catch (const StateError &e) {
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_EQ(versionAsks_, 2);

        // Once the machine has what it needs, the next view creates it.
        useRuntime(/*held=*/false);
        ViewRecord &later = newRecord();
        open(later, anything);
        ASSERT_TRUE(waitUntil([&] { return later.created == 1; }));
        EXPECT_EQ(later.failed, 0);
        EXPECT_EQ(versionAsks_, 3);
        EXPECT_EQ(first.failed, 1);
    }
}

TEST_F(WebViewEnvironmentTest, AViewRemovedWhileTheEnvironmentIsMadeHearsNothing)
{
    for (const bool available : {true, false}) {
        SCOPED_TRACE(available ? "created" : "failed");
        WebViewEnvironment::resetForTesting();
        useRuntime(/*held=*/true, available);
        ViewRecord &deleted = newRecord();
        ViewRecord &unmounted = newRecord();
        ViewRecord &kept = newRecord();
        QPointer<WindowsWebView> gone = open(deleted, anything);
        WindowsWebView *closing = open(unmounted, anything);
        open(kept, anything);
        ASSERT_TRUE(waitUntil([&] { return versionAsks_ > 0; }));
        // Two ways of going: one view is destroyed outright, the other stays in the window and is
        // marked as unmounted.
        delete gone.data();
        ui::markUnmounted(closing);

        openGate(available);
        // Waiters resume in the order they asked: the kept view comes last.
        ASSERT_TRUE(waitUntil([&] { return kept.created + kept.failed == 1; }));
        testing_support::drainEvents();
        EXPECT_EQ(deleted.created + deleted.failed, 0);
        EXPECT_EQ(unmounted.created + unmounted.failed, 0);
        EXPECT_EQ(closing->browserView(), nullptr);
        // The next round waits for a count above zero; a leftover count would end that wait before
        // its own probe was asked.
        versionAsks_ = 0;
    }
}

TEST_F(WebViewEnvironmentTest, TheSystemRuntimeFindsTheEngineAndThePerUserCacheFolder)
{
    const WebViewRuntime system = WebViewRuntime::system();
    const std::optional<QString> version = testing_support::await(system.installedVersion());
    ASSERT_TRUE(version.has_value());
    EXPECT_FALSE(version->isEmpty());
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    ASSERT_FALSE(cache.isEmpty());
    EXPECT_EQ(system.cacheFolder(), cache);

    // A helper process that is not there: the engine would abort, so it counts as missing.
    const QByteArray saved = qgetenv("QTWEBENGINEPROCESS_PATH");
    qputenv("QTWEBENGINEPROCESS_PATH", QByteArray(cacheFolder_.toUtf8() + "/no-such-process"));
    const std::optional<QString> missing = testing_support::await(system.installedVersion());
    // An unset variable reads as empty, so an empty value is put back by unsetting it. This comes
    // before the view below is opened, which needs the real helper process.
    if (saved.isEmpty())
        qunsetenv("QTWEBENGINEPROCESS_PATH");
    else
        qputenv("QTWEBENGINEPROCESS_PATH", saved);
    EXPECT_FALSE(missing.has_value());

    // The shipped runtime: the profile's data under the cache folder.
    WebViewEnvironment::resetForTesting();
    ViewRecord &record = newRecord();
    open(record, anything);
    // Either outcome ends the wait, so a failed creation shows in the next line and not after 30
    // seconds.
    ASSERT_TRUE(waitUntil([&] { return record.created + record.failed > 0; }));
    ASSERT_EQ(record.created, 1);
    EXPECT_EQ(record.controller->page()->profile()->persistentStoragePath(), cache + QStringLiteral("/WebView2"));
}

} // namespace

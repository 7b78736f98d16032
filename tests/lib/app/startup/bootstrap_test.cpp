/*
 * Runs the application's start from the splash to ready or failed, with the platform answers and
 * the preferences store supplied by the fixture. A test sets `host`, `store` or `openPreferences`,
 * creates a bootstrap, waits with `settle` until loading has ended, then checks the phase and
 * whether splash or application exists. Where the moment in between matters, a Gate inside
 * `openPreferences` keeps the load suspended until the test releases it. Stored documents that
 * cannot be read have to end in Retry with their bytes unchanged. The last test follows when the
 * finished application gets its first paint.
 */
#include "startup_fixture.h"

#include "app/mirvo_bootstrap.h"
#include "app/splash_view.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/localized_messages.h"
#include "shared/utils/json.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>
#include <coroutine>
#include <sqlite3.h>

using namespace startup_test;
using app::MirvoBootstrap;
using app::SplashView;

namespace {

// Holds a coroutine until the test lets it go.
struct Gate {
    std::coroutine_handle<> waiting;
    bool open = false;
    struct Awaiter {
        Gate *gate;
        bool await_ready() const noexcept { return gate->open; }
        // Keeps one handle: a second coroutine waiting at the same gate would replace the first,
        // which would then never resume.
        void await_suspend(std::coroutine_handle<> h) { gate->waiting = h; }
        void await_resume() const noexcept {}
    };
    void release()
    {
        // Opened before resuming, so the coroutine is not caught again if it comes back to the
        // gate while it runs.
        open = true;
        // With nobody waiting, release only opens the gate. The handle is cleared before resuming,
        // since the coroutine may finish and leave it dangling.
        if (waiting)
            std::exchange(waiting, {}).resume();
    }
};

// Adds a bootstrap with a fixed logo and an English splash to the startup fixture, so texts can be
// compared literally.
class BootstrapTest : public StartupTest {
protected:
    std::unique_ptr<MirvoBootstrap> start()
    {
        MirvoBootstrap::Options options;
        options.logoPath = testing_support::sourcePath(QStringLiteral("resources/assets/logo.svg"));
        options.localeTag = QStringLiteral("en");
        return std::make_unique<MirvoBootstrap>(options);
    }
    // True for a failed load as well as a good one, so the phase has to be checked afterwards.
    static bool loaded(const MirvoBootstrap &b) { return !b.isLoading(); }
};

} // namespace

// The zone comes from the platform channel; without a handler, on an error or for an empty answer
// it is Asia/Tokyo.
TEST_F(BootstrapTest, SystemZoneOrTokyo)
{
    struct Case {
        const char *name;
        std::function<ChannelReply(const QString &, const QVariant &)> platform; // none: no handler
        QString expected;
    };
    const Case cases[] = {
        {"no handler", {}, QStringLiteral("Asia/Tokyo")},
        {"platform error", [](auto &, auto &) { return ChannelReply::error("unavailable"); }, "Asia/Tokyo"},
        {"empty answer", [](auto &, auto &) { return ChannelReply::success(QString()); }, "Asia/Tokyo"},
        {"system zone", [](auto &, auto &) { return ChannelReply::success(QStringLiteral("Europe/Berlin")); },
         "Europe/Berlin"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh host and store per case, so neither a handler nor a saved zone from the case
        // before decides the result.
        host = {};
        store = std::make_shared<MemoryPreferencesStore>();
        if (c.platform)
            host.answer(QStringLiteral("com.mirvo.calendar/platform"), c.platform);
        auto boot = start();
        ASSERT_TRUE(settle([&] { return loaded(*boot); }));
        ASSERT_EQ(boot->phase(), MirvoBootstrap::Phase::ready) << boot->lastError().value_or("").toStdString();
        EXPECT_EQ(boot->startupTimezone(), c.expected);
        EXPECT_EQ(boot->dependencies()->repository().workspace().settings().timezone(), c.expected);
        EXPECT_EQ(DataSyncService::instance().timeZone, c.expected);
        ASSERT_NE(boot->application(), nullptr);
        EXPECT_EQ(boot->splash(), nullptr);
    }
}

TEST_F(BootstrapTest, UnreadableWorkspaceShowsRetryAndKeepsTheStoredBytes)
{
    const QString corrupt = QStringLiteral("{\"version\": 1, \"calendars\": [tru");
    store = std::make_shared<MemoryPreferencesStore>(QHash<QString, QString>{{PreferencesStorage::workspaceKey, corrupt}});
    auto boot = start();
    ASSERT_TRUE(settle([&] { return loaded(*boot); }));
    ASSERT_EQ(boot->phase(), MirvoBootstrap::Phase::failed);
    SplashView *splash = boot->splash();
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->failureLabel()->text(),
              "Could not read local data. Existing data has been preserved. Please try again.");
    EXPECT_FALSE(splash->failureLabel()->isHidden());
    EXPECT_TRUE(splash->progressIndicator()->isHidden());
    EXPECT_EQ(splash->retryButton()->text(), "Retry");
    EXPECT_TRUE(splash->retryButton()->isEnabled());

    // Every retry runs all steps again and fails again while the document stays unreadable.
    for (int attempt = 2; attempt <= 3; ++attempt) {
        splash->retryButton()->click();
        // The first load counted as 1, so the two presses give 2 and 3, counted within the click
        // itself.
        EXPECT_EQ(boot->loadCount(), attempt);
        ASSERT_TRUE(settle([&] { return loaded(*boot); }));
        EXPECT_EQ(boot->phase(), MirvoBootstrap::Phase::failed);
    }
    EXPECT_EQ(store->values().value(PreferencesStorage::workspaceKey), corrupt);
    // Equal bytes could also mean the text was written back unchanged; a count of 0 rules that
    // out.
    EXPECT_EQ(store->writeCount(), 0);
}

namespace {

// The stored value's bytes in an SQLite store file, read and written around the store.
QByteArray storedValue(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT CAST(value AS BLOB) FROM preferences WHERE key = 'mirvo.workspace.v1'", -1, &stmt,
                       nullptr);
    QByteArray out;
    // The column's memory belongs to the statement, so the bytes are copied out before it is
    // finalized. Without a row the result is empty.
    if (sqlite3_step(stmt) == SQLITE_ROW)
        out = QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, 0)), sqlite3_column_bytes(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

void storeRawValue(const QString &path, const QByteArray &bytes)
{
    testing_support::await(SqlitePreferencesStore::open(path)); // creates the file, closed again
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    sqlite3_stmt *stmt = nullptr;
    // CAST marks the bytes as text without checking or converting them, so bytes that are not
    // UTF-8 reach the file as they are.
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO preferences VALUES ('mirvo.workspace.v1', CAST(? AS TEXT))",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    sqlite3_bind_blob(stmt, 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// A workspace document with one repeating event whose `field` (or the document's,
// for the archives) holds the JSON text `text`; no field: the document as it is.
QByteArray documentWith(const std::string &field, const QByteArray &text)
{
    Json doc = Workspace::empty(QStringLiteral("Asia/Tokyo")).toJson();
    doc["events"].push_back(Json::parse(R"({"id":"E","calendarId":"mirvo:LOCAL","title":"Standup",
        "start":"2026-03-02T01:00:00.000Z","end":"2026-03-02T02:00:00.000Z","allDay":false,"completed":false,
        "reminders":[],"timeZone":"Asia/Tokyo","exceptions":[],"attachments":[],
        "recurrence":{"specVersion":1,"frequency":"DAILY","interval":1,"weekStart":"MO","end":{"type":"NEVER"}}})"));
    doc["importedJapanArchive"] = Json::object();
    doc["importedAndroidArchives"] = Json::array();
    if (field.empty())
        return json::dump(doc);
    // The text goes in after the dump, because a Json value could not hold text that is not valid
    // JSON. For `title` the dump contains "@title@", and the marker with its quotes is replaced by
    // the text, which may therefore be an array, an object or a string followed by another key.
    const std::string marker = "@" + field + "@";
    (field.starts_with("imported") ? doc[field] : doc["events"][0][field]) = marker;
    return json::dump(doc).replace(QByteArray::fromStdString("\"" + marker + "\""), text);
}

QByteArray deepArray(int depth) { return QByteArray("[").repeated(depth) + QByteArray("]").repeated(depth); }
// The innermost {} adds a level: deepObject(2) gives {"a":{"a":{}}}, three levels.
QByteArray deepObject(int depth) { return QByteArray("{\"a\":").repeated(depth) + "{}" + QByteArray("}").repeated(depth); }

} // namespace

TEST_F(BootstrapTest, StoredDocumentsThatCannotBeReadAsWrittenShowRetryAndStayAsTheyAre)
{
    struct Case {
        const char *name;
        QByteArray document;
        bool readable;
    };
    // The first case is the control that shows the untouched document loads. In UTF-8, A0 can only
    // continue a character, FF does not occur, and E4 starts one of three bytes, of which E4 BA is
    // just two.
    const Case cases[] = {
        {"the document as written", documentWith("", {}), true},
        {"257 levels in the rule", documentWith("recurrence", deepArray(257)), false},
        {"100,000 levels in the rule", documentWith("recurrence", deepArray(100000)), false},
        {"100,000 levels in the exceptions", documentWith("exceptions", deepArray(100000)), false},
        {"100,000 levels in the attachments", documentWith("attachments", deepArray(100000)), false},
        {"100,000 levels in the Japan archive", documentWith("importedJapanArchive", deepObject(100000)), false},
        {"100,000 levels in the Android archives", documentWith("importedAndroidArchives", deepArray(100000)), false},
        {"100,000 levels under an unknown key", documentWith("unknown", deepArray(100000)), false},
        {"a title that is not UTF-8", documentWith("title", "\"Stand\xA0up\""), false},
        {"a key that is not UTF-8", documentWith("title", "\"Standup\",\"no\xFFte\":\"x\""), false},
        {"a title cut inside a character", documentWith("title", "\"Stand\xE4\xBA\""), false},
    };
    const QString failure = QStringLiteral("Could not read local data. Existing data has been preserved. Please try again.");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QDir(testing_support::tempDir()).filePath(QStringLiteral("preferences.sqlite3"));
        QFile::remove(path);
        storeRawValue(path, c.document);
        const QByteArray hash = QCryptographicHash::hash(storedValue(path), QCryptographicHash::Sha256);
        // The comparison at the end means something only if the broken bytes really reached the
        // file unchanged.
        ASSERT_EQ(storedValue(path), c.document);
        // Replaces the fixture's memory store by the SQLite file; `path` is captured by value
        // because the opener outlives this turn of the loop.
        openPreferences = [path]() -> Task<std::shared_ptr<PreferencesStore>> {
            co_return std::shared_ptr<PreferencesStore>(co_await SqlitePreferencesStore::open(path));
        };
        {
            // The block ends the bootstrap before the file is read again, so a write made while it
            // goes away would be noticed too.
            auto boot = start();
            ASSERT_TRUE(settle([&] { return loaded(*boot); }));
            if (c.readable) {
                EXPECT_EQ(boot->phase(), MirvoBootstrap::Phase::ready) << boot->lastError().value_or("").toStdString();
                continue;
            }
            ASSERT_EQ(boot->phase(), MirvoBootstrap::Phase::failed);
            ASSERT_NE(boot->splash(), nullptr);
            EXPECT_EQ(boot->splash()->failureLabel()->text(), failure);
            EXPECT_TRUE(boot->splash()->retryButton()->isEnabled());
            boot->splash()->retryButton()->click();
            ASSERT_TRUE(settle([&] { return loaded(*boot); }));
            EXPECT_EQ(boot->phase(), MirvoBootstrap::Phase::failed);
        }
        EXPECT_EQ(QCryptographicHash::hash(storedValue(path), QCryptographicHash::Sha256), hash);
    }
}

TEST_F(BootstrapTest, RetryIsDisabledWhileALoadRuns)
{
    openPreferences = []() -> Task<std::shared_ptr<PreferencesStore>> {
        // The co_return below is never reached but makes this a coroutine, so the error arises in
        // the awaited task and not in the plain call.
        throw PreferencesStoreError(QStringLiteral("Preferences store cannot be opened"));
        co_return std::shared_ptr<PreferencesStore>();
    };
    auto boot = start();
    ASSERT_TRUE(settle([&] { return loaded(*boot); }));
    ASSERT_EQ(boot->phase(), MirvoBootstrap::Phase::failed);

    Gate gate;
    int opened = 0;
    // The captures live in the closure and not in the coroutine frame, so this opener must not be
    // replaced while a load waits at the gate.
    openPreferences = [this, &gate, &opened]() -> Task<std::shared_ptr<PreferencesStore>> {
        ++opened;
        Gate::Awaiter held{&gate};
        co_await held;
        co_return store;
    };
    QPushButton *retry = boot->splash()->retryButton();
    retry->click();
    // From here the load stands at the gate and cannot end before the release.
    ASSERT_TRUE(settle([&] { return opened == 1; }));
    // The failure stays on screen with Retry disabled; presses and direct retries start nothing.
    EXPECT_TRUE(boot->isLoading());
    EXPECT_EQ(boot->splash()->state(), SplashView::State::failed);
    EXPECT_FALSE(retry->isHidden());
    EXPECT_FALSE(retry->isEnabled());
    retry->click();
    boot->retry();
    // The failed load and the one press that counted.
    EXPECT_EQ(boot->loadCount(), 2);

    gate.release();
    ASSERT_TRUE(settle([&] { return loaded(*boot); }));
    EXPECT_EQ(boot->phase(), MirvoBootstrap::Phase::ready);
    EXPECT_EQ(opened, 1);
    EXPECT_NE(boot->application(), nullptr);
}

TEST_F(BootstrapTest, RemovedBeforeTheLoadEndsLetsTheServicesGo)
{
    Gate gate;
    openPreferences = [this, &gate]() -> Task<std::shared_ptr<PreferencesStore>> {
        Gate::Awaiter held{&gate};
        co_await held;
        co_return store;
    };
    auto boot = start();
    // A stored handle means the load is suspended inside the opener.
    ASSERT_TRUE(settle([&] { return bool(gate.waiting); }));
    // The bootstrap goes while its load is suspended; the release then resumes the load, which has
    // to end without it.
    boot.reset();
    gate.release();
    testing_support::drainEvents();
    // The repository that was made for the removed view no longer listens to anything.
    EXPECT_EQ(DataSyncService::instance().repository(), nullptr);
}

TEST_F(BootstrapTest, SplashFollowsASystemLanguageChange)
{
    Gate gate;
    openPreferences = [this, &gate]() -> Task<std::shared_ptr<PreferencesStore>> {
        Gate::Awaiter held{&gate};
        co_await held;
        co_return store;
    };
    // A default-constructed QLocale is the current default, kept here to be put back.
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    MirvoBootstrap::Options options; // the platform locale, not a fixed one
    auto boot = std::make_unique<MirvoBootstrap>(options);
    const QString english = boot->splash()->nameLabel()->text();
    EXPECT_EQ(english, LocalizedMessages::text(u"en", "core.app.display_name"));

    QLocale::setDefault(QLocale(QStringLiteral("ja_JP")));
    // Changing the default locale sends no event by itself, so the one the system would cause is
    // sent by hand.
    QEvent change(QEvent::LocaleChange);
    QCoreApplication::sendEvent(boot.get(), &change);
    testing_support::drainEvents();
    EXPECT_EQ(boot->splash()->nameLabel()->text(), LocalizedMessages::text(u"ja", "core.app.display_name"));
    // The load has not failed, yet the texts for a failure have to change as well, for they may be
    // shown later.
    EXPECT_EQ(boot->splash()->failureLabel()->text(), LocalizedMessages::text(u"ja", "core.bootstrap.load_failed"));
    EXPECT_EQ(boot->splash()->retryButton()->text(), LocalizedMessages::text(u"ja", "core.bootstrap.retry"));

    QLocale::setDefault(before);
    // The load is finished so that no coroutine stays suspended with a pointer to the local gate.
    gate.release();
    ASSERT_TRUE(settle([&] { return loaded(*boot); }));
}

TEST_F(BootstrapTest, QtTextsInTheSplashLanguageUntilTheApplicationTakesOver)
{
    if (!qtTranslationsInstalled())
        GTEST_SKIP() << "Qt's translations are not installed in " << ui::ToolkitTranslation::folder().toStdString();
    Gate gate;
    openPreferences = [this, &gate]() -> Task<std::shared_ptr<PreferencesStore>> {
        Gate::Awaiter held{&gate};
        co_await held;
        co_return store;
    };
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    MirvoBootstrap::Options options;
    options.localeTag = QStringLiteral("ja"); // the splash's, while the process runs in English
    auto boot = std::make_unique<MirvoBootstrap>(options);
    // The same box is read twice, so the second check shows that an existing widget takes over the
    // new language.
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    EXPECT_EQ(standardButtonText(box, QDialogButtonBox::Cancel), "キャンセル");

    // The application's language, "system" by default, resolves to English.
    gate.release();
    ASSERT_TRUE(settle([&] { return loaded(*boot); }));
    ASSERT_NE(boot->application(), nullptr);
    testing_support::drainEvents();
    EXPECT_EQ(standardButtonText(box, QDialogButtonBox::Cancel), "Cancel");
    QLocale::setDefault(before);
}

namespace {

// A home that builds a part on the turn after it is made; the part builds its
// content on the turn after that. Each paint of the home notes whether the
// part's content was there. A restless one asks for its rebuild again every time.
class StagedHome : public ui::View {
public:
    StagedHome(QWidget *parent, bool restless) : ui::View(parent), restless_(restless) { markNeedsRebuild(); }
    std::vector<bool> paints;
    bool restless_;

protected:
    void rebuild() override
    {
        if (!part_) {
            part_ = new Part(this);
            part_->show();
        }
        // Asked from inside the rebuild, so a restless home has the next one pending whenever one
        // ends.
        if (restless_)
            markNeedsRebuild();
        update();
    }
    void paintEvent(QPaintEvent *) override { paints.push_back(part_ && part_->built); }

private:
    struct Part : ui::View {
        explicit Part(QWidget *parent) : ui::View(parent) { markNeedsRebuild(); }
        bool built = false;
        void rebuild() override
        {
            built = true;
            update();
        }
    };
    Part *part_ = nullptr;
};

} // namespace

TEST_F(BootstrapTest, TheApplicationIsFirstPaintedWithItsViewsBuiltOrOnceTheLimitHasPassed)
{
    FakeClock clock;
    Clock::setInstance(&clock);
    // The fake clock is a local; the guard takes it out of use before it is destroyed, also when
    // an ASSERT leaves early.
    const auto restore = qScopeGuard([] { Clock::setInstance(nullptr); });
    // The clock stands still in the first round, so the paint there comes from the views being
    // built; in the second only the passed limit can bring it.
    for (const bool restless : {false, true}) {
        SCOPED_TRACE(restless ? "views that keep rebuilding" : "views built over turns");
        MirvoBootstrap::Options options;
        options.logoPath = testing_support::sourcePath(QStringLiteral("resources/assets/logo.svg"));
        options.localeTag = QStringLiteral("en");
        StagedHome *home = nullptr;
        // Called when the application is built, so `home` stays null until then; the waits below
        // test it first.
        options.homeBuilder = [&home, restless](QWidget *parent) { return home = new StagedHome(parent, restless); };
        QWidget window;
        window.resize(640, 480);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *boot = new MirvoBootstrap(options);
        // The layout gives the bootstrap to the window, which deletes it at the end of the round.
        layout->addWidget(boot);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        if (restless) {
            ASSERT_TRUE(settle([&] { return loaded(*boot) && home; }));
            // Turns pass but no time does, so the hold has to last. They are also more than the
            // part needs to be built, so the first paint finds it there even with a restless home.
            for (int turn = 0; turn < 20; ++turn)
                QCoreApplication::processEvents();
            EXPECT_TRUE(home->paints.empty()) << "painted while its views still build";
            clock.advance(MirvoBootstrap::paintHoldLimitMs);
        }
        ASSERT_TRUE(settle([&] { return loaded(*boot) && home && !home->paints.empty(); }));
        ASSERT_EQ(boot->phase(), MirvoBootstrap::Phase::ready) << boot->lastError().value_or("").toStdString();
        EXPECT_TRUE(home->paints.front()) << "painted before its part was built";
        EXPECT_TRUE(boot->updatesEnabled());

        // Later changes paint as they come.
        const std::size_t before = home->paints.size();
        home->update();
        ASSERT_TRUE(settle([&] { return home->paints.size() > before; }));
        // Ends the chain of rebuild requests before the window is torn down.
        home->restless_ = false;
    }
}

/*
 * Common ground for the date colour tests: process-wide fakes, services over memory and a window
 * shaped like the application's root. SetUp installs the fakes and builds the services, open()
 * then builds the window around them, and TearDown removes the window first because its widgets
 * use those services. The decoration store has a storage of its own, separate from the
 * workspace's, so a test can hold or fail colour writes without touching the settings. Tests call
 * settle() after an action and then compare the widgets, the store and the stored document.
 */
#pragma once

#include "shared/app/app_lifecycle.h"
#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/haptics.h"
#include "shared/app/message_host.h"
#include "shared/app/navigator.h"
#include "shared/app/theme.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/storage/storage_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/clock.h"
#include "shared/utils/json.h"
#include "support/memory_storage.h"
#include "support/qt_print.h"
#include "support/signed_in_account.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace date_colors_testing {

using testing_support::MemoryStorage;

// Colours are 0xAARRGGBB. Clear is a palette entry in its own right with the value 0, not the
// absence of a colour.
constexpr quint32 kClear = 0x00000000u;
constexpr quint32 kBlue = 0xFF007AFFu;
constexpr quint32 kPurple = 0xFFAF52DEu;
constexpr quint32 kIndigo = 0xFF5856D6u;
constexpr quint32 kCyan = 0xFF32ADE6u;
constexpr quint32 kRed = 0xFFFF3B30u;
constexpr quint32 kGray = 0xFF8E8E93u;

// Remembers every haptic played.
class RecordingHaptics final : public ui::Haptics {
public:
    std::vector<Feedback> played;
    void play(Feedback feedback) override { played.push_back(feedback); }
    int clicks() const { return int(std::count(played.begin(), played.end(), Feedback::selectionClick)); }
};

// A window like the application's root: theme (platform as asked), app scope
// with the real language tables and a guest repository, a message host, the
// input mode and a root navigator with a home page; a decoration store over a
// document in memory whose reads and writes the test can hold or fail.
class DateColorsFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        Clock::setInstance(&clock);
        ui::Haptics::setInstance(&haptics);
        ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::resumed);
        repository = std::make_unique<WorkspaceRepository>(workspaceStorage, AppSettings::windowsDefaults());
        testing_support::await(repository->initialize(QStringLiteral("Asia/Tokyo")));
        // English is set so that messages on screen can be compared with what english() looks up.
        testing_support::await(repository->updateSettings(Json{{"language", "en"}}));
        testing_support::await(language.initialize());
        // Shared with the store, so a test can change the hold and fail switches while the store
        // is using the storage.
        storage = std::make_shared<MemoryStorage>();
        // The store is not loaded here. That lets a test put a document into the storage or hold
        // its reads first.
        store = std::make_unique<MonthCalendarDecorationStore>(storage);
    }

    void TearDown() override
    {
        // The window goes before the store: its scope holds a plain pointer to the store, which
        // must not be left dangling under live widgets.
        window.reset();
        testing_support::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        store.reset();
        // The scheduler and the lifecycle are process-wide and would carry their state into the
        // next test. The haptics and clock pointers below refer to members of this fixture, so
        // they are cleared before it is destroyed.
        ui::FrameScheduler::instance().runFrame();
        ui::FrameScheduler::instance().setHeld(false);
        ui::AppLifecycle::instance().release();
        ui::Haptics::setInstance(nullptr);
        Clock::setInstance(nullptr);
    }

    // The window, on a desktop host (Windows, pointer) or a touch one.
    void open(bool desktop, QSize size = QSize(420, 760), Brightness brightness = Brightness::light,
              double textScale = 1.0, bool withStoreInScope = true)
    {
        window = std::make_unique<QWidget>();
        window->resize(size);
        ui::ThemeData data = ui::Theme::fallback();
        data.theme.platform = desktop ? TargetPlatform::windows : TargetPlatform::other;
        data.theme.brightness = brightness;
        data.theme.scheme = schemeFromSeed(0xFF3F6FD8u, brightness, SchemeVariant::tonalSpot);
        data.theme.pageBackground = data.theme.scheme.surface;
        data.theme.appBarBackground = data.theme.scheme.surface;
        data.textScale = textScale;
        theme = new ui::Theme(window.get(), data);
        AppServices services{repository.get(), &language, &account};
        // Passing false leaves the scope without a decoration store, while the fixture's own store
        // stays usable.
        services.decorations = withStoreInScope ? store.get() : nullptr;
        scope = new AppScope(window.get(), services);
        new CalendarInteraction(window.get(), CalendarInputMode::touch);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new ui::Navigator(window.get());
        layout->addWidget(nav);
        nav->pushRoute(ui::pageRoute(QStringLiteral("/"), [this](QWidget *parent) {
            // Kept in a QPointer, so the member turns null when the navigator's page is destroyed.
            home = new QWidget(parent);
            home->setAutoFillBackground(true);
            return home;
        }));
        messages = new ui::MessageHost(window.get());
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        settle();
    }

    void settle()
    {
        // Handling one event can post others, such as a closing page that schedules its own
        // deletion, hence several rounds. Deferred deletes are sent by hand because processing
        // events outside a running event loop leaves them queued.
        for (int i = 0; i < 3; ++i) {
            testing_support::drainEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // The text of the message bar shown, or empty.
    QString shownMessage() const
    {
        QWidget *bar = messages ? messages->current().bar() : nullptr;
        auto *label = bar ? bar->findChild<QLabel *>(QStringLiteral("app-message-text")) : nullptr;
        return label ? label->text() : QString();
    }

    // Takes the expected wording from the same language tables the widgets use, so a changed
    // translation does not break the tests.
    QString english(const char *key) const
    {
        return language.strings(QStringLiteral("en"), QStringLiteral("en")).t(QString::fromLatin1(key));
    }

    // The stored document's palette colours in order, and its opacity.
    QList<quint32> storedOrder() const
    {
        // Reads the stored text and not the store's memory, so it proves what was really written.
        // With nothing stored the list is empty.
        QList<quint32> out;
        if (!storage->text)
            return out;
        const Json doc = json::parse(*storage->text);
        for (const Json &entry : doc["palette"])
            out.append(entry["color"].get<quint32>());
        return out;
    }
    // Empty both when nothing is stored and when the document does not flag its opacity as
    // configured, even if it carries a number.
    std::optional<double> storedOpacity() const
    {
        if (!storage->text)
            return std::nullopt;
        const Json doc = json::parse(*storage->text);
        if (!doc.value("opacityConfigured", false))
            return std::nullopt;
        return doc["opacity"].get<double>();
    }

    // Settles in either case, but saves an image only when the environment names a directory. That
    // directory must exist, or the save fails and so does the test.
    void saveRender(const QString &name, QWidget *what = nullptr)
    {
        settle();
        const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
        if (!dir.isEmpty())
            EXPECT_TRUE((what ? what : window.get())->grab().toImage().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
    }

    FakeClock clock{Instant::fromMillis(1767225600000)};
    RecordingHaptics haptics;
    std::shared_ptr<testing_support::MemoryStorage> workspaceStorage = std::make_shared<testing_support::MemoryStorage>();
    std::unique_ptr<WorkspaceRepository> repository;
    LanguageService language{testing_support::sourcePath(QStringLiteral("resources/assets/i18n"))};
    testing_support::SignedInAccount account;
    std::shared_ptr<MemoryStorage> storage;
    std::unique_ptr<MonthCalendarDecorationStore> store;
    // Declared after the store and the services, so it is also destroyed before them if members
    // are torn down in reverse order.
    std::unique_ptr<QWidget> window;
    // This pointer and the three after it do not own anything: open() sets them, and they are
    // stale once the window is reset.
    ui::Theme *theme = nullptr;
    AppScope *scope = nullptr;
    ui::Navigator *nav = nullptr;
    ui::MessageHost *messages = nullptr;
    QPointer<QWidget> home;
};

} // namespace date_colors_testing

/*
 * Puts a page under test into a fully wired window and drives it on a fake clock. SetUp fills the
 * process-wide state and the repository, the test calls open with a builder for its page, then
 * alternates actions with settle or advance before it looks at results. TearDown destroys the
 * window first and then gives the process-wide state back, so the next test starts clean.
 */
#pragma once

#include "shared/app/animation.h"
#include "shared/app/app_lifecycle.h"
#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/message_host.h"
#include "shared/app/navigator.h"
#include "shared/app/theme.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/toolbar/toolbar_glyphs.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/clock.h"
#include "shared/utils/json.h"
#include "support/calendar_window.h"
#include "support/memory_storage.h"
#include "support/signed_in_account.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace testing_support {

// A window like the touch shell's: a theme of the touch platform, the app
// scope over a guest repository with the real language tables and an account
// service (a guest one unless the test sets `dataSync` before opening), a
// message host, touch input and a root navigator whose home page holds what
// the test builds.
class CalendarShellFixture : public ::testing::Test {
public:
    // The fake clock goes in before anything else, so that whatever is created afterwards reads
    // its time. The repository must be initialised before its settings can be patched; English is
    // set so that texts do not depend on the default language.
    void SetUp() override
    {
        Clock::setInstance(&clock);
        ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::resumed);
        toolbar_artwork::setFolder(sourcePath(QStringLiteral("resources/assets/lib/resources/toolbar")));
        repository = std::make_unique<WorkspaceRepository>(storage, AppSettings::windowsDefaults());
        await(repository->initialize(QStringLiteral("Asia/Tokyo")));
        await(repository->updateSettings(Json{{"language", "en"}}));
        await(language.initialize());
    }

    // The window goes while the services it uses still exist. Settling and running one more frame
    // lets leftover deletions and scheduled work finish on the fake clock, which is a member and
    // must be uninstalled before the fixture dies.
    void TearDown() override
    {
        window.reset();
        settle();
        ui::FrameScheduler::instance().runFrame();
        ui::AppLifecycle::instance().release();
        ui::Animation::setReducedMotion(false);
        toolbar_artwork::setFolder(QString());
        Clock::setInstance(nullptr);
    }

    // Opens the window with the home page made by `content` (given the page).
    void open(const std::function<void(QWidget *page)> &content, QSize size = QSize(420, 760))
    {
        window = std::make_unique<QWidget>();
        window->resize(size);
        ui::ThemeData data = calendarTheme(false);
        data.theme.appBarBackground = data.theme.scheme.surface;
        // Theme, scope and input mode are attached to the window before the page is pushed, so the
        // test's builder can rely on them.
        theme = new ui::Theme(window.get(), data);
        // The account service is read here; changing dataSync later does not affect this window.
        scope = new AppScope(window.get(), AppServices{repository.get(), &language, dataSync});
        new CalendarInteraction(window.get(), CalendarInputMode::touch);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new ui::Navigator(window.get());
        layout->addWidget(nav);
        // The builder holds its own copy of content, so it does not depend on the caller's
        // function object after open returns.
        nav->pushRoute(ui::pageRoute(QStringLiteral("/"), [this, content](QWidget *parent) {
            home = new QWidget(parent);
            home->setAutoFillBackground(true);
            content(home);
            return home;
        }));
        messages = new ui::MessageHost(window.get());
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        settle();
    }

    // The text of the message bar shown, or empty.
    QString shownMessage() const
    {
        // A missing host, bar or label each give empty text, so an empty result does not tell
        // which one was absent.
        QWidget *bar = messages ? messages->current().bar() : nullptr;
        auto *label = bar ? bar->findChild<QLabel *>(QStringLiteral("app-message-text")) : nullptr;
        return label ? label->text() : QString();
    }

    // Several rounds are needed because handling an event can post more. Deferred deletions are
    // sent explicitly, since draining events outside a returning event loop may leave them
    // pending.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            drainEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Lets the clock run in frame-sized steps so animations reach their end.
    void advance(qint64 ms)
    {
        // 40 ms runs as steps of 16, 16 and 8, with events handled after each; zero or less only
        // settles.
        while (ms > 0) {
            const qint64 step = std::min<qint64>(ms, 16);
            clock.advance(step);
            ms -= step;
            drainEvents();
        }
        settle();
    }

    // The click goes straight to the widget's centre without hit testing, so a widget covered by
    // another still receives it. The widget may be gone afterwards if its click closes it.
    void click(QWidget *w)
    {
        ASSERT_TRUE(w);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }

    QString english(const QString &key) const { return language.strings(QStringLiteral("en"), QStringLiteral("en")).t(key); }

    // Writes a PNG only when MIRVO_RENDER_DIR is set. The folder must already exist, as saving
    // does not create it.
    void saveRender(const QString &name, QWidget *what = nullptr)
    {
        settle();
        const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
        if (!dir.isEmpty())
            EXPECT_TRUE((what ? what : window.get())->grab().toImage().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
    }

    // Midnight UTC on 1 January 2026, which is 09:00 in the repository's Tokyo zone.
    FakeClock clock{Instant::fromMillis(1767225600000)};
    std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
    std::unique_ptr<WorkspaceRepository> repository;
    LanguageService language{sourcePath(QStringLiteral("resources/assets/i18n"))};
    SignedInAccount account;
    DataSyncService *dataSync = &account;
    // Declared after the services, so it is also destroyed before them.
    std::unique_ptr<QWidget> window;
    // Theme and scope go with the window, and these plain pointers are not cleared then, unlike
    // the QPointers below.
    ui::Theme *theme = nullptr;
    AppScope *scope = nullptr;
    QPointer<ui::MessageHost> messages;
    QPointer<ui::Navigator> nav;
    QPointer<QWidget> home;
};

} // namespace testing_support

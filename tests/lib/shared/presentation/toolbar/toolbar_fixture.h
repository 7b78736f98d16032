/*
 * Supplies the fakes and the gtest fixture on which toolbar widget tests run: a scripted account,
 * microphone and recogniser, and a real top-level window with theme, services, navigator and
 * message host. SetUp() puts the fakes into process-wide slots (clock, audio service, recogniser
 * factory, conversation storage factory) and TearDown() empties them again. There is no window
 * until a test calls open(), and the pointers into it hold only from then until teardown.
 * advance() moves the fake clock in small steps and lets the widgets react; settle() only runs
 * work that is already queued.
 */
#pragma once

#include "shared/app/app_lifecycle.h"
#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/message_host.h"
#include "shared/app/navigator.h"
#include "shared/app/theme.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/ai/ai_audio_service.h"
#include "shared/services/ai/ai_conversation_service.h"
#include "shared/services/ai/ai_conversation_store.h"
#include "shared/services/calendar_sync/calendar_sync_engine.h"
#include "shared/services/creation/event_smart_input.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/clock.h"
#include "shared/utils/completion.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"
#include "support/memory_storage.h"
#include "support/qt_print.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace toolbar_testing {

// The account service of these tests: an e-mail session is there or not as
// the test says, and the data identity follows the signed-in user (none: the
// guest workspace, so writes reach real local data).
class ToolbarAccount final : public DataSyncService {
public:
    SessionPtr session() const override { return session_; }
    const ApiConfiguration &configuration() const override { return configuration_; }
    // The interface hands out a mutable engine from a const method, so the const of engine_ is
    // cast away. That is well defined only while the account object itself is not declared const,
    // as the fixture's is not.
    CalendarSyncEngine &engine() const override { return const_cast<DetachedCalendarSyncEngine &>(engine_); }
    Task<> initialize() override { co_return; }
    void attachPersonalData(AppPersonalDataStore *) override {}
    void setForeground(bool) override {}
    bool hasEmailSession() const override { return emailSession; }

    // The new session is stored before listeners are told, so one that reads session() in reaction
    // already gets the new identity. The flag emailSession is left as it was.
    void signIn(const QString &id)
    {
        session_ = std::make_shared<const DataSyncSession>(QStringLiteral("me@example.com"), QStringLiteral("token"), id);
        notifyChanged();
    }

    // Independent of session_: by default hasEmailSession() answers true although session() is
    // null until signIn().
    bool emailSession = true;

private:
    ApiConfiguration configuration_{MirvoRegion::overseas, MirvoBackend::production};
    DetachedCalendarSyncEngine engine_;
    SessionPtr session_;
};

// A microphone the test drives: the start may wait for the test or fail; the
// stop hands back `sample`; every deletion is logged.
class ScriptedAudio final : public AiAudioService {
public:
    int starts = 0;
    int stops = 0;
    QStringList deleted;
    // Empty this to have a stop hand back no sample.
    std::optional<EventVoiceSample> sample = EventVoiceSample{QStringLiteral("sample.m4a"), 2'000'000, 4096};
    QString startFailure;
    std::shared_ptr<Completion<>> startGate;

    Task<> startRecording() override
    {
        // Counted before the gate, so a start that is still waiting or that fails later is
        // included.
        ++starts;
        if (startGate) {
            auto waiting = startGate->wait();
            co_await std::move(waiting);
        }
        // Read after the gate, so a test can still set the failure while a start is waiting.
        if (!startFailure.isEmpty())
            throw StateError(startFailure);
    }
    Task<std::optional<EventVoiceSample>> stopRecording() override
    {
        ++stops;
        // A copy is handed out, so `sample` is still set for the next recording.
        const std::optional<EventVoiceSample> copy = sample;
        co_return copy;
    }
    Task<> disposeSample(QString path) override
    {
        deleted.append(path);
        co_return;
    }
};

// Recognition the test answers: at once with `answer`, or held until the test
// completes `pending`.
class ScriptedTranscriber final : public EventCreationInputService {
public:
    int asked = 0;
    int cancels = 0;
    QString language;
    QString answer = QStringLiteral("lunch with Aiko on Friday");
    bool hold = false;
    std::shared_ptr<Completion<QString>> pending;

    Task<QString> transcribe(EventVoiceSample, QString languageTag) override
    {
        ++asked;
        language = languageTag;
        // Read on each call, so a test can switch an existing recogniser between two recordings.
        if (!hold) {
            const QString copy = answer;
            co_return copy;
        }
        // Each held request gets a Completion of its own; `pending` names the latest one.
        auto waiting = (pending = std::make_shared<Completion<QString>>())->wait();
        const QString text = co_await std::move(waiting);
        co_return text;
    }
    // Only counts. A held request stays open after it, so a test can let an answer arrive too
    // late.
    Task<> cancel() override
    {
        ++cancels;
        co_return;
    }
};

// A window like the application's root: theme, app scope over a guest
// repository, the input mode, a root navigator with a home page and a message
// host. Touch by default, so messages queue and can all be read.
class ToolbarFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        // The clock goes in first, so that what is set up below already runs on fake time.
        Clock::setInstance(&clock);
        ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::resumed);
        AiAudioService::setInstance(&audio);
        // `recognised` and `holdRecognition` are copied at the moment a recogniser is made.
        // Changing them later does not reach an existing one; go through `transcriber` for that.
        // That pointer is borrowed, as the caller owns the object.
        EventCreationInputService::setFactory([this](DataSyncService *) {
            auto made = std::make_unique<ScriptedTranscriber>();
            made->answer = recognised;
            made->hold = holdRecognition;
            transcriber = made.get();
            return made;
        });
        // One storage per key, made on first request and kept in `storages`, so a second request
        // for the same key finds the earlier data and a test can look into it.
        AiConversationStore::setStorageFactory([this](const QString &key) {
            auto &made = storages[key];
            if (!made)
                made = std::make_shared<testing_support::MemoryStorage>();
            return made;
        });
        storage = std::make_shared<testing_support::MemoryStorage>();
        repository = std::make_unique<WorkspaceRepository>(storage, AppSettings::windowsDefaults());
        testing_support::await(repository->initialize(QStringLiteral("Asia/Tokyo")));
        testing_support::await(language.initialize());
    }

    void TearDown() override
    {
        // The window goes while the fakes are still installed, because a widget destroyed in the
        // middle of a recording still stops the microphone and deletes the sample.
        window.reset();
        testing_support::drainEvents();
        // Ordinary event processing outside a running event loop may leave objects given to
        // deleteLater() alive, so their deletion is forced.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AiConversationStore::setStorageFactory({});
        EventCreationInputService::setFactory({});
        AiAudioService::setInstance(nullptr);
        ui::AppLifecycle::instance().release();
        // Last, since the teardown above may still ask for the time.
        Clock::setInstance(nullptr);
    }

    // Builds the window and fills in theme, nav, home and messages. `mode` sets both the theme's
    // platform and the input mode, so the two agree.
    void open(CalendarInputMode mode = CalendarInputMode::touch, QSize size = QSize(420, 760))
    {
        window = std::make_unique<QWidget>();
        window->resize(size);
        ui::ThemeData data = ui::Theme::fallback();
        data.theme.platform = mode == CalendarInputMode::touch ? TargetPlatform::other : TargetPlatform::windows;
        data.theme.scheme = schemeFromSeed(0xFF3F6FD8u, Brightness::light, SchemeVariant::tonalSpot);
        data.theme.pageBackground = data.theme.scheme.surface;
        data.theme.appBarBackground = data.theme.scheme.surface;
        theme = new ui::Theme(window.get(), data);
        new AppScope(window.get(), AppServices{repository.get(), &language, &account});
        new CalendarInteraction(window.get(), mode);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new ui::Navigator(window.get());
        layout->addWidget(nav);
        // The builder records the page it makes in `home`, a QPointer that turns null when the
        // page is deleted.
        nav->pushRoute(ui::pageRoute(QStringLiteral("/"), [this](QWidget *parent) {
            home = new QWidget(parent);
            home->setAutoFillBackground(true);
            return home;
        }));
        messages = new ui::MessageHost(window.get());
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        settle();
    }

    // Three rounds, because handling an event or a deletion can queue more of them. The fake clock
    // does not move here.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            testing_support::drainEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Lets the clock run by `ms` in animation-sized steps.
    void advance(qint64 ms)
    {
        // advance(120) goes 50, 50, 20. Draining after each step lets a timer started by one step
        // run during the next; one big jump would skip that. Zero or less only settles.
        while (ms > 0) {
            const qint64 step = qMin<qint64>(ms, 50);
            clock.advance(step);
            ms -= step;
            testing_support::drainEvents();
        }
        settle();
    }

    // Every message shown or waiting, in order; they are taken down as read.
    QStringList takeMessages()
    {
        QStringList texts;
        // The limit of 20 ends the loop even if the host never runs out of messages.
        for (int guard = 0; guard < 20; ++guard) {
            QWidget *bar = messages->current().bar();
            if (!bar)
                break;
            auto *label = bar->findChild<QLabel *>(QStringLiteral("app-message-text"));
            texts.append(label ? label->text() : QString());
            // The next waiting message becomes the current one only after this one is hidden and
            // the events have run.
            messages->hideCurrent();
            settle();
        }
        return texts;
    }

    QString t(const char *key, const MessageArgs &args = {}) const
    {
        // Strings are looked up through the window, so open() has to come first.
        return viewStrings(window.get()).t(QString::fromLatin1(key), args);
    }

    ui::Route *topRoute() const { return nav->currentRoute(); }
    QStringList routeNames() const
    {
        QStringList names;
        for (const ui::Route *route : nav->routes())
            names.append(route->name());
        return names;
    }

    // Saves a picture of the window when MIRVO_RENDER_DIR names a folder.
    void saveRender(const QString &name)
    {
        // Done even when no folder is set, so a test runs through the same steps with and without
        // pictures.
        settle();
        const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
        if (!dir.isEmpty())
            EXPECT_TRUE(window->grab().toImage().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
    }

    FakeClock clock{Instant::fromMillis(1767225600000)};
    ScriptedAudio audio;
    // The recogniser made next: the region makes its own on first use.
    ScriptedTranscriber *transcriber = nullptr;
    QString recognised = QStringLiteral("lunch with Aiko on Friday");
    bool holdRecognition = false;
    std::map<QString, std::shared_ptr<testing_support::MemoryStorage>> storages;
    std::shared_ptr<testing_support::MemoryStorage> storage;
    std::unique_ptr<WorkspaceRepository> repository;
    LanguageService language{testing_support::sourcePath(QStringLiteral("resources/assets/i18n"))};
    ToolbarAccount account;
    // Declared after the repository, language and account it uses, so it would be destroyed before
    // them even without the reset in TearDown().
    std::unique_ptr<QWidget> window;
    ui::Theme *theme = nullptr;
    ui::Navigator *nav = nullptr;
    QPointer<QWidget> home;
    ui::MessageHost *messages = nullptr;
};

} // namespace toolbar_testing

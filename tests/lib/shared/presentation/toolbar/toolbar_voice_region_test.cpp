/*
 * Tests the hold-to-talk region that lies around a toolbar: a hold records, a release has the
 * sample recognised, and the text goes to the assistant's orchestrator. Mouse events enter through
 * the native window and time is the fixture's fake clock, so hold, cap and colour change happen
 * exactly when a test says. The scripted microphone and recogniser and the recording orchestrator
 * count what the region asks of them, and the tests read the outcome from those counts. The other
 * tests leave that path early, by sliding up, closing, failing, switching account, leaving the app
 * or deleting the region.
 */
#include "shared/presentation/toolbar/toolbar_voice_region.h"

#include "shared/presentation/common/dialogs/common_routes.h"
#include "toolbar_fixture.h"

#include <QPushButton>

using toolbar_testing::ToolbarFixture;

namespace {

// An orchestrator that records what the region asks of it; a run may be held.
class RecordingOrchestrator final : public ToolbarAiOrchestrator {
public:
    // The two callbacks are kept only as flags telling whether the region passed them.
    struct Request {
        QString text;
        CivilDate shown;
        bool hasNavigate = false;
        bool hasOpen = false;
    };
    QList<Request> runs;
    int cancels = 0;
    // Null lets a run finish at once; otherwise runs wait on it until the test completes it.
    std::shared_ptr<Completion<>> hold;

    Task<> run(QWidget *, QString request, NavigateToDate onNavigate, OpenFeature onOpen, CivilDate shown) override
    {
        // Logged before the wait, so a held run can already be seen in `runs`.
        runs.append({request, shown, bool(onNavigate), bool(onOpen)});
        if (hold) {
            auto waiting = hold->wait();
            co_await std::move(waiting);
        }
    }
    Task<> cancel() override
    {
        // Only counts. A held run stays open until the test completes `hold`.
        ++cancels;
        co_return;
    }
};

// Not the fake clock's current day, so a region that passed on today instead of the shown day
// would be caught.
const CivilDate kShownDay{2026, 5, 20};

class VoiceRegionTest : public ToolbarFixture {
public:
    void SetUp() override
    {
        ToolbarFixture::SetUp();
        open();
        bar = new QWidget;
        bar->setObjectName(QStringLiteral("toolbar-under-test"));
        button = new QPushButton(QStringLiteral("Memo"), bar);
        // Covers x 20 to 140 of the bar: a press at (60, 28) lands on it, the default press at
        // (200, 28) beside it.
        button->setGeometry(20, 8, 120, 40);
        QObject::connect(button, &QPushButton::clicked, [this] { ++taps; });
        ToolbarVoiceRegion::Config config;
        // Borrowed by the region. TearDown() destroys the window, and the region inside it, while
        // this member is still alive.
        config.orchestrator = &orchestrator;
        config.shownDate = [] { return kShownDay; };
        config.onOpenFeature = [](QString) {};
        config.onNavigateToDate = [](CivilDate) {};
        region = new ToolbarVoiceRegion(bar, config, home);
        // Placed low in the 760-pixel window, which leaves room above for sliding up. Region point
        // (200, 28) is window point (200, 628).
        region->setGeometry(0, 600, 420, 56);
        region->show();
        settle();
    }

    QPoint inWindow(QPoint p) const { return region->mapTo(window.get(), p); }
    // Points are relative to the region. Sending to the native window lets Qt choose the receiving
    // widget, so the tests also cover who gets the press, the toolbar or the region.
    void press(QPoint p = {200, 28}) { QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, inWindow(p)); }
    void moveTo(QPoint p) { QTest::mouseMove(window->windowHandle(), inWindow(p)); }
    void release(QPoint p = {200, 28})
    {
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, inWindow(p));
        settle();
    }
    // Held past the hold time: recording (or preparing, with a held microphone).
    void hold(QPoint p = {200, 28})
    {
        // The button stays down afterwards; the test has to call release() itself.
        press(p);
        advance(ToolbarVoiceRegion::holdMs);
    }

    RecordingOrchestrator orchestrator;
    QWidget *bar = nullptr;
    QPushButton *button = nullptr;
    // Turns null when the region is deleted, which one test does in the middle of a recording.
    QPointer<ToolbarVoiceRegion> region;
    int taps = 0;
};

} // namespace

TEST_F(VoiceRegionTest, AShortPressReachesTheToolbarAndAHoldRecordsWithTheOverlayOverAnInertBar)
{
    press({60, 28});
    // Ends 50 ms before the hold time, so this still counts as a tap.
    advance(ToolbarVoiceRegion::holdMs - 50);
    release({60, 28});
    EXPECT_EQ(taps, 1) << "the button underneath takes a short press";
    EXPECT_EQ(audio.starts, 0);
    EXPECT_FALSE(region->isBusy());

    hold({60, 28});
    EXPECT_EQ(audio.starts, 1);
    ASSERT_TRUE(region->isBusy());
    EXPECT_TRUE(region->overlay()->isVisible());
    EXPECT_EQ(region->overlay()->geometry(), region->rect()) << "over the whole bar";
    EXPECT_EQ(region->statusText(), t("ui.event.editor.toolbar.release_to_recognize_slide_up_to_cancel"));
    EXPECT_TRUE(region->overlay()->findChild<QWidget *>(QStringLiteral("toolbar-voice-wave"))->isVisible());
    saveRender(QStringLiteral("toolbar_voice_recording"));
    // Ends the first recording. Nothing is held yet, so its run completes at once and is the first
    // of the two runs counted below.
    release({60, 28});
    EXPECT_EQ(taps, 1) << "the hold is not a tap";

    // While the request runs, the bar takes nothing.
    orchestrator.hold = std::make_shared<Completion<>>();
    hold();
    release();
    ASSERT_EQ(orchestrator.runs.size(), 2);
    // Busy lasts until the orchestrator's run has ended, not merely until the text is recognised.
    EXPECT_TRUE(region->isBusy());
    EXPECT_EQ(region->statusText(), t("ui.toolbar.voice.region.recognizing"));
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, inWindow({60, 28}));
    settle();
    EXPECT_EQ(taps, 1) << "inert while the overlay is up";
    hold();
    release();
    // The two starts are the two earlier holds; the hold during the running request added none.
    EXPECT_EQ(audio.starts, 2) << "one attempt at a time";
    orchestrator.hold->complete();
    settle();
    EXPECT_FALSE(region->isBusy());
    EXPECT_FALSE(region->overlay()->isVisible());
    // Each stopped recording had its sample deleted.
    EXPECT_EQ(audio.deleted.size(), audio.stops);
}

TEST_F(VoiceRegionTest, SlidingUpFortyFourPixelsCancelsAndFortyThreeSends)
{
    struct Case {
        int up;
        bool sends;
    };
    // Both sides of the limit: from y = 50 the pointer goes to 7, which still sends, and to 6,
    // which cancels. Both points are still inside the region.
    for (const Case c : {Case{43, true}, Case{44, false}}) {
        SCOPED_TRACE(c.up);
        orchestrator.runs.clear();
        // The recogniser is made on first use and kept, so it may be null in the first case and
        // has an old count in the second.
        const int asked = transcriber ? transcriber->asked : 0;
        hold({200, 50});
        moveTo({200, 50 - c.up});
        // Lets the colour change finish before the pixel is read.
        advance(ToolbarVoiceRegion::colorMs);
        EXPECT_EQ(region->inCancelZone(), !c.sends);
        if (!c.sends) {
            EXPECT_EQ(region->statusText(), t("ui.event.editor.toolbar.release_to_cancel"));
            const QColor shown = region->overlay()->grab().toImage().pixelColor(4, 4);
            EXPECT_EQ(shown, ui::roleColor(theme->value().theme.scheme.errorContainer)) << "the error colour";
            saveRender(QStringLiteral("toolbar_voice_cancel_zone"));
        }
        release({200, 50 - c.up});
        if (c.sends) {
            ASSERT_EQ(orchestrator.runs.size(), 1);
            EXPECT_EQ(orchestrator.runs[0].text, QStringLiteral("lunch with Aiko on Friday"));
            EXPECT_EQ(orchestrator.runs[0].shown, kShownDay);
            EXPECT_TRUE(orchestrator.runs[0].hasNavigate && orchestrator.runs[0].hasOpen);
        } else {
            EXPECT_TRUE(orchestrator.runs.isEmpty());
            EXPECT_EQ(transcriber->asked, asked) << "nothing transcribed";
            // The orchestrator is told to cancel although no run was started for this attempt. How
            // often is left open.
            EXPECT_GE(orchestrator.cancels, 1);
        }
        EXPECT_FALSE(region->isBusy());
    }
    EXPECT_EQ(audio.stops, 2);
    // One sample per case: it is deleted whether the text was sent or the attempt cancelled.
    EXPECT_EQ(audio.deleted, QStringList({QStringLiteral("sample.m4a"), QStringLiteral("sample.m4a")}));
}

TEST_F(VoiceRegionTest, ReleasingWhileTheMicrophoneStartsStopsAndDeletesOnceItIsUp)
{
    // Keeps the start pending, which holds the region in its preparing state.
    audio.startGate = std::make_shared<Completion<>>();
    hold();
    EXPECT_EQ(region->statusText(), t("ui.toolbar.voice.region.preparing_microphone"));
    EXPECT_TRUE(region->overlay()->findChild<QWidget *>(QStringLiteral("toolbar-voice-progress"))->isVisible());
    release();
    EXPECT_EQ(audio.stops, 0) << "the microphone is not up yet";
    // The release is remembered rather than lost: the region stays busy until the start has
    // finished and can be undone.
    EXPECT_TRUE(region->isBusy());
    audio.startGate->complete();
    settle();
    EXPECT_EQ(audio.stops, 1);
    EXPECT_EQ(audio.deleted, QStringList{QStringLiteral("sample.m4a")});
    // The region may not have made a recogniser at all; both outcomes mean nothing was
    // transcribed.
    EXPECT_TRUE(!transcriber || transcriber->asked == 0);
    EXPECT_TRUE(orchestrator.runs.isEmpty());
    EXPECT_FALSE(region->isBusy());
    // Letting go early is not a failure, so the user is told nothing.
    EXPECT_TRUE(takeMessages().isEmpty());
}

TEST_F(VoiceRegionTest, TheSixtySecondCapTranscribesWithoutARelease)
{
    hold();
    // Recording began at the end of hold(), so the cap counts from here: 100 ms short of it
    // nothing has stopped, and the next 100 ms reach it.
    advance(ToolbarVoiceRegion::maxRecordingMs - 100);
    EXPECT_EQ(audio.stops, 0);
    advance(100);
    EXPECT_EQ(audio.stops, 1);
    ASSERT_EQ(orchestrator.runs.size(), 1) << "recognised while still held";
    // The button was still down when the cap struck; letting go now must not send a second
    // request.
    release();
    EXPECT_EQ(orchestrator.runs.size(), 1);
    EXPECT_EQ(audio.deleted.size(), 1);
}

TEST_F(VoiceRegionTest, TheCloseButtonWhileRecognisingDiscardsTheText)
{
    // Has to be set before the first recording, because the recogniser copies it when it is made.
    holdRecognition = true;
    hold();
    release();
    ASSERT_TRUE(transcriber && transcriber->pending);
    auto *close = region->overlay()->findChild<QAbstractButton *>(QStringLiteral("toolbar-voice-cancel"));
    ASSERT_TRUE(close && close->isVisible());
    EXPECT_EQ(close->toolTip(), t("ui.macos.calendar.workspace.cancel_recognition"));
    saveRender(QStringLiteral("toolbar_voice_recognizing"));
    close->click();
    settle();
    EXPECT_EQ(transcriber->cancels, 1);
    // The fake's cancel() does not end the request, so this answer arrives after the cancellation
    // and must be dropped.
    transcriber->pending->complete(QStringLiteral("too late"));
    settle();
    EXPECT_TRUE(orchestrator.runs.isEmpty());
    EXPECT_EQ(audio.deleted.size(), 1);
    EXPECT_FALSE(region->isBusy());
    EXPECT_TRUE(takeMessages().isEmpty());
}

TEST_F(VoiceRegionTest, FailuresAndBlankTextShowTheVoiceInputMessage)
{
    // Both failures below are shown behind this same prefix.
    const QString failed = t("ui.toolbar.voice.region.voice_input_failed") + QStringLiteral(": ");
    // Blank text: the no-speech message, no request.
    recognised = QStringLiteral("  \n ");
    hold();
    release();
    EXPECT_TRUE(orchestrator.runs.isEmpty());
    EXPECT_EQ(takeMessages(), QStringList{failed + t("ui.toolbar.voice.region.no_speech_was_detected_please_retry")});

    // The microphone cannot start: its error, and back to idle.
    audio.startFailure = AiAudioService::unavailableMessage;
    hold();
    release();
    EXPECT_FALSE(region->isBusy());
    EXPECT_EQ(takeMessages(), QStringList{failed + t("common.failure.unknown")}) << "from the tables, not the failure's text";
    // The one stop and the one deletion come from the blank-text attempt; a start that failed
    // leaves nothing to stop or delete.
    EXPECT_EQ(audio.stops, 1);
    EXPECT_EQ(audio.deleted.size(), 1);
}

TEST_F(VoiceRegionTest, AnAccountSwitchDuringRecognitionDropsTheTextSilently)
{
    holdRecognition = true;
    hold();
    release();
    ASSERT_TRUE(transcriber && transcriber->pending);
    // The words were spoken under the previous identity. Running them now would act on the data of
    // the account just signed in.
    account.signIn(QStringLiteral("8"));
    transcriber->pending->complete(QStringLiteral("delete my dentist"));
    settle();
    EXPECT_TRUE(orchestrator.runs.isEmpty());
    EXPECT_TRUE(takeMessages().isEmpty());
    EXPECT_EQ(audio.deleted.size(), 1);
    EXPECT_FALSE(region->isBusy());
}

TEST_F(VoiceRegionTest, LeavingTheAppCancelsButAPermissionPromptWhileStartingDoesNot)
{
    audio.startGate = std::make_shared<Completion<>>();
    hold();
    // A system permission prompt takes the focus in this way while the microphone is still
    // starting.
    ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::inactive);
    settle();
    // The start succeeds while the app is still inactive, and the recording goes on even so.
    audio.startGate->complete();
    settle();
    ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::resumed);
    settle();
    EXPECT_EQ(audio.stops, 0) << "still recording after the prompt";
    ASSERT_TRUE(region->isBusy());

    // Hidden, unlike inactive, ends the attempt.
    ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::hidden);
    settle();
    EXPECT_EQ(audio.stops, 1);
    EXPECT_EQ(audio.deleted.size(), 1);
    EXPECT_TRUE(!transcriber || transcriber->asked == 0);
    EXPECT_GE(orchestrator.cancels, 1);
    // The mouse button was down all along; its release finds no attempt to finish.
    release();
    EXPECT_FALSE(region->isBusy());
    EXPECT_TRUE(orchestrator.runs.isEmpty());
}

TEST_F(VoiceRegionTest, LosingTheFocusCancelsARecordingButNotTheRequestItStarted)
{
    // Recording: another window taking the focus ends the hold, and the attempt.
    hold();
    ASSERT_TRUE(region->isBusy());
    ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::inactive);
    settle();
    EXPECT_EQ(audio.stops, 1);
    EXPECT_TRUE(!transcriber || transcriber->asked == 0);
    EXPECT_FALSE(region->isBusy());
    ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::resumed);
    release();

    struct Case {
        const char *name;
        bool holdRecognition;
        ui::AppLifecycleState leaving;
    };
    // Each case holds the request at a different stage: the first in recognition, the second in
    // the orchestrator's run.
    for (const Case c : {Case{"recognising, then hidden", true, ui::AppLifecycleState::hidden},
                         Case{"the assistant's run, then paused", false, ui::AppLifecycleState::paused}}) {
        SCOPED_TRACE(c.name);
        // The region made its recogniser during the first recording.
        ASSERT_TRUE(transcriber);
        // Set on the recogniser itself, since the fixture's holdRecognition is only read when one
        // is made.
        transcriber->hold = c.holdRecognition;
        orchestrator.hold = c.holdRecognition ? nullptr : std::make_shared<Completion<>>();
        // The counters run on across the cases, so each case compares with its own starting
        // values.
        const int cancels = orchestrator.cancels;
        const int recognitionCancels = transcriber->cancels;
        const qsizetype runs = orchestrator.runs.size();
        hold();
        release();
        ASSERT_TRUE(region->isBusy());
        ASSERT_TRUE(transcriber);
        ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::inactive);
        settle();
        EXPECT_TRUE(region->isBusy()) << "the request goes on while another window has the focus";
        EXPECT_EQ(orchestrator.cancels, cancels);
        EXPECT_EQ(transcriber->cancels, recognitionCancels);
        ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::resumed);
        settle();
        EXPECT_TRUE(region->isBusy());

        ui::AppLifecycle::instance().simulate(c.leaving);
        settle();
        EXPECT_GE(orchestrator.cancels, cancels + 1);
        if (c.holdRecognition) {
            EXPECT_EQ(transcriber->cancels, recognitionCancels + 1);
            // The fakes do not end held work when cancelled, so the test completes it here and
            // then checks that the late result changes nothing.
            transcriber->pending->complete(QStringLiteral("too late"));
        } else {
            EXPECT_EQ(orchestrator.runs.size(), runs + 1);
            orchestrator.hold->complete();
        }
        settle();
        EXPECT_FALSE(region->isBusy());
        // Text recognised after leaving is dropped and adds no run. In the second case the run had
        // already started, so it counts as one.
        EXPECT_EQ(orchestrator.runs.size(), runs + (c.holdRecognition ? 0 : 1));
        ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::resumed);
        settle();
    }
}

TEST_F(VoiceRegionTest, DisposalMidRecordingStopsDeletesAndCancels)
{
    hold();
    ASSERT_TRUE(region->isBusy());
    // Deleted with the button down and a recording running. Stopping the microphone and deleting
    // the sample still have to finish although the region is gone.
    delete region.data();
    settle();
    EXPECT_EQ(audio.stops, 1);
    EXPECT_EQ(audio.deleted, QStringList{QStringLiteral("sample.m4a")});
    EXPECT_EQ(orchestrator.cancels, 1);
    EXPECT_TRUE(!transcriber || transcriber->asked == 0);
    // The gesture's release has nothing left to reach.
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, QPoint(200, 628));
    settle();
}

TEST_F(VoiceRegionTest, WithoutAnEmailSessionAHoldAsksToSignInAndRecordsNothing)
{
    // Read when the hold takes effect: the region opens the sign-in alert instead of starting the
    // microphone.
    account.emailSession = false;
    hold();
    release();
    settle();
    EXPECT_EQ(audio.starts, 0);
    EXPECT_FALSE(region->isBusy());
    EXPECT_EQ(topRoute()->name(), common_routes::emailSignInAlert);
}

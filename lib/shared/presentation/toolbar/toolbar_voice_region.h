#pragma once

#include "shared/app/view.h"
#include "shared/presentation/toolbar/toolbar_ai_orchestrator.h"
#include "shared/utils/async.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/clock.h"
#include "shared/utils/completion.h"
#include "shared/utils/observable.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class AiAudioService;
class DataSyncService;
class EventCreationInputService;

namespace ui {
class GestureDetector;
class LongPressRecognizer;
} // namespace ui

// Turns a whole toolbar into a hold-to-talk surface for the assistant: a hold
// of 350 ms anywhere on it records from the microphone, sliding 44 px or more
// upwards arms cancellation, and the release recognises the speech and hands
// the text to the toolbar's assistant orchestrator. While an attempt runs an
// overlay with its status covers the toolbar, which takes no input. Without an
// e-mail session a hold asks the user to sign in instead.
class ToolbarVoiceRegion : public ui::View {
    Q_OBJECT

public:
    static constexpr qint64 holdMs = 350;
    static constexpr int cancelDistance = 44;
    static constexpr qint64 maxRecordingMs = 60'000;
    static constexpr qint64 colorMs = 200;

    // Draws the status overlay in place of the default one: (this region, the
    // status text, whether recording runs, the cancel action while
    // recognising or none). None draws the default overlay.
    using OverlayBuilder =
        std::function<QWidget *(QWidget *context, const QString &status, bool recording, std::function<void()> cancel)>;

    struct Config {
        // Borrowed; none: the region makes and owns one.
        ToolbarAiOrchestrator *orchestrator = nullptr;
        // Read once per request: the date the calendar shows.
        std::function<CivilDate()> shownDate;
        ToolbarAiOrchestrator::OpenFeature onOpenFeature;
        ToolbarAiOrchestrator::NavigateToDate onNavigateToDate;
        OverlayBuilder overlayBuilder;
    };

    // Takes `child`, the toolbar drawn underneath.
    ToolbarVoiceRegion(QWidget *child, Config config, QWidget *parent = nullptr);
    ~ToolbarVoiceRegion() override;

    // New callbacks and overlay; an attempt in progress goes on. The orchestrator
    // given first (or made) stays.
    void setConfig(Config config);

    QWidget *child() const { return child_; }
    // The overlay is up and the toolbar inert.
    bool isBusy() const;
    bool inCancelZone() const { return inCancelZone_; }
    // The overlay's status line (a translated text).
    QString statusText() const;
    QWidget *overlay() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void rebuild() override;

private:
    class Overlay;

    Task<> start_();
    Task<> finish_(bool cancel);
    static Task<> completeRecording_(QPointer<ToolbarVoiceRegion> self, quint64 generation,
                                     std::shared_ptr<Completion<>> done);
    void error_(const QString &text);
    void changed_();
    void onLifecycle_();
    AiAudioService &audio_();
    std::shared_ptr<EventCreationInputService> service_();
    std::shared_ptr<ToolbarAiOrchestrator> orchestrator_();

    QWidget *child_;
    Config config_;
    Overlay *overlay_ = nullptr;
    ui::GestureDetector *gestures_ = nullptr;
    ui::LongPressRecognizer *hold_ = nullptr;

    AiAudioService *audioService_ = nullptr;
    std::shared_ptr<EventCreationInputService> input_;
    std::shared_ptr<ToolbarAiOrchestrator> orchestratorHeld_;
    bool ownsOrchestrator_ = false;
    DataSyncService *accountSync_ = nullptr;

    bool pressing_ = false;
    bool preparing_ = false;
    bool recording_ = false;
    bool transcribing_ = false;
    bool cancelled_ = false;
    bool inCancelZone_ = false;
    bool disposed_ = false;
    QString language_ = QStringLiteral("en");
    QString identity_;
    quint64 generation_ = 0;
    ClockTimer cap_;
    std::shared_ptr<Completion<>> pending_;
    Subscription lifecycle_;
};

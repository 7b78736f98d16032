/*
 * Runs a hold-to-talk attempt as a chain of coroutines steered by shared flags: the long press
 * calls start_, the release, the time cap or a cancel calls finish_, and that hands the recording
 * to completeRecording_, which stops it, transcribes it and passes the text to the orchestrator. A
 * later step may resume after a cancel or after the region is gone, so the steps compare a
 * generation number and hold the region through a QPointer. Changes of state go through changed_,
 * which leads to rebuild, where the overlay is derived afresh from the flags. pending_ marks the
 * stretch from the release until the recording is deleted, and no new attempt starts before it is
 * cleared.
 */
#include "shared/presentation/toolbar/toolbar_voice_region.h"

#include "shared/app/animation.h"
#include "shared/app/app_lifecycle.h"
#include "shared/app/app_scope.h"
#include "shared/app/gesture_recognizers.h"
#include "shared/app/theme.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/busy_indicator.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/settings/email_sign_in_alert.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/ai/ai_audio_service.h"
#include "shared/services/creation/event_smart_input.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/text/failure_messages.h"
#include "shared/utils/errors.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>

namespace {

// Linear mix of each channel, alpha included: t = 0 gives `from` and t = 1 gives `to`. A red of
// 0.2 moving to 0.8 at t = 0.25 gives 0.2 + 0.6 * 0.25 = 0.35.
QColor mixed(const QColor &from, const QColor &to, double t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t),
                            float(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}

} // namespace

// The surface over the toolbar: its colour moves between the primary and the
// error container, and it holds the owner's overlay or the default row.
class ToolbarVoiceRegion::Overlay : public ui::Themed<QWidget> {
public:
    explicit Overlay(QWidget *parent) : ui::Themed<QWidget>(parent), tint_(colorMs, ui::Curve::easeInOut)
    {
        setObjectName(QStringLiteral("toolbar-voice-overlay"));
        // The animation only asks for repaints; paintEvent reads its value each time to mix the
        // background.
        tint_.setOnChanged([this] { update(); });
        layout_ = new QHBoxLayout(this);
        layout_->setContentsMargins(0, 0, 0, 0);
        layout_->setSpacing(0);

        row_ = new QWidget(this);
        auto *row = new QHBoxLayout(row_);
        row->setContentsMargins(16, 0, 0, 0);
        row->setSpacing(0);
        wave_ = new GlyphView(Glyph::soundWave, 20, &ColorScheme::primary, row_);
        wave_->setObjectName(QStringLiteral("toolbar-voice-wave"));
        progress_ = new BusyIndicator(20, row_);
        progress_->setObjectName(QStringLiteral("toolbar-voice-progress"));
        progress_->setFixedSize(20, 20);
        row->addWidget(wave_, 0, Qt::AlignVCenter);
        row->addWidget(progress_, 0, Qt::AlignVCenter);
        row->addSpacing(12);
        status_ = new ElidedLabel(QString(), 2, row_);
        status_->setObjectName(QStringLiteral("toolbar-voice-status"));
        status_->setTextStyle(ui::TextTheme::bodyMedium);
        row->addWidget(status_, 1, Qt::AlignVCenter);
        close_ = new IconButton(Glyph::clear, QString(), row_);
        close_->setObjectName(QStringLiteral("toolbar-voice-cancel"));
        row->addWidget(close_, 0, Qt::AlignVCenter);
        // Takes the place of the right margin, which the row leaves at 0, when no close button
        // stands there. showDefault shows one or the other.
        trailing_ = new QWidget(row_);
        trailing_->setFixedWidth(16);
        row->addWidget(trailing_);
        layout_->addWidget(row_);
    }

    void setCancelZone(bool on)
    {
        if (on)
            tint_.forward();
        else
            tint_.reverse();
        updateTextColor();
    }

    // The default row.
    void showDefault(const QString &status, bool recording, std::function<void()> cancel, const QString &closeTip)
    {
        // Deletes an owner's overlay left by an earlier rebuild, since it shares the layout with
        // the default row.
        setCustom(nullptr);
        row_->show();
        wave_->setVisible(recording);
        progress_->setVisible(!recording);
        status_->setText(status);
        close_->setVisible(bool(cancel));
        trailing_->setVisible(!cancel);
        close_->setToolTip(closeTip);
        // Every rebuild brings a new cancel action. Without dropping the old connection one click
        // would run all the earlier ones too.
        QObject::disconnect(close_, nullptr, this, nullptr);
        if (cancel)
            QObject::connect(close_, &QAbstractButton::clicked, this, [cancel] { cancel(); });
    }

    // The owner's overlay, owned from now on; none removes it.
    void setCustom(QWidget *custom)
    {
        // A builder may return the widget it returned before. It must be kept, because the delete
        // below would destroy the very widget about to be shown.
        if (custom_ == custom)
            return;
        delete custom_;
        custom_ = custom;
        if (custom_) {
            row_->hide();
            custom_->setParent(this);
            layout_->addWidget(custom_);
            custom_->show();
        }
    }

    ElidedLabel *status() const { return status_; }

protected:
    void applyTheme(const ui::ThemeData &) override
    {
        updateTextColor();
        update();
    }
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &scheme = ui::Theme::read(this).scheme();
        QPainter painter(this);
        painter.fillRect(rect(), mixed(ui::roleColor(scheme.primaryContainer), ui::roleColor(scheme.errorContainer),
                                       tint_.value()));
    }
    // Presses on the overlay go no further: the toolbar underneath is inert.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }

private:
    void updateTextColor()
    {
        const ColorScheme &scheme = ui::Theme::read(this).scheme();
        status_->setColor(ui::roleColor(tint_.isForward() && tint_.progress() > 0 ? scheme.onErrorContainer
                                                                                  : scheme.onPrimaryContainer));
    }

    ui::Animation tint_;
    QHBoxLayout *layout_;
    QWidget *row_;
    GlyphView *wave_;
    BusyIndicator *progress_;
    ElidedLabel *status_;
    IconButton *close_;
    QWidget *trailing_;
    // Clears itself when the widget is destroyed elsewhere, so setCustom cannot delete it a second
    // time.
    QPointer<QWidget> custom_;
};

ToolbarVoiceRegion::ToolbarVoiceRegion(QWidget *child, Config config, QWidget *parent)
    : ui::View(parent), child_(child), config_(std::move(config))
{
    setObjectName(QStringLiteral("toolbar-voice-region"));
    child_->setParent(this);
    child_->show();
    overlay_ = new Overlay(this);
    overlay_->hide();

    gestures_ = new ui::GestureDetector(this);
    hold_ = gestures_->add(std::make_unique<ui::LongPressRecognizer>(holdMs));
    hold_->onLongPressStart = [this](const ui::LongPressDetails &) { runDetached(start_()); };
    hold_->onLongPressMoveUpdate = [this](const ui::LongPressDetails &details) {
        // y grows downwards, so sliding up gives a negative offset: -44 arms the cancel, -43 does
        // not, and sliding back below the limit disarms it again. Only a crossing of the limit
        // causes a rebuild.
        const bool inZone = details.offsetFromOrigin.y() <= -cancelDistance;
        if (inZone == inCancelZone_)
            return;
        inCancelZone_ = inZone;
        changed_();
    };
    hold_->onLongPressEnd = [this](const ui::LongPressDetails &) {
        // Only the press that began the attempt ends it.
        if (!pressing_)
            return;
        // Cleared before finishing, so that a cancel callback or a lifecycle change arriving for
        // the same press finds nothing left to end.
        pressing_ = false;
        runDetached(finish_(inCancelZone_));
    };
    hold_->onLongPressCancel = [this] {
        if (!pressing_)
            return;
        pressing_ = false;
        runDetached(finish_(true));
    };

    if (const AppServices *services = AppScope::maybeRead(this))
        accountSync_ = services->dataSync;
    if (!accountSync_)
        accountSync_ = &DataSyncService::instance();
    // The empty deleter lets a borrowed orchestrator share the pointer type of a made one without
    // being freed here. ownsOrchestrator_ stays false, so the destructor does not dispose of it
    // either.
    if (config_.orchestrator)
        orchestratorHeld_ = std::shared_ptr<ToolbarAiOrchestrator>(config_.orchestrator, [](ToolbarAiOrchestrator *) {});
    lifecycle_ = ui::AppLifecycle::instance().listen([this] { onLifecycle_(); });
}

ToolbarVoiceRegion::~ToolbarVoiceRegion()
{
    // Set first: finish_ below still calls changed_, which must do nothing on a region being torn
    // down. A QPointer to the region clears only in the Qt base destructors, so the coroutines
    // need this flag as well.
    disposed_ = true;
    pressing_ = false;
    cap_.stop();
    lifecycle_.reset();
    runDetached(finish_(true));
    if (input_)
        input_->dispose();
    if (ownsOrchestrator_ && orchestratorHeld_)
        orchestratorHeld_->dispose();
}

void ToolbarVoiceRegion::setConfig(Config config)
{
    ToolbarAiOrchestrator *kept = config_.orchestrator;
    config_ = std::move(config);
    config_.orchestrator = kept;
    changed_();
}

AiAudioService &ToolbarVoiceRegion::audio_()
{
    if (!audioService_)
        audioService_ = &AiAudioService::instance();
    return *audioService_;
}

std::shared_ptr<EventCreationInputService> ToolbarVoiceRegion::service_()
{
    // Made on first need and then kept, so that a cancel in finish_ reaches the same service that
    // completeRecording_ is transcribing with.
    if (!input_)
        input_ = EventCreationInputService::create(accountSync_);
    return input_;
}

std::shared_ptr<ToolbarAiOrchestrator> ToolbarVoiceRegion::orchestrator_()
{
    if (!orchestratorHeld_) {
        orchestratorHeld_ = std::make_shared<ToolbarAiOrchestrator>(accountSync_);
        ownsOrchestrator_ = true;
    }
    return orchestratorHeld_;
}

QWidget *ToolbarVoiceRegion::overlay() const { return overlay_; }

// pending_ outlasts the other flags: it keeps the overlay up while the orchestrator works on the
// text and while a cancelled recording is being deleted.
bool ToolbarVoiceRegion::isBusy() const { return preparing_ || recording_ || transcribing_ || pending_; }

QString ToolbarVoiceRegion::statusText() const
{
    const AppStrings strings = viewStrings(const_cast<ToolbarVoiceRegion *>(this));
    // The cancel zone outranks every phase: during a recording with the pointer 50 px above its
    // origin the text is the release-to-cancel one, not the hint to slide up.
    if (inCancelZone_)
        return strings.t(QStringLiteral("ui.event.editor.toolbar.release_to_cancel"));
    if (transcribing_ || pending_)
        return strings.t(QStringLiteral("ui.toolbar.voice.region.recognizing"));
    if (preparing_)
        return strings.t(QStringLiteral("ui.toolbar.voice.region.preparing_microphone"));
    return strings.t(QStringLiteral("ui.event.editor.toolbar.release_to_recognize_slide_up_to_cancel"));
}

QSize ToolbarVoiceRegion::sizeHint() const { return child_->sizeHint(); }

QSize ToolbarVoiceRegion::minimumSizeHint() const { return child_->minimumSizeHint(); }

void ToolbarVoiceRegion::resizeEvent(QResizeEvent *event)
{
    ui::View::resizeEvent(event);
    child_->setGeometry(rect());
    overlay_->setGeometry(rect());
}

void ToolbarVoiceRegion::changed_()
{
    // Coroutines call this after waits, when the region may already be leaving the widget tree.
    if (disposed_ || !ui::isMounted(this))
        return;
    markNeedsRebuild();
}

void ToolbarVoiceRegion::rebuild()
{
    if (!isBusy()) {
        overlay_->setCustom(nullptr);
        overlay_->hide();
        return;
    }
    const QString status = statusText();
    std::function<void()> cancel;
    // A cancel action is offered during recognition alone; while recording, the release decides.
    // It holds the region weakly because an owner's overlay may keep the action for longer than
    // the region lives.
    if (transcribing_) {
        QPointer<ToolbarVoiceRegion> self(this);
        cancel = [self] {
            if (self)
                runDetached(self->finish_(true));
        };
    }
    overlay_->setCancelZone(inCancelZone_);
    // The builder runs on each rebuild during an attempt. A new widget replaces the last one, the
    // same widget stays, and null falls back to the default row.
    QWidget *custom = config_.overlayBuilder ? config_.overlayBuilder(this, status, recording_, cancel) : nullptr;
    if (custom)
        overlay_->setCustom(custom);
    else
        overlay_->showDefault(status, recording_, cancel,
                              viewStrings(this).t(QStringLiteral("ui.macos.calendar.workspace.cancel_recognition")));
    overlay_->setGeometry(rect());
    overlay_->raise();
    overlay_->show();
}

void ToolbarVoiceRegion::onLifecycle_()
{
    const ui::AppLifecycleState state = ui::AppLifecycle::instance().state();
    if (state == ui::AppLifecycleState::resumed)
        return;
    // On the desktop inactive only means another window has the focus: it ends
    // a hold that is recording (the press is lost with the focus), never the
    // request the recording became, nor the microphone's start (a permission
    // prompt takes the focus then). Only a hidden or paused app cancels those.
    if (state == ui::AppLifecycleState::inactive && !recording_)
        return;
    // When idle this must stop here, because finish_(true) would still call cancel on a held
    // orchestrator, which may be borrowed from the owner.
    if (!pressing_ && !isBusy())
        return;
    pressing_ = false;
    runDetached(finish_(true));
}

Task<> ToolbarVoiceRegion::start_()
{
    if (preparing_ || recording_ || transcribing_ || pending_ || disposed_)
        co_return;
    if (!accountSync_->hasEmailSession()) {
        runDetached(requestEmailSignIn(this));
        co_return;
    }
    pressing_ = true;
    cancelled_ = false;
    inCancelZone_ = false;
    preparing_ = true;
    // Language and identity are those at the start of the hold. completeRecording_ transcribes in
    // this language and drops the text if the identity has changed by then.
    language_ = MirvoContext::strings(this).languageCode();
    identity_ = MirvoContext::mirvoEvents(this)->identity();
    const quint64 generation = ++generation_;
    changed_();

    QPointer<ToolbarVoiceRegion> self(this);
    // Taken before the wait, since members may not be touched on resuming until self has been
    // checked.
    AiAudioService *audio = &audio_();
    // C++ allows no co_await inside a handler, so the exception is carried out of it and dealt
    // with below.
    std::exception_ptr failure;
    try {
        auto starting = audio->startRecording();
        co_await std::move(starting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        // Gone while the microphone came up: nothing may keep recording.
        if (!failure) {
            try {
                auto stopping = audio->stopRecording();
                const std::optional<EventVoiceSample> sample = co_await std::move(stopping);
                if (sample) {
                    auto deleting = audio->disposeSample(sample->path);
                    co_await std::move(deleting);
                }
            } catch (...) {
            }
        }
        co_return;
    }
    preparing_ = false;
    if (failure) {
        recording_ = false;
        changed_();
        // A release before the microphone is up sets cancelled_ through finish_, so the failure of
        // an attempt already given up stays silent.
        if (!cancelled_ && generation_ == generation)
            error_(failureMessage(viewStrings(this), failure, failure_keys::unknown));
        co_return;
    }
    // Set even if the press has ended meanwhile: the finish_(true) at the end stops the microphone
    // only when this flag is on.
    recording_ = true;
    if (!disposed_ && pressing_ && !cancelled_ && generation_ == generation) {
        // After 60 s the recording finishes as if released. The press itself goes on, so its later
        // release calls finish_ again, which joins the pending work or, inside the cancel zone,
        // cancels it.
        cap_.start(maxRecordingMs, [self] {
            if (self)
                runDetached(self->finish_(self->inCancelZone_));
        });
        changed_();
        co_return;
    }
    auto finishing = finish_(true);
    co_await std::move(finishing);
}

Task<> ToolbarVoiceRegion::finish_(bool cancel)
{
    // Once set it sticks for the whole attempt: a later finish_(false) cannot undo a cancel, and
    // only start_ clears it.
    cancelled_ = cancelled_ || cancel;
    if (cancel && orchestratorHeld_)
        runDetached(orchestratorHeld_->cancel());
    cap_.stop();
    if (preparing_) {
        // The start finishes the attempt once the microphone is up.
        cancelled_ = true;
        co_return;
    }
    QPointer<ToolbarVoiceRegion> self(this);
    if (!transcribing_) {
        // A second caller waits for the completion already under way instead of stopping the
        // recording twice. The local copy keeps it alive after completeRecording_ resets the
        // member.
        std::shared_ptr<Completion<>> waiting = pending_;
        if (!waiting && recording_) {
            recording_ = false;
            // Each stage gets its own number. If the start took 1, the release takes 2 and passes
            // it on; a cancel during recognition makes it 3, and the work holding 2 knows it is
            // stale.
            const quint64 generation = ++generation_;
            waiting = pending_ = std::make_shared<Completion<>>();
            changed_();
            runDetached(completeRecording_(self, generation, waiting));
        }
        if (waiting) {
            auto done = waiting->wait();
            co_await std::move(done);
        }
        co_return;
    }
    if (cancel) {
        // Outdates the transcription before asking the service to stop, so that neither its result
        // nor its error is used. pending_ still blocks a new attempt until the recording has been
        // deleted.
        ++generation_;
        transcribing_ = false;
        changed_();
        std::shared_ptr<EventCreationInputService> input = service_();
        auto cancelling = input->cancel();
        co_await std::move(cancelling);
    }
}

Task<> ToolbarVoiceRegion::completeRecording_(QPointer<ToolbarVoiceRegion> self, quint64 generation,
                                              std::shared_ptr<Completion<>> done)
{
    // What the steps need outlives the region: a region disposed meanwhile
    // still stops and deletes its recording.
    AiAudioService *audio = &self->audio_();
    std::shared_ptr<EventCreationInputService> input = self->service_();
    // Has to be asked again after every wait, as a cancel or the region's end can fall into any of
    // them.
    const auto stillCurrent = [&] {
        return self && !self->disposed_ && !self->cancelled_ && self->generation_ == generation;
    };
    std::optional<EventVoiceSample> sample;
    std::exception_ptr failure;
    try {
        auto stopping = audio->stopRecording();
        sample = co_await std::move(stopping);
        if (sample && stillCurrent()) {
            self->transcribing_ = true;
            self->changed_();
            auto transcribing = input->transcribe(*sample, self->language_);
            const QString text = co_await std::move(transcribing);
            if (stillCurrent() && ui::isMounted(self) &&
                MirvoContext::mirvoEvents(self)->identity() == self->identity_) {
                // Recognition is over, so the cancel button goes, while pending_ keeps the overlay
                // up. A cancel from here on reaches the orchestrator through finish_.
                self->transcribing_ = false;
                self->changed_();
                if (!text.trimmed().isEmpty()) {
                    // The local pointer keeps an orchestrator made here alive during the run, even
                    // if the region is destroyed meanwhile.
                    std::shared_ptr<ToolbarAiOrchestrator> orchestrator = self->orchestrator_();
                    const CivilDate shown = self->config_.shownDate ? self->config_.shownDate() : CivilDate{};
                    auto running = orchestrator->run(self, text, self->config_.onNavigateToDate,
                                                     self->config_.onOpenFeature, shown);
                    co_await std::move(running);
                } else {
                    self->error_(viewStrings(self).t(
                        QStringLiteral("ui.toolbar.voice.region.no_speech_was_detected_please_retry")));
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self && !self->cancelled_ && self->generation_ == generation)
        self->error_(failureMessage(viewStrings(self), failure, failure_keys::unknown));
    // Reached after success, failure and cancel alike, so a sample that was handed over is deleted
    // in each case. An error in deleting it is ignored.
    if (sample) {
        try {
            auto deleting = audio->disposeSample(sample->path);
            co_await std::move(deleting);
        } catch (...) {
        }
    }
    if (self && self->generation_ == generation) {
        self->transcribing_ = false;
        self->changed_();
    }
    // Compares the completion, not the generation: after a cancel the generation has moved on, yet
    // pending_ is still this one and would otherwise keep the region busy for good.
    if (self && self->pending_ == done) {
        self->pending_.reset();
        self->changed_();
    }
    done->complete();
}

void ToolbarVoiceRegion::error_(const QString &text)
{
    if (disposed_ || !ui::isMounted(this))
        return;
    showAppMessage(this, viewStrings(this).t(QStringLiteral("ui.toolbar.voice.region.voice_input_failed")) +
                             QStringLiteral(": ") + text);
}

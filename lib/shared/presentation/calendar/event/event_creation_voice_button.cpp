/*
 * Runs a hold-to-talk attempt as detached coroutines: the press starts the recorder in begin_, and
 * the release or the time cap goes to finish_, which stops it, has the sample transcribed and
 * hands the text on. The mouse handlers and the coroutines share the flags for pressing,
 * preparing, recording and cancelling, while generation_ tells a resumed step whether it still
 * belongs to the current attempt. After a wait the coroutines check that the button still exists
 * before they touch its members.
 */
#include "shared/presentation/calendar/event/event_creation_voice_button.h"

#include "shared/app/app_scope.h"
#include "shared/app/view.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/creation/event_smart_input.h"
#include "shared/services/text/failure_messages.h"
#include "shared/utils/errors.h"

#include <QMouseEvent>
#include <QPointer>

EventCreationVoiceButton::EventCreationVoiceButton(Config config, QWidget *parent)
    : IconButton(Glyph::mic, QString(), 26, parent), config_(std::move(config)), recorder_(EventVoiceRecorder::create())
{
    setObjectName(QStringLiteral("event-voice-button"));
    setToolTip(viewStrings(this).t(QStringLiteral("ui.event.editor.toolbar.hold_to_talk")));
    setEnabled(config_.enabled);
}

EventCreationVoiceButton::~EventCreationVoiceButton() { ++generation_; }

void EventCreationVoiceButton::setConfig(Config config)
{
    config_ = std::move(config);
    setEnabled(config_.enabled);
}

void EventCreationVoiceButton::setStatus_(EventVoiceStatus status)
{
    // The owner hears of a status only when it changes, so setting the same one again is harmless.
    if (status_ == status)
        return;
    status_ = status;
    if (config_.onStatus)
        config_.onStatus(status);
}

void EventCreationVoiceButton::setBusy_(bool busy)
{
    if (busy_ == busy)
        return;
    busy_ = busy;
    if (config_.onBusy)
        config_.onBusy(busy);
}

void EventCreationVoiceButton::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // busy_ stays set until recognition ends or is cancelled, so a second press can't start an
    // overlapping attempt.
    if (event->button() != Qt::LeftButton || !isEnabled() || busy_)
        return;
    DataSyncService *sync = &MirvoContext::dataSync(this);
    if (!sync->hasEmailSession()) {
        if (config_.onSignInRequest)
            config_.onSignInRequest();
        return;
    }
    pressing_ = true;
    cancelled_ = false;
    inCancelZone_ = false;
    preparing_ = true;
    pressOrigin_ = event->position().toPoint();
    setDown(true);
    setBusy_(true);
    setStatus_(EventVoiceStatus::preparing);
    runDetached(begin_(++generation_));
}

void EventCreationVoiceButton::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (!pressing_)
        return;
    // y grows downwards: from a press at 30, a pointer at -14 gives -44 and arms cancellation,
    // while -13 doesn't. Sliding back disarms it.
    const bool inZone = event->position().toPoint().y() - pressOrigin_.y() <= -cancelDistance;
    if (inZone == inCancelZone_)
        return;
    inCancelZone_ = inZone;
    setStatus_(inZone ? EventVoiceStatus::cancelling
                      : (preparing_ ? EventVoiceStatus::preparing : EventVoiceStatus::recording));
}

void EventCreationVoiceButton::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (!pressing_)
        return;
    pressing_ = false;
    setDown(false);
    runDetached(finish_(inCancelZone_));
}

Task<> EventCreationVoiceButton::begin_(quint64 generation)
{
    QPointer<EventCreationVoiceButton> self(this);
    const std::shared_ptr<EventVoiceRecorder> recorder = recorder_;
    bool started = false;
    std::exception_ptr failure;
    try {
        co_await recorder->start();
        started = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // The button may have been destroyed during the wait, so no member is read before this check.
    if (!self)
        co_return;
    preparing_ = false;
    if (!started) {
        if (generation != generation_ || cancelled_)
            co_return;
        pressing_ = false;
        setDown(false);
        setStatus_(EventVoiceStatus::idle);
        setBusy_(false);
        showAppMessage(this, failureMessage(viewStrings(this), failure, failure_keys::unknown));
        co_return;
    }
    // Set before the check below, because finish_ stops the recorder only when recording_ is set.
    recording_ = true;
    if (generation != generation_ || cancelled_ || !pressing_) {
        // Released or cancelled while the microphone came up.
        co_await finish_(true);
        co_return;
    }
    if (config_.onStart)
        config_.onStart();
    setStatus_(inCancelZone_ ? EventVoiceStatus::cancelling : EventVoiceStatus::recording);
    // Reaching the cap counts as a release at the pointer's present place: the recording is
    // recognised unless cancellation is armed.
    cap_.start(maxRecordingMs, [self] {
        if (self && self->pressing_) {
            self->pressing_ = false;
            self->setDown(false);
            runDetached(self->finish_(self->inCancelZone_));
        }
    });
}

Task<> EventCreationVoiceButton::finish_(bool cancel)
{
    // An earlier cancellation is kept, even when the release passes false.
    cancelled_ = cancelled_ || cancel;
    cap_.stop();
    if (preparing_) {
        // The start finishes the attempt once the microphone is up.
        cancelled_ = true;
        co_return;
    }
    QPointer<EventCreationVoiceButton> self(this);
    const std::shared_ptr<EventVoiceRecorder> recorder = recorder_;
    const quint64 generation = ++generation_;
    std::optional<EventVoiceSample> sample;
    if (recording_) {
        // Cleared before the wait, so that a cancel() during it doesn't stop the recorder a second
        // time.
        recording_ = false;
        try {
            sample = co_await recorder->stop();
        } catch (...) {
        }
    }
    if (!self)
        co_return;
    // A failed stop leaves no sample and ends here quietly, like a cancellation. Status and busy
    // are reset only while this step is the newest, since after a cancel() a new press may already
    // have set them again.
    if (cancelled_ || !sample || generation != generation_ || !config_.input) {
        if (sample)
            runDetached(recorder_->discard(sample->path));
        if (generation == generation_) {
            setStatus_(EventVoiceStatus::idle);
            setBusy_(false);
        }
        co_return;
    }
    setStatus_(EventVoiceStatus::recognizing);
    QString text;
    std::exception_ptr failure;
    bool recognised = false;
    try {
        text = co_await config_.input->transcribe(*sample, config_.languageCode);
        recognised = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Discarded before the generation check, so that a superseded attempt doesn't leave its sample
    // behind.
    runDetached(recorder_->discard(sample->path));
    if (generation != generation_)
        co_return;
    setStatus_(EventVoiceStatus::idle);
    setBusy_(false);
    if (!recognised) {
        // A cancelled or superseded recognition is no failure to tell.
        if (describeError(failure) != QLatin1String("Cancelled"))
            showAppMessage(this, failureMessage(viewStrings(this), failure, failure_keys::unknown));
        co_return;
    }
    if (config_.onText && !text.trimmed().isEmpty())
        config_.onText(text);
}

void EventCreationVoiceButton::cancel()
{
    ++generation_;
    cap_.stop();
    cancelled_ = true;
    pressing_ = false;
    setDown(false);
    if (recording_) {
        recording_ = false;
        // The lambda captures nothing and takes the recorder as an argument: its closure is gone
        // once cancel() returns, while the coroutine may still be running, even after the button's
        // end.
        auto stopping = [](std::shared_ptr<EventVoiceRecorder> recorder) -> Task<> {
            std::optional<EventVoiceSample> sample;
            try {
                sample = co_await recorder->stop();
            } catch (...) {
            }
            if (sample)
                co_await recorder->discard(sample->path);
        };
        runDetached(stopping(recorder_));
    }
    // Only its own transcription: the editor's other requests share the service.
    if (config_.input && busy_)
        runDetached(config_.input->cancel());
    // Reset last, because the check above still reads busy_ to tell whether there may be a
    // transcription to cancel.
    setStatus_(EventVoiceStatus::idle);
    setBusy_(false);
}

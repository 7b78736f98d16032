#pragma once

#include "shared/presentation/common/kit/glyphs.h"
#include "shared/services/events/event_image_attachments.h"
#include "shared/utils/async.h"
#include "shared/utils/clock.h"

#include <QPoint>
#include <QString>
#include <functional>
#include <memory>

class EventCreationInputService;
class EventVoiceRecorder;

// The hold-to-talk button of the event editor: a press records (at most 60
// seconds), sliding 44 or more upwards arms cancellation, the release
// recognises the recording and hands the text on. Without an e-mail session a
// press asks for the sign-in instead.
class EventCreationVoiceButton : public IconButton {
    Q_OBJECT

public:
    struct Config {
        std::function<void(QString text)> onText;
        bool enabled = true;
        QString languageCode;
        // Belongs to the caller and outlives the button.
        EventCreationInputService *input = nullptr;
        std::function<void(bool busy)> onBusy;
        std::function<void()> onStart;
        std::function<void(EventVoiceStatus status)> onStatus;
        std::function<void()> onSignInRequest;
        bool compact = false;
    };

    static constexpr int cancelDistance = 44;
    static constexpr qint64 maxRecordingMs = 60'000;

    explicit EventCreationVoiceButton(Config config, QWidget *parent = nullptr);
    ~EventCreationVoiceButton() override;

    // Takes new callbacks and flags; a recording in progress goes on.
    void setConfig(Config config);
    EventVoiceStatus status() const { return status_; }
    bool isBusy() const { return busy_; }
    // Stops recording or recognising; nothing is handed on.
    void cancel();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Task<> begin_(quint64 generation);
    Task<> finish_(bool cancel);
    void setStatus_(EventVoiceStatus status);
    void setBusy_(bool busy);

    Config config_;
    // Shared with the steps in flight, which may outlive the button.
    std::shared_ptr<EventVoiceRecorder> recorder_;
    ClockTimer cap_;
    quint64 generation_ = 0;
    EventVoiceStatus status_ = EventVoiceStatus::idle;
    bool busy_ = false;
    bool pressing_ = false;
    bool preparing_ = false;
    bool recording_ = false;
    bool cancelled_ = false;
    bool inCancelZone_ = false;
    QPoint pressOrigin_;
};

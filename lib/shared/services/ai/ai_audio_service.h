#pragma once

#include "shared/services/creation/event_smart_input.h"
#include "shared/utils/async.h"

#include <QString>
#include <optional>

// The assistant's microphone: the application side of the host's audio
// channel. The host of this build has no recorder, so the shipped service
// refuses to record; tests install doubles with setInstance.
class AiAudioService {
public:
    static inline const QString unavailableMessage = QStringLiteral("Voice recording is unavailable.");

    AiAudioService() = default;
    virtual ~AiAudioService() = default;
    AiAudioService(const AiAudioService &) = delete;
    AiAudioService &operator=(const AiAudioService &) = delete;

    // The process-wide service.
    static AiAudioService &instance();
    // nullptr restores the process's own service. The caller keeps ownership.
    static void setInstance(AiAudioService *service);

    // Starts recording; fails when the host cannot record.
    virtual Task<> startRecording();
    // The recording, or none when nothing was recorded.
    virtual Task<std::optional<EventVoiceSample>> stopRecording();
    // Deletes a recorded sample's file.
    virtual Task<> disposeSample(QString path);
};

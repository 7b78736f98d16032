/*
 * Hands out the installed audio service or, by default, one whose startRecording fails with
 * UnavailableError.
 */
#include "shared/services/ai/ai_audio_service.h"

#include "shared/utils/errors.h"

namespace {

AiAudioService *&installedAudio()
{
    static AiAudioService *installed = nullptr;
    return installed;
}

} // namespace

AiAudioService &AiAudioService::instance()
{
    if (AiAudioService *installed = installedAudio())
        return *installed;
    static AiAudioService shipped;
    return shipped;
}

void AiAudioService::setInstance(AiAudioService *service) { installedAudio() = service; }

Task<> AiAudioService::startRecording()
{
    throw UnavailableError(unavailableMessage);
    // Never reached; it makes the function a coroutine, so the error passes through the Task's
    // promise.
    co_return;
}

Task<std::optional<EventVoiceSample>> AiAudioService::stopRecording() { co_return std::nullopt; }

Task<> AiAudioService::disposeSample(QString) { co_return; }

#pragma once

#include "shared/models/mirvo_region.h"
#include "shared/utils/instant.h"
#include "shared/utils/json_fwd.h"

#include <QList>
#include <QString>
#include <chrono>
#include <optional>

// The assistant models, in the order the settings list them.
enum class AiModel { gpt41, gpt55, qwenPlus, qwenMax };

namespace ai_model {

// The id stored in the settings and sent to the gateway ("gpt-4.1").
QString modelId(AiModel model);
// The label shown as is ("GPT-4.1").
QString label(AiModel model);
// "settings.ai.model.<segment>.description".
QString descriptionKey(AiModel model);

// The models offered in the server configuration's region.
QList<AiModel> availableFor(MirvoRegion region);
// The model for a stored id: trimmed, the retired "gpt-5.2" read as "gpt-5.5";
// an unknown id, another region's id or no id gives the region's first model.
AiModel fromStored(const Json &stored, MirvoRegion region);
AiModel fromStored(const std::optional<QString> &stored, MirvoRegion region);

} // namespace ai_model

// One guidance prompt of the user.
class AiGuidancePrompt {
public:
    // A new version-4 UUID when no id is given.
    AiGuidancePrompt(QString text, int order, std::optional<QString> id = std::nullopt);

    // TypeError unless id and text are strings and order an integer.
    static AiGuidancePrompt fromJson(const Json &map);
    Json toJson() const;
    AiGuidancePrompt copyWith(std::optional<QString> text = std::nullopt, std::optional<int> order = std::nullopt) const;

    const QString &id() const { return id_; }
    const QString &text() const { return text_; }
    int order() const { return order_; }

    bool operator==(const AiGuidancePrompt &) const = default;

private:
    QString id_;
    QString text_;
    int order_ = 0;
};

// One cloned voice of the user.
class AiVoiceProfile {
public:
    // The creation time is now when none is given.
    explicit AiVoiceProfile(QString voice, std::optional<QString> displayName = std::nullopt,
                            std::optional<Instant> createdAt = std::nullopt);

    // FormatError "Missing voice identifier" for a blank voice, TypeError for a
    // value of the wrong kind, FormatError for an unreadable creation time.
    static AiVoiceProfile fromJson(const Json &map);
    Json toJson() const;

    const QString &voice() const { return voice_; }
    const std::optional<QString> &displayName() const { return displayName_; }
    Instant createdAt() const { return createdAt_; }
    // The trimmed display name, or the voice id when the name is blank.
    QString title() const;

private:
    QString voice_;
    std::optional<QString> displayName_;
    Instant createdAt_;
};

// A recorded sample offered for cloning.
struct AiVoiceSample {
    QString path;
    std::chrono::microseconds duration{0};
    qint64 size = 0;

    static constexpr qint64 kMaxBytes = 12 * 1024 * 1024;

    // 5 to 60 seconds and 1 byte to 12 MiB, bounds included.
    bool isValid() const;
};

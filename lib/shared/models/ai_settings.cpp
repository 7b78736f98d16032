/*
 * Maps the assistant models to their ids, labels and regional lists, and turns guidance prompts
 * and voice profiles into JSON and back. A stored model id goes through fromStored, which settles
 * on one of the region's models instead of failing. The two fromJson readers are strict: they
 * throw on a value of the wrong kind, so a caller must be ready to catch. What toJson writes uses
 * the keys and kinds that the matching reader asks for.
 */
#include "shared/models/ai_settings.h"

#include "shared/models/calendar_event.h"
#include "shared/utils/clock.h"
#include "shared/utils/errors.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"
#include "shared/utils/uuid.h"

namespace {

struct ModelInfo {
    const char *id;
    const char *label;
    const char *segment;
};

const ModelInfo &info(AiModel model)
{
    // Indexed by the enumerator's number, so the rows must keep the order of AiModel; a new model
    // without a row would read past the end of the table.
    static const ModelInfo table[] = {
        {"gpt-4.1", "GPT-4.1", "gpt41"},
        {"gpt-5.5", "GPT-5.5", "gpt55"},
        {"qwen-plus", "Qwen Plus", "qwen_plus"},
        {"qwen-max", "Qwen Max", "qwen_max"},
    };
    return table[int(model)];
}

} // namespace

namespace ai_model {

QString modelId(AiModel model) { return QString::fromLatin1(info(model).id); }
QString label(AiModel model) { return QString::fromLatin1(info(model).label); }
QString descriptionKey(AiModel model)
{
    return QStringLiteral("settings.ai.model.%1.description").arg(QString::fromLatin1(info(model).segment));
}

QList<AiModel> availableFor(MirvoRegion region)
{
    if (region == MirvoRegion::overseas)
        return {AiModel::gpt41, AiModel::gpt55};
    return {AiModel::qwenPlus, AiModel::qwenMax};
}

AiModel fromStored(const std::optional<QString> &stored, MirvoRegion region)
{
    const QList<AiModel> models = availableFor(region);
    if (stored) {
        QString id = stored->trimmed();
        // The replacement must still be in the region's list: " gpt-5.2 " gives gpt55 overseas,
        // but elsewhere matches nothing and ends at qwenPlus.
        if (id == QLatin1String("gpt-5.2"))
            id = QStringLiteral("gpt-5.5");
        for (AiModel m : models)
            if (modelId(m) == id)
                return m;
    }
    return models.front();
}

AiModel fromStored(const Json &stored, MirvoRegion region)
{
    if (stored.is_string())
        return fromStored(std::optional<QString>(json::fromStd(stored.get<std::string>())), region);
    return fromStored(std::optional<QString>(), region);
}

} // namespace ai_model

AiGuidancePrompt::AiGuidancePrompt(QString text, int order, std::optional<QString> id)
    : id_(id ? std::move(*id) : uuid::newV4()), text_(std::move(text)), order_(order)
{
}

AiGuidancePrompt AiGuidancePrompt::fromJson(const Json &map)
{
    json::requireObject(map, QStringLiteral("Invalid guidance prompt"));
    const QString id = json::requireString(map, "id", QStringLiteral("id"));
    const QString text = json::requireString(map, "text", QStringLiteral("text"));
    const qint64 order = json::requireInt(map, "order", QStringLiteral("order"));
    // Checked while still 64 bits wide, because the cast to int below would silently change a
    // larger number: 3000000000 throws here.
    if (order < std::numeric_limits<int>::min() || order > std::numeric_limits<int>::max())
        throw TypeError(QStringLiteral("order"));
    return AiGuidancePrompt(text, int(order), id);
}

Json AiGuidancePrompt::toJson() const
{
    Json out = Json::object();
    out["id"] = id_.toStdString();
    out["text"] = text_.toStdString();
    out["order"] = order_;
    return out;
}

// The id is carried over, so the copy stands for the same prompt. An empty text replaces the old
// one; only nullopt keeps it.
AiGuidancePrompt AiGuidancePrompt::copyWith(std::optional<QString> text, std::optional<int> order) const
{
    return AiGuidancePrompt(text ? *text : text_, order ? *order : order_, id_);
}

AiVoiceProfile::AiVoiceProfile(QString voice, std::optional<QString> displayName, std::optional<Instant> createdAt)
    : voice_(std::move(voice)), displayName_(std::move(displayName)),
      createdAt_(createdAt ? *createdAt : Clock::instance().now())
{
}

AiVoiceProfile AiVoiceProfile::fromJson(const Json &map)
{
    json::requireObject(map, QStringLiteral("Invalid voice profile"));
    // Trimming comes first, so a voice made of blanks counts as missing and the profile keeps the
    // trimmed id.
    const QString voice = json::requireString(map, "voice", QStringLiteral("voice")).trimmed();
    if (voice.isEmpty())
        throw FormatError(QStringLiteral("Missing voice identifier"));
    std::optional<QString> displayName;
    // An absent name and a null one both mean no name, which matches the null that toJson writes.
    if (const Json *name = json::find(map, "displayName"); name && !name->is_null()) {
        if (!name->is_string())
            throw TypeError(QStringLiteral("displayName"));
        displayName = json::fromStd(name->get<std::string>());
    }
    const QString createdText = json::requireString(map, "createdAt", QStringLiteral("createdAt"));
    const std::optional<Instant> createdAt = iso8601::parseInstant(createdText);
    if (!createdAt)
        throw FormatError(QStringLiteral("Invalid date format"));
    return AiVoiceProfile(voice, displayName, *createdAt);
}

Json AiVoiceProfile::toJson() const
{
    Json out = Json::object();
    out["voice"] = voice_.toStdString();
    out["displayName"] = displayName_ ? Json(displayName_->toStdString()) : Json(nullptr);
    out["createdAt"] = CalendarEvent::formatDeletedAt(createdAt_).toStdString();
    return out;
}

QString AiVoiceProfile::title() const
{
    if (displayName_) {
        const QString trimmed = displayName_->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return voice_;
}

// The comparison loses no fraction of a second: 60 seconds passes and 60.000001 does not. The size
// limit works out at 12582912 bytes.
bool AiVoiceSample::isValid() const
{
    using std::chrono::seconds;
    return duration >= seconds(5) && duration <= seconds(60) && size > 0 && size <= kMaxBytes;
}

/*
 * Checks a reminder request and turns it into a toast that carries both its separate fields and a
 * finished XML document. The required arguments are read first and refused together, then the
 * fields are filled, and the document is composed last from those fields. Text passes through the
 * escaping helper on its way into the XML, while the fields keep it unescaped.
 */
#include "runner/reminder_toast.h"

#include "engine/channel_arguments.h"
#include "runner/system/toast_identity.h"

namespace runner {

namespace {

// Values enter the document as character data only: markup in a title or a
// payload cannot change its structure. Line breaks and tabs inside attribute
// values are written as references so a reader keeps them.
QString escaped(const QString &raw, bool attribute)
{
    const QString text = system::DisplayableText(raw);
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Works in one pass over the input, so the ampersands it writes are not escaped again:
        // "a&b" becomes "a&amp;b". A carriage return is a reference even in plain text, because
        // XML readers turn a bare one into a line feed.
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += attribute ? QLatin1String("&quot;") : QLatin1String("\""); break;
        case '\r': out += QLatin1String("&#xD;"); break;
        case '\n': out += attribute ? QLatin1String("&#xA;") : QLatin1String("\n"); break;
        case '\t': out += attribute ? QLatin1String("&#x9;") : QLatin1String("\t"); break;
        default: out += c;
        }
    }
    return out;
}

// The leading space lets calls be chained directly behind an element name.
QString attribute(const char *name, const QString &value)
{
    return QLatin1Char(' ') + QLatin1String(name) + QLatin1String("=\"") + escaped(value, true) + QLatin1Char('"');
}

// The payload is written twice, as the launch argument and on the view button, so both activations
// report the same string. The snooze button has its own.
QString document(const system::ReminderToast &t)
{
    QString xml = QLatin1String("<toast") + attribute("launch", t.payload);
    xml += QLatin1String("><visual><binding template=\"ToastGeneric\"><text>");
    xml += escaped(t.title, false);
    xml += QLatin1String("</text><text>");
    xml += escaped(t.body, false);
    xml += QLatin1String("</text></binding></visual><actions><action");
    xml += attribute("content", t.view) + attribute("arguments", t.payload);
    xml += QLatin1String("/><action");
    xml += attribute("content", t.snooze) + attribute("arguments", t.snoozePayload);
    xml += QLatin1String("/></actions>");
    // Any other audio value adds no element, which leaves the sound to the default.
    if (t.audio == system::ToastAudio::Silent)
        xml += QLatin1String("<audio silent=\"true\"/>");
    else if (t.audio == system::ToastAudio::Source)
        xml += QLatin1String("<audio") + attribute("src", t.soundSource) + QLatin1String("/>");
    xml += QLatin1String("</toast>");
    return xml;
}

} // namespace

QString LenientUtf8(const std::string &text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

std::optional<system::ReminderToast> BuildReminderToast(const engine::EncodableValue &request)
{
    const std::optional<int32_t> id = engine::ReadInt32Argument(request, "id");
    const std::string *title = engine::ReadStringArgument(request, "title");
    const std::string *body = engine::ReadStringArgument(request, "body");
    const std::string *payload = engine::ReadStringArgument(request, "payload");
    const std::string *view = engine::ReadStringArgument(request, "view");
    const std::string *snooze = engine::ReadStringArgument(request, "snooze");
    const std::string *snoozePayload = engine::ReadStringArgument(request, "snoozePayload");
    const std::optional<bool> sound = engine::ReadBoolArgument(request, "sound");
    // Tests whether a sound value is present, not whether it is true: a request with sound false
    // is valid. Empty strings pass too, as the pointers are tested and not the text.
    if (!id || *id < 1 || *id > kMaxReminderId || !title || !body || !payload || !view || !snooze || !snoozePayload
        || !sound)
        return std::nullopt;

    system::ReminderToast toast;
    toast.id = *id;
    toast.tag = QString::number(*id);
    toast.group = QString::fromLatin1(system::kReminderGroup);
    toast.title = LenientUtf8(*title);
    toast.body = LenientUtf8(*body);
    toast.payload = LenientUtf8(*payload);
    toast.view = LenientUtf8(*view);
    toast.snooze = LenientUtf8(*snooze);
    toast.snoozePayload = LenientUtf8(*snoozePayload);
    const std::string *source = engine::ReadStringArgument(request, "soundSource");
    // Silence wins over a named source. A source with another prefix does not refuse the request;
    // the toast keeps its initial audio value.
    if (!*sound) {
        toast.audio = system::ToastAudio::Silent;
    } else if (source && std::string_view(*source).starts_with(kToastSoundPrefix)) {
        toast.audio = system::ToastAudio::Source;
        toast.soundSource = LenientUtf8(*source);
    }
    // Must stay the last assignment, since the document is built from the fields above, the audio
    // choice included.
    toast.document = document(toast);
    return toast;
}

} // namespace runner

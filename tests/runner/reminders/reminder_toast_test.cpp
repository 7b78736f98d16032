/*
 * Turns request maps into toasts and checks both the resulting fields and the XML document. The
 * tests start from one complete request, change single keys with two copying helpers, and pass the
 * result to the builder, which gives back an empty optional for a request it refuses. One test
 * compares the document byte for byte; those on sound and on hostile texts parse it again, so they
 * check what a reader would see and not how it is escaped.
 */
#include "runner/reminder_toast.h"

#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

using engine::EncodableMap;
using engine::EncodableValue;
using runner::BuildReminderToast;
using runner::system::ToastAudio;

// A request the builder accepts as it stands. The number types matter: `id` is a 32-bit integer,
// while `when` is made 64-bit explicitly because its value does not fit in 32 bits.
EncodableMap toastRequest()
{
    return engine::makeMap({{"id", 42},
                            {"when", EncodableValue(int64_t(1765000000000))},
                            {"title", "Dentist"},
                            {"body", "Today 10:00"},
                            {"payload", "{\"e\":1}"},
                            {"view", "View"},
                            {"snooze", "Snooze"},
                            {"snoozePayload", "SNOOZE_ACTION:{\"e\":1}"},
                            {"sound", true}});
}

// Takes the map by value, so the caller's map stays as it was and calls can be nested to change
// several keys. An existing key is overwritten, a new one such as `soundSource` is added.
EncodableMap with(EncodableMap m, const char *key, EncodableValue value)
{
    m[EncodableValue(key)] = std::move(value);
    return m;
}

EncodableMap without(EncodableMap m, const char *key)
{
    m.erase(EncodableValue(key));
    return m;
}

// What a reader of the document finds in it.
struct Read {
    bool wellFormed = false;
    QStringList path; // element names in document order
    QString launch, title, body, viewContent, viewArguments, snoozeContent, snoozeArguments;
    // Optional, so that an absent attribute differs from one that is present but empty.
    std::optional<QString> audioSilent, audioSrc;
};

// Collects elements by position: the first `text` is the title and a later one the body, the first
// `action` is the view button and a later one the snooze button. For an action the counter goes up
// only in the second assignment, so both attributes land on the same button.
Read readBack(const QString &xml)
{
    Read r;
    QXmlStreamReader reader(xml);
    int texts = 0, actions = 0;
    while (!reader.atEnd()) {
        // End tags, character data and the document's own start and end carry nothing needed here.
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString name = reader.name().toString();
        const QXmlStreamAttributes a = reader.attributes();
        r.path << name;
        if (name == "toast") {
            r.launch = a.value("launch").toString();
        } else if (name == "text") {
            (texts++ == 0 ? r.title : r.body) = reader.readElementText();
        } else if (name == "action") {
            (actions == 0 ? r.viewContent : r.snoozeContent) = a.value("content").toString();
            (actions++ == 0 ? r.viewArguments : r.snoozeArguments) = a.value("arguments").toString();
        } else if (name == "audio") {
            // The attribute is tested for first, because value() gives an empty string for a
            // missing one and the optional would then be set wrongly.
            if (a.hasAttribute("silent"))
                r.audioSilent = a.value("silent").toString();
            if (a.hasAttribute("src"))
                r.audioSrc = a.value("src").toString();
        }
    }
    // atEnd() is also true after a parse error, so the loop ends on a broken document as well and
    // only this check tells the two apart.
    r.wellFormed = !reader.hasError();
    return r;
}

} // namespace

TEST(ReminderToast, documentOfAFullRequest)
{
    const auto toast = BuildReminderToast(toastRequest());
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->id, 42);
    // The tag is the id written in decimal.
    EXPECT_EQ(toast->tag, "42");
    EXPECT_EQ(toast->group, "mirvo-reminders");
    // The payload is both the launch argument and the view button's argument. Quotes inside
    // attributes appear as &quot;, and with sound on and no source there is no audio element.
    EXPECT_EQ(toast->document.toStdString(),
              "<toast launch=\"{&quot;e&quot;:1}\"><visual><binding template=\"ToastGeneric\">"
              "<text>Dentist</text><text>Today 10:00</text></binding></visual>"
              "<actions><action content=\"View\" arguments=\"{&quot;e&quot;:1}\"/>"
              "<action content=\"Snooze\" arguments=\"SNOOZE_ACTION:{&quot;e&quot;:1}\"/></actions></toast>");
    // Only `when` differs: the same document, so a shown and a scheduled reminder agree.
    const auto later = BuildReminderToast(with(toastRequest(), "when", EncodableValue(int64_t(1865000000000))));
    ASSERT_TRUE(later);
    EXPECT_EQ(later->document, toast->document);
}

TEST(ReminderToast, soundChoice)
{
    // Sound off wins over any source. With sound on, a source counts only if it is a string with
    // the exact, case-sensitive prefix including its final point; anything else falls back to the
    // default sound, which adds no audio element, and does not refuse the toast.
    const struct {
        const char *name;
        EncodableMap request;
        ToastAudio audio;
        std::optional<QString> silent, src;
    } cases[] = {
        {"silentWinsOverASource",
         with(with(toastRequest(), "sound", false), "soundSource", "ms-winsoundevent:Notification.Reminder"),
         ToastAudio::Silent, "true", std::nullopt},
        {"namedSound", with(toastRequest(), "soundSource", "ms-winsoundevent:Notification.Reminder"), ToastAudio::Source,
         std::nullopt, "ms-winsoundevent:Notification.Reminder"},
        {"schemeInCapitals", with(toastRequest(), "soundSource", "MS-WINSOUNDEVENT:Notification.Reminder"),
         ToastAudio::Default, std::nullopt, std::nullopt},
        {"prefixWithoutItsPoint", with(toastRequest(), "soundSource", "ms-winsoundevent:Notification"), ToastAudio::Default,
         std::nullopt, std::nullopt},
        {"otherScheme", with(toastRequest(), "soundSource", "file:///tmp/a.wav"), ToastAudio::Default, std::nullopt,
         std::nullopt},
        {"sourceOfAnotherKind", with(toastRequest(), "soundSource", 3), ToastAudio::Default, std::nullopt, std::nullopt},
        {"noSource", toastRequest(), ToastAudio::Default, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto toast = BuildReminderToast(c.request);
        ASSERT_TRUE(toast) << c.name;
        EXPECT_EQ(toast->audio, c.audio) << c.name;
        const Read r = readBack(toast->document);
        EXPECT_EQ(r.audioSilent, c.silent) << c.name;
        EXPECT_EQ(r.audioSrc, c.src) << c.name;
        // The audio element, when there is one, is the root's last child.
        EXPECT_EQ(r.path.endsWith("audio"), c.silent || c.src) << c.name;
    }
}

TEST(ReminderToast, refusesIncompleteOrIllTypedRequests)
{
    // Each map differs from the valid request in one key, so a refusal can come only from that
    // key. Types are matched strictly: 42 as a 64-bit integer, a double or a string is no id, and
    // 1 is no boolean.
    const struct {
        const char *name;
        EncodableValue request;
    } cases[] = {
        {"notAMap", EncodableValue("id=42")},
        {"null", EncodableValue()},
        {"noId", without(toastRequest(), "id")},
        {"idZero", with(toastRequest(), "id", 0)},
        {"idNegative", with(toastRequest(), "id", -5)},
        {"idPastTheRange", with(toastRequest(), "id", 1073741824)},
        {"idAs64Bit", with(toastRequest(), "id", EncodableValue(int64_t(42)))},
        {"idAsString", with(toastRequest(), "id", "42")},
        {"idAsDouble", with(toastRequest(), "id", 42.0)},
        {"noTitle", without(toastRequest(), "title")},
        {"noBody", without(toastRequest(), "body")},
        {"bodyNull", with(toastRequest(), "body", EncodableValue())},
        {"noPayload", without(toastRequest(), "payload")},
        {"noView", without(toastRequest(), "view")},
        {"noSnooze", without(toastRequest(), "snooze")},
        {"noSnoozePayload", without(toastRequest(), "snoozePayload")},
        {"noSound", without(toastRequest(), "sound")},
        {"soundAsInteger", with(toastRequest(), "sound", 1)},
        {"soundAsString", with(toastRequest(), "sound", "true")},
        {"titleAsBytes", with(toastRequest(), "title", engine::ByteList{'a'})},
    };
    for (const auto &c : cases)
        EXPECT_FALSE(BuildReminderToast(c.request)) << c.name;
    // Both ends of the accepted range pass: 1 and 1073741823, which is 2^30 - 1. The table above
    // has their neighbours 0 and 1073741824 refused.
    EXPECT_TRUE(BuildReminderToast(with(toastRequest(), "id", 1)));
    EXPECT_TRUE(BuildReminderToast(with(toastRequest(), "id", 1073741823)));
    // The time is not needed to build a toast.
    EXPECT_TRUE(BuildReminderToast(without(toastRequest(), "when")));
}

// Whatever the texts hold, the document keeps its shape and gives each text back unchanged.
TEST(ReminderToast, textsCannotChangeTheDocument)
{
    // `text` goes in as bytes and `readAs` is what the parser must give back. An XML parser turns
    // a literal CR LF into one LF, and literal tabs and line breaks in attributes into spaces, so
    // these survive only as character references. The last row passes its length, 5, because the
    // string would otherwise end at the NUL.
    const struct {
        const char *name;
        std::string text;
        QString readAs;
    } cases[] = {
        {"markup", "<b>a & b</b> \"q\" 'p'", "<b>a & b</b> \"q\" 'p'"},
        {"closingTags", "\"/></actions><audio silent=\"true\"/><x a=\"", "\"/></actions><audio silent=\"true\"/><x a=\""},
        {"entityText", "&amp; &#x41; ]]>", "&amp; &#x41; ]]>"},
        {"lineBreaksAndTabs", "one\r\ntwo\tthree\n", "one\r\ntwo\tthree\n"},
        {"empty", "", ""},
        {"nonAscii", "会議 \xF0\x9F\x93\x85", QString::fromUtf8("会議 \xF0\x9F\x93\x85")},
        // Lenient UTF-8: a bad sequence reads as one replacement character.
        {"invalidUtf8", "a\xC3(b", QString::fromUtf8("a\xEF\xBF\xBD(b")},
        // Characters XML cannot carry would leave the document unreadable.
        {"controls", std::string("a\x01" "b\0c", 5), QString::fromUtf8("a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c")},
    };
    for (const auto &c : cases) {
        // The same text fills all six string keys, so it is tried both as element content and as
        // an attribute value.
        EncodableMap m = toastRequest();
        for (const char *key : {"title", "body", "payload", "view", "snooze", "snoozePayload"})
            m[EncodableValue(key)] = c.text;
        const auto toast = BuildReminderToast(m);
        ASSERT_TRUE(toast) << c.name;
        const Read r = readBack(toast->document);
        ASSERT_TRUE(r.wellFormed) << c.name << ": " << toast->document.toStdString();
        // The request uses the default sound, so an `audio` or `x` element in this list could only
        // have come out of the text.
        EXPECT_EQ(r.path, (QStringList{"toast", "visual", "binding", "text", "text", "actions", "action", "action"}))
            << c.name;
        // Seven values from six keys, since the payload is read back from two places.
        for (const QString &value : {r.launch, r.title, r.body, r.viewContent, r.viewArguments, r.snoozeContent,
                                     r.snoozeArguments})
            EXPECT_EQ(value, c.readAs) << c.name;
    }
}

// The parallel reading of a stored document gives what reading it whole gives:
// the same workspace, or the same failure, for documents large enough to be
// read in parallel, whatever their events or their text hold.

#include "shared/services/storage/workspace_document_reader.h"

#include "shared/utils/errors.h"
#include "shared/utils/json.h"
#include "support/test_support.h"

#include <QString>
#include <functional>
#include <gtest/gtest.h>

using testing_support::await;

namespace {

// Many events, some of them series with exceptions, completion marks and attachments.
Json largeDocument(int count = kParallelWorkspaceEvents * 3)
{
    // The empty workspace supplies the top-level keys of a valid document, and only the event list
    // grows. The default count is three times kParallelWorkspaceEvents, which puts the document
    // well past the size at which reading is split.
    Json doc = Workspace::empty().toJson();
    for (int i = 0; i < count; ++i) {
        Json e{{"id", QStringLiteral("E%1").arg(i).toStdString()},
               {"calendarId", "mirvo:LOCAL"},
               {"title", i % 7 == 0 ? "🎉 Party 第3四半期 \"quoted\" \\ back" : "Meeting"},
               {"start", "2025-03-04T01:00:00.000Z"},
               {"end", "2025-03-04T02:00:00.000Z"},
               {"reminders", Json::array({10, 60})},
               {"color", 4281558681}};
        // The steps 5, 7 and 11 share no factor, so the variants mix: E35 has the odd title and a
        // recurrence, E55 a recurrence and attachments, and E0 has all three.
        if (i % 5 == 0) {
            e["recurrence"] = Json{{"specVersion", 1},
                                   {"frequency", "WEEKLY"},
                                   {"interval", 1},
                                   {"weekStart", "MO"},
                                   {"end", Json{{"type", "NEVER"}}}};
            e["exceptions"] = Json::array({Json{{"exceptionId", "X"},
                                                {"occurrenceKey", QStringLiteral("E%1/20250311T100000/Asia/Tokyo").arg(i).toStdString()},
                                                {"type", "CANCEL"}}});
            e["completedDates"] = Json::array({"2025-03-04"});
        }
        if (i % 11 == 0)
            e["attachments"] = Json::array({Json{{"id", "A"}, {"ratio", 1.0}}});
        doc["events"].push_back(std::move(e));
    }
    return doc;
}

// What reading the text whole gives: the document's own form, or the failure's text.
QString wholeReading(const QString &text)
{
    try {
        Json raw = json::parse(text);
        if (!raw.is_object())
            throw FormatError(QStringLiteral("Invalid JSON"));
        // The settings are appended as they were parsed, not as Workspace writes them, because the
        // parallel reader hands out its settings as separate JSON.
        return json::dumpString(Workspace::fromJson(raw).toJson()) + json::dumpString(raw["settings"]);
    } catch (const std::exception &e) {
        // A failure becomes text with a prefix, so two readings compare equal only if they fail
        // with the same message.
        return QStringLiteral("failed: ") + QString::fromUtf8(e.what());
    }
}

QString parallelReading(const QString &text)
{
    try {
        const ReadWorkspaceDocument read = await(readWorkspaceDocument(text, false));
        // The bytes handed back must be the UTF-8 form of the input. The text returned otherwise
        // is one that wholeReading cannot give, so the comparison fails.
        if (read.utf8 != text.toUtf8())
            return QStringLiteral("not the text it read");
        return json::dumpString(read.workspace.toJson()) + json::dumpString(*read.settings);
    } catch (const std::exception &e) {
        return QStringLiteral("failed: ") + QString::fromUtf8(e.what());
    }
}

TEST(WorkspaceDocumentReader, ReadsWhatReadingWholeReads)
{
    const QString large = json::dumpString(largeDocument());
    struct Case {
        const char *name;
        std::function<QString()> text;
        // Says whether wholeReading itself must fail, so a case cannot pass by both readings going
        // the wrong way together.
        bool fails;
    };
    const std::vector<Case> cases{
        {"a large document", [&] { return large; }, false},
        {"spaced out, events first", [] {
             Json doc = largeDocument();
             Json reordered = Json::object();
             reordered["events"] = doc["events"];
             for (auto it = doc.begin(); it != doc.end(); ++it)
                 if (it.key() != "events")
                     reordered[it.key()] = it.value();
             return QString::fromStdString(reordered.dump(2));
         }, false},
        {"an event that fails to decode, and one after it", [] {
             // Event 400 ends before it starts and event 700 has a number as its start. The later
             // one may be decoded sooner in parallel, yet the reported failure must be the one the
             // whole reading reports.
             Json doc = largeDocument();
             doc["events"][400]["end"] = "2025-03-03T00:00:00.000Z";
             doc["events"][700]["start"] = 12;
             return json::dumpString(doc);
         }, true},
        {"two ids alike", [] {
             // Events 3 and 500 are each valid alone. Only a check across the complete list can
             // see the clash.
             Json doc = largeDocument();
             doc["events"][500]["id"] = "E3";
             return json::dumpString(doc);
         }, true},
        {"an unsupported version beside a bad event", [] {
             Json doc = largeDocument();
             doc["schemaVersion"] = 2;
             doc["events"][10]["title"] = 5;
             return json::dumpString(doc);
         }, true},
        {"malformed text inside an event after a bad event", [&] {
             // wholeReading parses all the text before it decodes an event, so the doubled comma
             // at E600 must win over the bad title of event 20, although that comes first.
             Json doc = largeDocument();
             doc["events"][20]["title"] = 5;
             QString text = json::dumpString(doc);
             return text.replace(QStringLiteral("\"E600\","), QStringLiteral("\"E600\",,"));
         }, true},
        {"malformed text after the events", [&] { return large + QStringLiteral("}"); }, true},
        {"an event nested too deep for the document", [] {
             // Document, event list, event, attachment list and attachment make five levels, and
             // deep adds kMaxDepth - 2, so the nesting is kMaxDepth + 3 from the root. Counted
             // from the event alone it is two less.
             Json doc = largeDocument();
             Json deep = Json::array();
             for (int i = 0; i < json::kMaxDepth - 3; ++i)
                 deep = Json::array({deep});
             doc["events"][300]["attachments"] = Json::array({Json{{"deep", deep}}});
             return json::dumpString(doc);
         }, true},
        {"events given twice", [&] {
             // Dropping the closing brace lets a second events key be added. Both readings must
             // settle on the same one of the two lists.
             QString text = large;
             text.chop(1);
             return text + QStringLiteral(",\"events\":[]}");
         }, false},
        {"an escaped key that reads as events", [&] {
             // The escape stands for the letter e, so the key equals events only once it is
             // decoded. A search for the plain spelling would miss it.
             QString text = large;
             text.chop(1);
             return text + QStringLiteral(",\"\\u0065vents\":[]}");
         }, false},
        {"events that are no list", [] {
             Json doc = largeDocument();
             doc["events"] = Json::object();
             return json::dumpString(doc);
         }, true},
        {"a list, not a document", [] { return json::dumpString(largeDocument()["events"]); }, true},
    };
    for (const Case &c : cases) {
        const QString text = c.text();
        const QString expected = wholeReading(text);
        // The message shows just the first 120 characters, as a successful reading is the text of
        // a whole large document.
        EXPECT_EQ(expected.startsWith(QStringLiteral("failed: ")), c.fails) << c.name << ": " << expected.left(120).toStdString();
        EXPECT_EQ(parallelReading(text), expected) << c.name;
    }
}

// A small document is read whole, and reads the same.
TEST(WorkspaceDocumentReader, ReadsASmallDocumentWhole)
{
    const QString text = json::dumpString(largeDocument(3));
    EXPECT_EQ(parallelReading(text), wholeReading(text));
}

} // namespace

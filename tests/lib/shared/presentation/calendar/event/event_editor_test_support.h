/*
 * Lets tests push the event editor onto the window of EventPageFixture and save events as a guest.
 * A test builds an event with timedEvent, may store it with storedSave, opens it with openEvent
 * and drives the save with runSave. All of this works on the repository and account of the base
 * fixture, so SetUp must have run. Opening and saving end in settle, so queued work is done before
 * a test looks at the page.
 */
#pragma once

#include "event_page_fixture.h"
#include "shared/models/workspace.h"
#include "shared/presentation/calendar/event/event_editor.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/services/calendar_sync/calendar_sync_engine.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/utils/iso8601.h"
#include "support/accepting_engine.h"

#include <QAbstractButton>
#include "shared/presentation/common/kit/growing_text_field.h"
#include <QLineEdit>
#include <QPlainTextEdit>

namespace event_editor_testing {

inline Instant instantAt(const char *iso) { return *iso8601::parseInstant(QString::fromLatin1(iso)); }

// An account engine of user 7 over a document the test sets; it stores nothing.
class EditorAccountEngine final : public testing_support::AcceptingEngine {
public:
    using AcceptingEngine::AcceptingEngine;
    std::shared_ptr<const Workspace> guestImportArchive() const override { return archive; }

    // Null until a test sets it; guestImportArchive hands out this same pointer, so it can be
    // replaced between calls.
    std::shared_ptr<const Workspace> archive;
};

using EditorAccount = testing_support::AccountOver<EditorAccountEngine>;

// A guest window (touch, so the editor is a page) with the editor pushed over its home page.
class EditorStateFixture : public event_page_testing::EventPageFixture {
public:
    void SetUp() override
    {
        EventPageFixture::SetUp();
        // The optional fields were configured already: no first-use question.
        settings(Json::parse(R"({"japan": {"eventCreationFieldsConfigured": true}})"));
    }

    MirvoEventService events() { return MirvoEventService(*repository, account); }

    EventEditor *open(EventEditorConfig config)
    {
        // The route's builder fills this through a reference, so it has to run before open
        // returns. The QPointer turns null if the editor is deleted while events settle.
        QPointer<EventEditor> made;
        nav->pushRoute(ui::pageRoute(QStringLiteral("/event"), [&made, config](QWidget *parent) -> QWidget * {
            auto *editor = new EventEditor(config, parent);
            made = editor;
            return editor;
        }));
        settle();
        return made;
    }
    EventEditor *openEvent(const CalendarEvent &event, bool duplicate = false)
    {
        EventEditorConfig config;
        config.date = {2026, 3, 10};
        config.event = event;
        config.duplicate = duplicate;
        return open(config);
    }

    QString storedSave(const CalendarEvent &event)
    {
        return testing_support::await(events().save(event, MirvoEventService::guestIdentity));
    }

    static CalendarEvent timedEvent(const QString &id, const char *start, const char *end,
                                    const char *zone = "Asia/Tokyo")
    {
        CalendarEvent::Fields f;
        f.id = id;
        f.calendarId = QStringLiteral("mirvo:LOCAL");
        f.title = QStringLiteral("Event ") + id;
        f.start = QString::fromLatin1(start);
        f.end = QString::fromLatin1(end);
        f.timeZone = QString::fromLatin1(zone);
        return CalendarEvent(f);
    }

    // Calls save_ directly instead of pressing a button. The first settle runs work the save has
    // queued before the wait, the second lets the page react to the finished save.
    void runSave(EventEditor *editor, bool discard = false, std::optional<EventEditScope> scope = std::nullopt)
    {
        auto saving = editor->save_(discard, scope);
        settle();
        testing_support::await(std::move(saving));
        settle();
    }

    QString text(const QString &key) { return viewStrings(window.get()).t(key); }

    // The button of that object name on the window, or the first with that text.
    QAbstractButton *button(const QString &name)
    {
        // A match by object name is returned even when hidden; only the search by text skips
        // hidden buttons. Null when neither finds one.
        if (auto *found = window->findChild<QAbstractButton *>(name))
            return found;
        for (QAbstractButton *b : window->findChildren<QAbstractButton *>())
            if (b->text() == name && b->isVisible())
                return b;
        return nullptr;
    }
};

} // namespace event_editor_testing

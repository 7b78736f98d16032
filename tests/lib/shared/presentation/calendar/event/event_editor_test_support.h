#pragma once

#include "event_page_fixture.h"
#include "shared/presentation/calendar/event/event_editor.h"
#include "shared/models/workspace.h"
#include "shared/presentation/common/view_strings.h"
#include "shared/services/calendar_sync_engine.h"
#include "shared/services/mirvo_event_service.h"
#include "shared/utils/iso8601.h"

#include <QAbstractButton>
#include "shared/presentation/common/growing_text_field.h"
#include <QLineEdit>
#include <QPlainTextEdit>

namespace event_editor_testing {

inline Instant instantAt(const char *iso) { return *iso8601::parseInstant(QString::fromLatin1(iso)); }

// An account engine of user 7 over a document the test sets; it stores nothing.
class EditorAccountEngine final : public CalendarSyncEngine {
public:
    explicit EditorAccountEngine(Json document) { setDocument(std::move(document)); }
    void setDocument(Json document)
    {
        snapshot_ = std::make_shared<const Json>(std::move(document));
        notifyListeners();
    }
    AccountSnapshot readSnapshot() const override { return snapshot_; }
    std::optional<QString> userId() const override { return QStringLiteral("7"); }
    std::shared_ptr<const Workspace> guestImportArchive() const override { return archive; }
    Task<QString> saveEvent(std::optional<qint64>, QString id, Json) override { co_return id; }
    Task<> saveOccurrence(QString, Json, qint64) override { co_return; }
    Task<QString> saveFutureSeries(QString id, bool, QStringList, qint64, QString, SharedJson, SharedJson, QString,
                                   SharedJson) override
    {
        co_return id;
    }
    Task<QString> moveEvent(QString id, QString, QString, qint64, Json, std::optional<QString>, SharedJson,
                            SharedJson) override
    {
        co_return id;
    }
    Task<> deleteEvent(QString, qint64) override { co_return; }
    Task<> setTodoCompletion(QString, QString, bool) override { co_return; }
    void scheduleLocalChangeSync() override {}
    QString phase() const override { return QStringLiteral("COMPLETED"); }
    bool baselineReady() const override { return true; }
    qint64 activationCount() const override { return 1; }
    qint64 dataGeneration() const override { return 1; }
    int conflictCount() const override { return 0; }

    std::shared_ptr<const Workspace> archive;

private:
    AccountSnapshot snapshot_;
};

// An account service without a session until the test signs in.
class EditorAccount final : public DataSyncService {
public:
    explicit EditorAccount(Json document) : engine_(std::move(document)) {}
    SessionPtr session() const override { return session_; }
    const ApiConfiguration &configuration() const override { return configuration_; }
    CalendarSyncEngine &engine() const override { return const_cast<EditorAccountEngine &>(engine_); }
    Task<> initialize() override { co_return; }
    void attachPersonalData(AppPersonalDataStore *) override {}
    void setForeground(bool) override {}
    void signIn()
    {
        session_ = std::make_shared<const DataSyncSession>(QStringLiteral("me@example.com"), QStringLiteral("tok"),
                                                           QStringLiteral("7"));
        notifyChanged();
    }
    void signOut()
    {
        session_.reset();
        notifyChanged();
    }
    EditorAccountEngine &fake() { return engine_; }

private:
    ApiConfiguration configuration_{MirvoRegion::overseas, MirvoBackend::production};
    EditorAccountEngine engine_;
    SessionPtr session_;
};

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
        if (auto *found = window->findChild<QAbstractButton *>(name))
            return found;
        for (QAbstractButton *b : window->findChildren<QAbstractButton *>())
            if (b->text() == name && b->isVisible())
                return b;
        return nullptr;
    }
};

} // namespace event_editor_testing

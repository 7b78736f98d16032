#pragma once

#include "shared/utils/async.h"
#include "shared/utils/civil_date.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class AiChatSpeechService;
class AiConversationService;
class AiSettingsStore;
class DataSyncService;
class QWidget;

namespace ui {
class Navigator;
class Route;
} // namespace ui

// Carries one spoken or typed request from the toolbar to the assistant and
// back: stores it in the conversation of the current data identity, sends it,
// stores the reply, then opens the feature the reply names, the chat page when
// it proposes nothing, or the confirmation of its proposed changes, which it
// applies one by one once confirmed. One run at a time.
class ToolbarAiOrchestrator {
public:
    using NavigateToDate = std::function<void(CivilDate day)>;
    using OpenFeature = std::function<void(QString item)>;

    static constexpr int chatPanelWidth = 720;
    static constexpr int chatPanelHeight = 800;

    // `account` may be none (the process-wide service is then asked at run time).
    explicit ToolbarAiOrchestrator(DataSyncService *account = nullptr);
    virtual ~ToolbarAiOrchestrator();
    ToolbarAiOrchestrator(const ToolbarAiOrchestrator &) = delete;
    ToolbarAiOrchestrator &operator=(const ToolbarAiOrchestrator &) = delete;

    // Completes when the request is over, the chat page it opened included.
    // Reports its own failures as app messages and then completes normally.
    virtual Task<> run(QWidget *context, QString request, NavigateToDate onNavigateToDate, OpenFeature onOpenFeature,
                       CivilDate referenceDate);
    // Stops the run (once), closes its dialogs, then waits for the assistant and
    // the speech to stop.
    virtual Task<> cancel();
    virtual void dispose();

    bool isRunning() const;
    bool isDisposed() const { return disposed_; }

    // What one run works with (its own business).
    struct Run;

private:
    struct RecordedRoute {
        QPointer<ui::Navigator> navigator;
        QPointer<ui::Route> route;
    };

    Task<> run_(std::shared_ptr<Run> run);
    void record_(ui::Navigator *navigator, ui::Route *route);
    void forget_(ui::Route *route);
    void closeRoutes_();

    DataSyncService *account_;
    AiSettingsStore *settings_;
    // Shared with the waits in flight, which may outlive the orchestrator.
    std::shared_ptr<AiConversationService> conversation_;
    std::shared_ptr<AiChatSpeechService> speech_;
    QList<RecordedRoute> routes_;
    std::shared_ptr<Run> active_;
    bool disposed_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

#pragma once

#include "shared/utils/civil_date.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class DataSyncService;
class LanguageService;
class MonthCalendarDecorationStore;
class WorkspaceRepository;

// Where a tap on a home-screen widget leads.
enum class HomeWidgetDestination { month, weather, add, edit };

// A tap on a home-screen widget: where to, on which day, and for `edit` the
// event (its occurrence key for a recurring one) and the identity it belongs to.
struct HomeWidgetAction {
    HomeWidgetDestination destination = HomeWidgetDestination::month;
    CivilDate date;
    QString eventId;
    QString occurrenceKey;
    QString identity;
};

// The home-screen widgets of the touch platform. This machine has none, so
// `start` delivers no action; a test hands its own service in through the
// factory and delivers through it.
class HomeWidgetService {
public:
    using ActionHandler = std::function<void(const HomeWidgetAction &)>;
    struct Sources {
        MonthCalendarDecorationStore *decorations = nullptr;
        LanguageService *language = nullptr;
        WorkspaceRepository *repository = nullptr;
        DataSyncService *dataSync = nullptr;
    };
    using Factory = std::function<std::unique_ptr<HomeWidgetService>(const Sources &)>;

    explicit HomeWidgetService(Sources sources) : sources_(sources) {}
    virtual ~HomeWidgetService() = default;

    // A new service over the sources: the factory's when one is set.
    static std::unique_ptr<HomeWidgetService> create(const Sources &sources);
    // None restores the plain service.
    static void setFactory(Factory factory);

    // From now on taps on the widgets go to `onAction`.
    virtual void start(ActionHandler onAction) { handler_ = std::move(onAction); }
    virtual void dispose() { handler_ = {}; }
    bool started() const { return bool(handler_); }
    const Sources &sources() const { return sources_; }

protected:
    const ActionHandler &handler() const { return handler_; }

private:
    Sources sources_;
    ActionHandler handler_;
};

/*
 * Opens the zone picker on the settings' own zone and saves the choice. The constructor reads the
 * repository through parent, because the picker base needs its starting zone before this widget is
 * built. store then writes through the page's own live controller, and pushTimezoneSettings passes
 * on the zone the page closes with.
 */
#include "shared/presentation/settings/timezone_settings_screen.h"

#include "shared/app/app_scope.h"
#include "shared/app/focus_scope.h"
#include "shared/controllers/live_settings_controller.h"
#include "shared/presentation/common/kit/text_field.h"
#include "shared/presentation/common/popover/adaptive_sheet.h"
#include "shared/presentation/settings/settings_routes.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/json.h"

namespace {

TimezonePicker::Options settingsZoneOptions()
{
    TimezonePicker::Options options;
    options.keyPrefix = QStringLiteral("settings-timezone");
    // The calendar's own zone has no app zone to go back to.
    options.offersAppZone = false;
    options.storeFailedKey = QStringLiteral("common.save.failed.retained");
    return options;
}

} // namespace

TimezoneSettingsScreen::TimezoneSettingsScreen(QWidget *parent)
    : TimezonePicker(AppScope::read(parent).repository->workspace().settings().timezone(), settingsZoneOptions(),
                     parent),
      live_(std::make_unique<LiveSettingsController>(*AppScope::read(parent).repository))
{
    // One looks for a zone by typing its name: the search takes the keys at once.
    ui::FocusScope::setAutofocus(searchField());
}

TimezoneSettingsScreen::~TimezoneSettingsScreen() { live_->dispose(); }

Task<> TimezoneSettingsScreen::store(QString zoneId, bool remember)
{
    // With remember set, the change starts from the recent zones' update and the zone is added to
    // it, so one write covers both. Otherwise "timezone" is the only key written.
    Json change = remember ? recentsChange(zoneId) : Json::object();
    change["timezone"] = zoneId.toStdString();
    auto writing = live_->update(std::move(change));
    co_await std::move(writing);
}

Task<std::optional<QString>> pushTimezoneSettings(QWidget *context)
{
    auto answer = pushAdaptivePage<QString>(
        context, [](QWidget *parent) -> QWidget * { return new TimezoneSettingsScreen(parent); },
        settings_routes::timezone);
    co_return co_await std::move(answer);
}

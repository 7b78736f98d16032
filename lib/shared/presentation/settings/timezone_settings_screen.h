#pragma once

#include "shared/presentation/timezone/timezone_picker.h"
#include "shared/utils/async.h"

#include <QString>
#include <memory>
#include <optional>

class LiveSettingsController;

// The settings page of the calendar's time zone: the zone picker over the
// settings' zone. A chosen zone is written (with the recent zones) through a
// live settings controller before the page closes with it; every view then
// shows its events in that zone.
class TimezoneSettingsScreen : public TimezonePicker {
    Q_OBJECT

public:
    explicit TimezoneSettingsScreen(QWidget *parent = nullptr);
    ~TimezoneSettingsScreen() override;

protected:
    Task<> store(QString zoneId, bool remember) override;

private:
    std::unique_ptr<LiveSettingsController> live_;
};

// Opens the page as the next page (inside a panel, the panel's own); answers
// the chosen zone, none when left without one.
Task<std::optional<QString>> pushTimezoneSettings(QWidget *context);

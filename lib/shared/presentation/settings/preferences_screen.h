#pragma once

#include "shared/models/app_settings.h"
#include "shared/presentation/settings/settings_page.h"
#include "shared/utils/async.h"
#include "shared/utils/json_fwd.h"
#include "shared/utils/observable.h"

#include <QHash>
#include <QStringList>
#include <memory>

class LiveSettingsController;
class QAbstractButton;
class SettingsValueTile;
class Switch;
class TimezoneLabel;

// The two parts of the preferences the settings window shows as pages of their own.
enum class SettingsSection { general, calendar };

// The preferences of one section: in `general` the language, the time zone
// and the 24-hour clock; in `calendar` the holidays, the lunar labels, the
// week numbers and events as to-dos. Every change goes through a live settings
// controller, so it shows at once and falls back when the write fails. Its
// reset writes the section's keys, and only those, back from `defaults`.
class PreferencesScreen : public SettingsPage {
    Q_OBJECT

public:
    // `option` is kept for the settings hub's own use; the desktop window passes false.
    PreferencesScreen(SettingsSection section, bool option, AppSettings defaults, QWidget *parent = nullptr);
    ~PreferencesScreen() override;

    SettingsSection section() const { return section_; }
    bool option() const { return option_; }
    const AppSettings &defaults() const { return defaults_; }
    LiveSettingsController &liveSettings() const { return *live_; }

    // The settings keys the section shows, which its reset writes back.
    static const QStringList &keysOf(SettingsSection section);
    // The change that writes the section's keys back from `defaults`.
    static Json resetChange(SettingsSection section, const AppSettings &defaults);

    // Asks the user (when `confirm`), then writes the section's keys back.
    Task<> reset(bool confirm = true);
    // Writes a change of settings keys; a failure says so and the stored values show again.
    Task<> change(Json changes);
    Task<> chooseLanguage();
    Task<> chooseTimezone();

    // The row of a settings key, and the switch of a bool key.
    SettingsValueTile *tile(const QString &key) const { return tiles_.value(key); }
    Switch *toggle(const QString &key) const { return switches_.value(key); }
    QAbstractButton *resetButton() const { return reset_; }

protected:
    void rebuild() override;

private:
    void addRow(const QString &key, QWidget *valueView, std::function<void()> onTap);
    void addSwitch(const QString &key);

    SettingsSection section_;
    bool option_;
    AppSettings defaults_;
    std::unique_ptr<LiveSettingsController> live_;
    Subscription liveListener_;
    QHash<QString, SettingsValueTile *> tiles_;
    QHash<QString, Switch *> switches_;
    TimezoneLabel *zone_ = nullptr;
    QAbstractButton *reset_ = nullptr;
};

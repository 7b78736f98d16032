#pragma once

#include "shared/presentation/settings/settings_page.h"

class DataSyncService;

// The statistics page of the account's or the guest's events. This version
// has no statistics yet: the page says so under its title.
class StatisticsScreen : public SettingsUnavailablePage {
    Q_OBJECT

public:
    explicit StatisticsScreen(DataSyncService &dataSync, QWidget *parent = nullptr);

    DataSyncService &dataSync() const { return dataSync_; }

private:
    DataSyncService &dataSync_;
};

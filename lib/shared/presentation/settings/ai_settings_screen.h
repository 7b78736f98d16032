#pragma once

#include "shared/presentation/settings/settings_page.h"

// The assistant's settings page. This version has no assistant settings yet:
// the page says so under its title.
class AISettingsScreen : public SettingsUnavailablePage {
    Q_OBJECT

public:
    explicit AISettingsScreen(QWidget *parent = nullptr);
};

/*
 * Passes two fixed strings to SettingsUnavailablePage and adds nothing of its own.
 */
#include "shared/presentation/settings/ai_settings_screen.h"

AISettingsScreen::AISettingsScreen(QWidget *parent)
    : SettingsUnavailablePage(QStringLiteral("ai-settings"), QStringLiteral("settings.ai"), parent)
{
}

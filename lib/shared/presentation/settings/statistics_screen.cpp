/*
 * Passes the title key to the unavailable page; the service is only referenced and must outlive
 * the screen.
 */
#include "shared/presentation/settings/statistics_screen.h"

StatisticsScreen::StatisticsScreen(DataSyncService &dataSync, QWidget *parent)
    : SettingsUnavailablePage(QStringLiteral("statistics"), QStringLiteral("smart.prediction.title"), parent),
      dataSync_(dataSync)
{
}

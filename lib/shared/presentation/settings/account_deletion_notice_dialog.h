#pragma once

#include "shared/services/account/data_sync_service.h"
#include "shared/utils/async.h"

class QWidget;

// Shows a deletion notice in a dialog the barrier does not close
// ("account-deletion-notice"), then dismisses it in the account service. Does
// nothing while the notice's dialog is already open or the context went away.
// A dialog that fails clears the presenting flag and passes the error on.
Task<> presentAccountDeletionNotice(QWidget *context, DataSyncService &service, AccountDeletionNotice notice);

// "—" without a time; else the medium date and the hour and minute in the
// date-formatting locale.
QString accountDeletionDateText(const std::optional<Instant> &at, const QString &intlLocale);

#pragma once

#include "shared/utils/async.h"
#include "shared/utils/civil_date.h"

class QWidget;

// Opens the share preview of one civil day (in the settings zone): the day's
// occurrences, under an active search only the matching ones. Nothing
// without a navigator above `context`.
Task<> showDayEventShare(QWidget *context, CivilDate date);

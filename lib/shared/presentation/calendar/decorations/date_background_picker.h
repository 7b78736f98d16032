#pragma once

#include "shared/utils/async.h"
#include "shared/utils/civil_date.h"

#include <QRectF>
#include <functional>
#include <optional>

class MonthCalendarDecorationStore;
class QWidget;

// Lets the user give one date its background colour without entering painting
// mode: the date paint bar in an adaptive sheet (the date menu form on desktop
// hosts). A tapped colour is painted at once; the sheet closes when that
// succeeds and shows the failure when it does not. Opening it paints nothing.
// The store is `store`, else the app scope's, else one of its own for this
// call. Nothing happens once the caller is gone, the data identity changed or
// the store switched accounts. Completes when the sheet has closed, or at
// once when none was shown.
Task<> showDateBackgroundPicker(QWidget *context, CivilDate date,
                                std::function<std::optional<QRectF>()> anchor = {},
                                MonthCalendarDecorationStore *store = nullptr);

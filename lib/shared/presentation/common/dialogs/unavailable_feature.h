#pragma once

#include "shared/utils/async.h"

#include <QString>

class QWidget;

// Tells the user that a feature cannot be used here, with one OK button.
Task<> showUnavailableFeature(QWidget *context, QString title, QString message);

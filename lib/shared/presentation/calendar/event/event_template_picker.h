#pragma once

#include "shared/utils/async.h"

#include <functional>

class QWidget;

// Opens the template management page. The page is not part of this build:
// the shell binds what shows it, and without a binding nothing opens.
Task<> showEventTemplatePicker(QWidget *context);

namespace event_template_picker {
using Presenter = std::function<Task<>(QWidget *context)>;
// Replaces what shows the page (none: nothing opens).
void setPresenter(Presenter presenter);
} // namespace event_template_picker

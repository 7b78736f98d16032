/*
 * Keeps one replaceable presenter in a static slot and awaits the page it returns; while the slot
 * is empty, asking for the picker finishes at once.
 */
#include "shared/presentation/calendar/event/event_template_picker.h"

namespace {

event_template_picker::Presenter &presenter()
{
    static event_template_picker::Presenter bound;
    return bound;
}

} // namespace

void event_template_picker::setPresenter(Presenter p) { presenter() = std::move(p); }

Task<> showEventTemplatePicker(QWidget *context)
{
    const event_template_picker::Presenter bound = presenter();
    if (!bound)
        co_return;
    Task<> page = bound(context);
    co_await std::move(page);
}

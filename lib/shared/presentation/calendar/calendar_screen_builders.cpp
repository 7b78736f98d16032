/*
 * Holds one process-wide set of screen builders, empty until something is installed; the scoped
 * guard swaps a set in and restores the earlier one when destroyed.
 */
#include "shared/presentation/calendar/calendar_screen_builders.h"

namespace {

CalendarScreenBuilders &installed()
{
    static CalendarScreenBuilders builders;
    return builders;
}

} // namespace

const CalendarScreenBuilders &CalendarScreenBuilders::current() { return installed(); }

void CalendarScreenBuilders::install(CalendarScreenBuilders builders) { installed() = std::move(builders); }

// Copies the current set before replacing it; nested guards must end in reverse order.
CalendarScreenBuilders::Installed::Installed(CalendarScreenBuilders builders)
    : previous_(std::make_shared<const CalendarScreenBuilders>(installed()))
{
    install(std::move(builders));
}

CalendarScreenBuilders::Installed::~Installed() { install(*previous_); }

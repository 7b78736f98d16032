#include "shared/presentation/calendar/weather/calendar_theme_header_background.h"

CalendarThemeHeaderBackground::CalendarThemeHeaderBackground(Inputs inputs, QWidget *parent)
    : QWidget(parent), inputs_(std::move(inputs))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Nothing of its own to paint, so Qt need not ask it.
    setAttribute(Qt::WA_NoSystemBackground);
}

void CalendarThemeHeaderBackground::setInputs(Inputs inputs) { inputs_ = std::move(inputs); }

/*
 * Shows one year through a YearOverviewBody and keeps it in step with a calendar controller. New
 * inputs and controller notices both lead to rebuild(), which hands the body the year, the segment
 * and the selected date; taps come back through the body's two callbacks. The shown segment is
 * held apart from the one in the inputs, so a tap on the switch lasts until the inputs bring a
 * different segment or controller.
 */
#include "shared/presentation/calendar/year/macos_year_overview.h"

#include "shared/app/theme.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/year/year_overview_body.h"

#include <QVBoxLayout>

MacOSYearOverview::MacOSYearOverview(Inputs inputs, QWidget *parent) : View(parent)
{
    setObjectName(QStringLiteral("macos-year-overview"));
    setAutoFillBackground(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    body_ = new YearOverviewBody(this);
    body_->onSegment = [this](int segment) {
        segment_ = segment == YearOverviewBody::weeksSegment ? segment : YearOverviewBody::monthsSegment;
        markNeedsRebuild();
    };
    body_->onChoose = [this](CivilDate day) {
        const auto &back = segment_ == YearOverviewBody::weeksSegment ? inputs_.onReturnFromWeek
                                                                       : inputs_.onReturnFromMonth;
        if (back)
            back(day);
    };
    column->addWidget(body_);
    setInputs(std::move(inputs));
}

MacOSYearOverview::~MacOSYearOverview() { controllerListener_.reset(); }

void MacOSYearOverview::setInputs(Inputs inputs)
{
    // Both comparisons must come before the move, which overwrites the old inputs. If segment 0 is
    // passed twice, a switch to weeks made in between survives; a new controller resets it to the
    // passed segment.
    const bool newController = inputs.controller != inputs_.controller;
    const bool newSegment = inputs.segment != inputs_.segment || newController;
    inputs_ = std::move(inputs);
    if (newSegment)
        segment_ = inputs_.segment == YearOverviewBody::weeksSegment ? YearOverviewBody::weeksSegment
                                                                     : YearOverviewBody::monthsSegment;
    if (newController)
        listen();
    rebuild();
}

void MacOSYearOverview::listen()
{
    controllerListener_.reset();
    if (inputs_.controller)
        controllerListener_ = inputs_.controller->listen([this] { markNeedsRebuild(); });
}

int MacOSYearOverview::year() const { return inputs_.controller ? inputs_.controller->visibleMonth().year : 1; }

void MacOSYearOverview::rebuild()
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ui::roleColor(ui::Theme::of(this).scheme().surface));
    setPalette(palette);
    // Without a controller the background still follows the theme, and the body keeps what it last
    // showed.
    if (!inputs_.controller)
        return;
    body_->setView(year(), segment_, inputs_.controller->selectedDate());
}

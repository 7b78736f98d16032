/*
 * Keeps the view mode and selected date of a calendar in step and writes both back to the
 * workspace settings. The stored settings seed the starting mode and date. The show methods set
 * mode and origin first, then move the date through `changeSelection`, so listeners are told once
 * with both in place. A mode change is written without delay by `rememberView`, with `writeView`
 * handling failure, while a date change goes through a timer in `selectionChanged`. Work that can
 * outlast the controller checks `lifetime_` before going on.
 */
#include "shared/controllers/calendar_workspace_controller.h"

#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/json.h"

QString calendarWorkspaceModeName(CalendarWorkspaceMode mode)
{
    switch (mode) {
    case CalendarWorkspaceMode::month: return QStringLiteral("month");
    case CalendarWorkspaceMode::week: return QStringLiteral("week");
    case CalendarWorkspaceMode::day: return QStringLiteral("day");
    }
    // Reached only by a value outside the enum. The names matter beyond display: `rememberView`
    // stores them as `defaultView`.
    return QStringLiteral("month");
}

CalendarWorkspaceController::CalendarWorkspaceController(WorkspaceRepository &repository) : repository_(&repository)
{
    const AppSettings &settings = repository.workspace().settings();
    switch (settings.defaultView()) {
    case CalendarViewType::day: selectedMode_ = CalendarWorkspaceMode::day; break;
    case CalendarViewType::week: selectedMode_ = CalendarWorkspaceMode::week; break;
    default: selectedMode_ = CalendarWorkspaceMode::month; break;
    }
    openedModes_ = {selectedMode_};
    // Taken from the setting rather than from `selectedMode_`, so a stored view that fell back to
    // month above is still compared under its own name.
    lastRequestedView_ = calendar_view_type::name(settings.defaultView());

    const auto stored = CivilDate::parse(settings.lastViewedDate());
    const CivilDate initial = settings.showToday() || !stored ? now().date() : *stored;
    calendar_ = std::make_unique<MonthCalendarController>(initial);
    calendarListener_ = calendar_->listen([this] { selectionChanged(); });
}

CalendarWorkspaceController::~CalendarWorkspaceController()
{
    dispose();
}

ZonedDateTime CalendarWorkspaceController::now() const
{
    return CalendarDates::now(repository_->workspace().settings().timezone());
}

void CalendarWorkspaceController::selectionChanged()
{
    const QString text = CalendarDates::civil(calendar_->selectedDate());
    // `rememberedDate_` starts empty, so the first notification arms the timer even if the date
    // equals the stored one. Later notifications with an unchanged date leave the running timer
    // alone.
    if (text != rememberedDate_) {
        rememberedDate_ = text;
        WorkspaceRepository *repository = repository_;
        rememberTimer_.start(kRememberDateMs, [repository, alive = lifetime_.watch(), text] {
            if (!alive)
                return;
            Json patch = Json::object();
            patch["lastViewedDate"] = text.toStdString();
            // A lost date write only means the next start opens elsewhere.
            runDetached(repository->updateSettings(std::move(patch)), [](const QString &) {});
        });
    }
    // Inside `changeSelection` this stays quiet, since that method notifies once its action is
    // done.
    if (!changingSelection_)
        notifyListeners();
}

void CalendarWorkspaceController::changeSelection(const std::function<void()> &action)
{
    changingSelection_ = true;
    try {
        action();
    } catch (...) {
        // Left set, the flag would silence later date changes made directly on the calendar.
        changingSelection_ = false;
        throw;
    }
    changingSelection_ = false;
    notifyListeners();
}

void CalendarWorkspaceController::addOpened(CalendarWorkspaceMode mode)
{
    if (!openedModes_.contains(mode))
        openedModes_.append(mode);
}

void CalendarWorkspaceController::selectMode(CalendarWorkspaceMode mode, bool persist, bool reselectToday)
{
    if (reselectToday && mode == selectedMode_) {
        showToday();
        return;
    }
    selectedMode_ = mode;
    // Entering day this way keeps the origin already held; the other modes drop it.
    if (mode != CalendarWorkspaceMode::day)
        origin_.reset();
    addOpened(mode);
    notifyListeners();
    if (persist)
        rememberView();
}

void CalendarWorkspaceController::showMonth(DateFields date)
{
    origin_.reset();
    selectedMode_ = CalendarWorkspaceMode::month;
    addOpened(CalendarWorkspaceMode::month);
    changeSelection([&] { calendar_->jumpToDate(date, {.recenter = true}); });
    rememberView();
}

void CalendarWorkspaceController::showWeek(DateFields date)
{
    origin_.reset();
    selectedMode_ = CalendarWorkspaceMode::week;
    addOpened(CalendarWorkspaceMode::week);
    changeSelection([&] { calendar_->jumpToDate(date); });
    rememberView();
}

void CalendarWorkspaceController::showDay(DateFields date, std::optional<CalendarWorkspaceMode> origin)
{
    origin_ = origin;
    selectedMode_ = CalendarWorkspaceMode::day;
    addOpened(CalendarWorkspaceMode::day);
    changeSelection([&] { calendar_->jumpToDate(date); });
    rememberView();
}

void CalendarWorkspaceController::returnFromDay()
{
    const CalendarWorkspaceMode target = origin_.value_or(CalendarWorkspaceMode::month);
    origin_.reset();
    selectedMode_ = target;
    // Month is marked opened even when the target is week: with origin week, both end up in the
    // list.
    addOpened(CalendarWorkspaceMode::month);
    addOpened(target);
    const CivilDate selected = calendar_->selectedDate();
    changeSelection([&] { calendar_->jumpToDate(selected, {.recenter = true}); });
    rememberView();
}

void CalendarWorkspaceController::navigateToDate(DateFields date)
{
    changeSelection([&] { calendar_->jumpToDate(date, {.force = true, .recenter = true}); });
}

void CalendarWorkspaceController::showToday()
{
    const ZonedDateTime today = now();
    changeSelection([&] { calendar_->showToday(today); });
}

void CalendarWorkspaceController::rememberView()
{
    const QString name = calendarWorkspaceModeName(selectedMode_);
    if (name == lastRequestedView_)
        return;
    // Set before the write finishes, so asking for the same view again meanwhile starts no second
    // write.
    lastRequestedView_ = name;
    const qint64 request = ++requestCounter_;
    clearError();
    Json patch = Json::object();
    patch["defaultView"] = name.toStdString();
    runDetached(writeView(repository_->updateSettings(std::move(patch)), request));
}

Task<> CalendarWorkspaceController::writeView(Task<> write, qint64 request)
{
    const auto alive = lifetime_.watch();
    bool failed = false;
    try {
        co_await std::move(write);
    } catch (...) {
        failed = true;
    }
    if (!failed || !alive)
        co_return;
    // Rolls back only for the newest request, so that choosing the view again retries the write.
    // If request 1 (week) fails after request 2 (day) began, "day" stays.
    if (requestCounter_ == request)
        lastRequestedView_ = calendar_view_type::name(repository_->workspace().settings().defaultView());
    error_.setValue(saveError);
}

void CalendarWorkspaceController::dispose()
{
    if (lifetime_.ended())
        return;
    // Ended first, so a pending date write or a resumed `writeView` finds the controller gone. A
    // date still waiting on the timer is not written.
    lifetime_.end();
    rememberTimer_.stop();
    if (calendar_) {
        // Dropped before the calendar is disposed, so nothing it does then calls back into
        // `selectionChanged`.
        calendarListener_.reset();
        calendar_->dispose();
    }
    error_.dispose();
}

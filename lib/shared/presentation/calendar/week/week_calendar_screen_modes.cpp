// The week screen's header above the pages and the display-mode control over them.
#include "shared/presentation/calendar/week/week_calendar_screen.h"

#include "shared/app/app_scope.h"
#include "shared/app/navigator.h"
#include "shared/controllers/live_settings_controller.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/actions/calendar_directional_menu.h"
#include "shared/presentation/calendar/actions/calendar_week_number_header.h"
#include "shared/presentation/calendar/cards/duo_agenda_event_cell.h"
#include "shared/presentation/calendar/week/week_calendar_header.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/card.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/popover/adaptive_sheet.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/json.h"
#include "shared/utils/year_calendar_dates.h"

#include <QVBoxLayout>

namespace {

// The touch menu and the desktop sheet both answer with one string, which may name a mode or a
// list layout. This prefix marks the modes: "mode:grid" is a mode, while a bare "left4_right3" is
// a layout. choose() relies on it to pick the preference to write.
const QString kWeekModeValuePrefix = QStringLiteral("mode:");

// The chooser's headings.
Heading *weekChooserHeading(const QString &text, QWidget *parent)
{
    auto *heading = new Heading(ui::TextTheme::labelMedium, text, parent);
    heading->setContentsMargins(10, 4, 10, 4);
    return heading;
}

} // namespace

QString WeekCalendarScreen::modeTooltip() const
{
    // The cast lets this const method hand itself to the string lookup.
    return MirvoContext::strings(const_cast<WeekCalendarScreen *>(this)).t(QStringLiteral("settings.weekdisplay.mode.section"));
}

// Keeps one kind of header at a time in row 0 of the column, above the pages. The kind for the
// other host is deleted, the matching one is reused if it stands, and the desktop header gets a
// complete new configuration on each call.
void WeekCalendarScreen::buildHeader(bool desktop)
{
    auto *rows = static_cast<QVBoxLayout *>(column_->layout());
    if (!desktop) {
        // The exchange nulls the member as the widget is deleted, so a later switch back to
        // desktop finds no header and builds a new one.
        delete std::exchange(header_, nullptr);
        // The grid shows the week's number itself.
        if (mode() == WeekDisplayMode::grid) {
            delete std::exchange(weekNumber_, nullptr);
        } else if (!weekNumber_) {
            weekNumber_ = new CalendarWeekNumberHeader(inputs_.controller, [this] { openYearWeeks(); }, column_);
            weekNumber_->setFixedHeight(CalendarWeekNumberHeader::height);
            rows->insertWidget(0, weekNumber_);
        }
        return;
    }
    delete std::exchange(weekNumber_, nullptr);
    if (!header_) {
        header_ = new WeekCalendarHeader(column_);
        rows->insertWidget(0, header_);
    }
    const AppSettings settings = settingsInForce();
    const AppStrings strings = MirvoContext::strings(this);
    const QString locale = strings.intlLocale();
    const CivilDate selected = inputs_.controller->selectedDate();
    // The week runs from its first weekday to six days later. With weeks starting on Monday, a
    // selected Wednesday 15 May gives 13 May to 19 May.
    const CivilDate first = CalendarDates::weekStart(selected, int(settings.firstWeekday()));
    const CivilDate last = first.addDays(6);
    WeekCalendarHeader::Config c;
    // The days beside the calendar's ends are drawn empty, so the range names only the kept ones.
    c.range = week_header::rangeText(std::max(first, CivilDate{1, 1, 1}), std::min(last, CivilDate{9999, 12, 31}), locale);
    // The translated text holds a "%d" where the number goes. The number is worked out from the
    // unclamped first day, unlike the range text above.
    c.weekNumber = strings.t(QStringLiteral("calendar.week.number.format"))
                       .replace(QStringLiteral("%d"), QString::number(YearCalendarDates::localeWeekNumber(first, locale)));
    c.showWeekNumber = settings.showWeekNumbers();
    c.fontOffset = DuoAgendaEventCell::fontOffset(settings.fontSize());
    c.tooltip = strings.t(QStringLiteral("calendar.year")) + QStringLiteral(" · ") + c.range + QStringLiteral(" · ") +
                c.weekNumber;
    c.previousTooltip = strings.t(QStringLiteral("calendar.previous.week"));
    c.nextTooltip = strings.t(QStringLiteral("calendar.next.week"));
    // An arrow is off when moving the selected date by seven days would leave years 1 to 9999.
    // From 28 December 9999 the next week's date is 4 January 10000, so the next arrow is
    // disabled.
    c.previousEnabled = selected.addDays(-7).year >= 1;
    c.nextEnabled = selected.addDays(7).year <= 9999;
    c.onPrevious = [this] { shift(-1); };
    c.onNext = [this] { shift(1); };
    c.onTitle = [this] { openYearWeeks(); };
    header_->setConfig(std::move(c));
}

// Replaces the mode button only when the host kind or the glyph differs from what modeButtonLook_
// recorded, so repeated calls leave a standing button alone.
void WeekCalendarScreen::buildModeControl(bool desktop)
{
    const Glyph glyph = mode().glyph();
    const std::pair<bool, Glyph> look{desktop, glyph};
    if (modeButton_ && modeButtonLook_ == look)
        return;
    // Later: its own press may have led here.
    if (modeButton_) {
        modeButton_->hide();
        modeButton_->deleteLater();
    }
    modeButtonLook_ = look;
    if (desktop) {
        auto *button =
            new CalendarDesktopModeButton(QStringLiteral("week-display-mode"), glyph, modeTooltip(), pageArea_);
        // The click starts the chooser coroutine without waiting for it; the answer comes back
        // through choose(), as it does from the touch menu.
        connect(button, &QAbstractButton::clicked, this, [this] { runDetached(chooseDesktopMode()); });
        modeButton_ = button;
    } else {
        CalendarDisplayModeMenu<QString>::Config menu;
        menu.key = QStringLiteral("week-display-mode");
        menu.glyph = glyph;
        menu.tooltip = modeTooltip();
        menu.onSelected = [this](const QString &value) { choose(value); };
        // The entries come from a callback rather than a stored list, so they reflect the mode and
        // layout at the time they are asked for.
        menu.itemBuilder = [this] { return touchModeItems(); };
        modeButton_ = new CalendarDisplayModeMenu<QString>(std::move(menu), pageArea_);
    }
    // A child widget added to a parent that is already visible stays hidden until it is shown
    // explicitly.
    modeButton_->show();
    placeModeControl();
}

// Puts the button in its place for the page area's current size. The member may hold either kind
// of button, so the casts find the one whose placeIn() applies; with no button there is nothing to
// do.
void WeekCalendarScreen::placeModeControl()
{
    if (!modeButton_)
        return;
    if (auto *desktop = qobject_cast<CalendarDesktopModeButton *>(modeButton_))
        desktop->placeIn(pageArea_->size());
    else if (auto *touch = qobject_cast<CalendarDisplayModeButton *>(modeButton_))
        touch->placeIn(pageArea_->size());
    // Raised last, so that sibling widgets in the page area do not cover it.
    modeButton_->raise();
}

// Lists the modes, followed by the layout styles when the list mode is current, since the styles
// apply to that mode alone. That makes three entries in grid or rows mode and eight in list mode.
std::vector<CalendarDisplayModeItem<QString>> WeekCalendarScreen::touchModeItems() const
{
    const AppStrings strings = MirvoContext::strings(const_cast<WeekCalendarScreen *>(this));
    const WeekDisplayMode current = mode();
    std::vector<CalendarDisplayModeItem<QString>> items;
    for (WeekDisplayMode::Value value : WeekDisplayMode::values) {
        const WeekDisplayMode m(value);
        items.push_back({kWeekModeValuePrefix + m.name(), strings.t(m.labelKey()), QStringLiteral("week-mode-") + m.name(),
                         m.glyph(), m == current, false});
    }
    if (current != WeekDisplayMode::list)
        return items;
    const QString style = layoutStyle();
    bool first = true;
    for (const WeekListLayoutStyle &s : kWeekListLayoutStyles) {
        const QString value = QString::fromLatin1(s.value);
        // The exchange yields true for the first style and false afterwards, so the last field
        // marks where the second group begins.
        items.push_back({value, strings.t(QString::fromLatin1(s.labelKey)), QStringLiteral("week-layout-") + value,
                         std::nullopt, value == style, std::exchange(first, false)});
    }
    return items;
}

// Both choosers end here. "mode:rows" is stored as "rows" under weekDisplayMode; a value without
// the prefix goes unchanged to weekListLayoutStyle.
void WeekCalendarScreen::choose(const QString &value)
{
    if (value.startsWith(kWeekModeValuePrefix))
        changePreference(QStringLiteral("weekDisplayMode"), value.mid(kWeekModeValuePrefix.size()));
    else
        changePreference(QStringLiteral("weekListLayoutStyle"), value);
}

void WeekCalendarScreen::changePreference(const QString &key, const QString &value)
{
    cancelMenu();
    runDetached(storePreference(key, value));
}

// Key and value are taken by value because the coroutine can outlive the references
// changePreference() was called with. The pair is nested under "japan", the group the preference
// readers look in.
Task<> WeekCalendarScreen::storePreference(QString key, QString value)
{
    const Json change{{"japan", Json{{key.toStdString(), value.toStdString()}}}};
    const QPointer<WeekCalendarScreen> self(this);
    Task<> run = runMutation(this, [self, change]() -> Task<> {
        // The screen may be gone by the time the mutation runs; nothing is written then.
        if (!self)
            co_return;
        // Shown at once; a failed write drops out of the overlay again.
        Task<> update = self->settings_->update(change);
        co_await std::move(update);
    });
    co_await std::move(run);
}

// Opens the sheet beside the mode button, waits for an answer and passes it to choose(). Strings,
// mode and style are read before the wait, so the sheet's content does not depend on the screen
// while it is open.
Task<> WeekCalendarScreen::chooseDesktopMode()
{
    cancelMenu();
    ui::ViewGuard guard(this);
    const AppStrings strings = MirvoContext::strings(this);
    const WeekDisplayMode current = mode();
    const QString style = layoutStyle();
    AdaptiveFormSheetOptions options;
    const QPointer<QWidget> button(modeButton_);
    // buildModeControl() can replace the button while the sheet is open, so the anchor is looked
    // up through a guarded pointer and is empty once the button is gone or hidden. The rectangle
    // is in global coordinates.
    options.anchor = [button]() -> std::optional<QRectF> {
        if (!button || !button->isVisible())
            return std::nullopt;
        return QRectF(button->mapToGlobal(QPoint(0, 0)), button->size());
    };
    auto builder = [strings, current, style](QWidget *parent) -> QWidget * {
        auto *content = new QWidget(parent);
        auto *list = new QVBoxLayout(content);
        list->setContentsMargins(6, 8, 6, 8);
        list->setSpacing(2);
        list->addWidget(weekChooserHeading(strings.t(QStringLiteral("settings.weekdisplay.mode.section")), content));
        for (WeekDisplayMode::Value value : WeekDisplayMode::values) {
            const WeekDisplayMode m(value);
            auto *row = new CalendarModeChoiceRow(QStringLiteral("week-mode-") + m.name(), strings.t(m.labelKey()),
                                                  m.glyph(), m == current, content);
            const QString answer = kWeekModeValuePrefix + m.name();
            // A row closes the sheet it sits in, and its answer becomes the result awaited below.
            // The row is also the connection's context, so the connection ends with it.
            QObject::connect(row, &QAbstractButton::clicked, row, [row, answer] { ui::popRouteOf(row, answer); });
            list->addWidget(row);
        }
        if (current == WeekDisplayMode::list) {
            list->addWidget(new Divider(content));
            list->addWidget(weekChooserHeading(strings.t(QStringLiteral("settings.weekdisplay.section")), content));
            for (const WeekListLayoutStyle &s : kWeekListLayoutStyles) {
                const QString value = QString::fromLatin1(s.value);
                auto *row = new CalendarModeChoiceRow(QStringLiteral("week-layout-") + value,
                                                      strings.t(QString::fromLatin1(s.labelKey)), std::nullopt,
                                                      value == style, content);
                QObject::connect(row, &QAbstractButton::clicked, row, [row, value] { ui::popRouteOf(row, value); });
                list->addWidget(row);
            }
        }
        return content;
    };
    Task<std::optional<QString>> sheet = showAdaptiveFormSheet<QString>(builder, this, options);
    const std::optional<QString> chosen = co_await std::move(sheet);
    // The guard is tested before the screen is touched again, since it may have gone during the
    // wait. A sheet closed without an answer changes nothing.
    if (!guard || !chosen)
        co_return;
    choose(*chosen);
}

/*
 * Shows the calendars with a check box each and writes visibility changes to wherever the
 * calendars come from. Sheet::rebuild() reads the list through MirvoEventService and builds the
 * whole content anew, with clicks wired to setOne() and setAll(). Those run changeOne() or
 * changeAll() through runMutation(), and these pick the sync engine for an account source and the
 * workspace repository otherwise. The header's button closes the sheet with openManagement as its
 * answer; showCalendarVisibilitySheet() waits for that answer and then opens the management page.
 */
#include "shared/presentation/calendar/workspace/calendar_visibility_sheet.h"

#include "shared/app/app_scope.h"
#include "shared/app/navigator.h"
#include "shared/presentation/calendar/calendar_screen_builders.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/card.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/popover/adaptive_sheet.h"
#include "shared/presentation/settings/settings_routes.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/calendar_sync/calendar_sync_engine.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/storage/workspace_repository.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

namespace calendar_visibility {
namespace {

// "mirvo:" and the account calendar's id: the engine knows only the latter.
QString accountCalendarId(const QString &id) { return id.mid(6); }

// Reads the low 32 bits as alpha, red, green and blue, from the top byte down: 0xFF3366CC gives
// red 0.2, green 0.4, blue 0.8 and alpha 1.
QColor calendarColor(qint64 argb)
{
    const auto v = quint32(argb);
    return QColor::fromRgbF(float((v >> 16) & 0xFF) / 255.f, float((v >> 8) & 0xFF) / 255.f, float(v & 0xFF) / 255.f,
                            float((v >> 24) & 0xFF) / 255.f);
}

// A row of the sheet that is only a title (and, for the header, a trailing button).
class TitleRow : public ui::Themed<QAbstractButton> {
public:
    TitleRow(const QString &title, ui::TextTheme::Style style, QWidget *parent) : Themed(parent)
    {
        setText(title);
        setAccessibleName(title);
        setFocusPolicy(Qt::StrongFocus);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(24, 4, 12, 4);
        row->setSpacing(8);
        label_ = new PlainLabel(title, this);
        label_->setTextStyle(style);
        // Lets the mouse through to the row, which is the button; otherwise the label would take
        // the events over the text.
        label_->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label_, 1);
        applyTheme(ui::Theme::read(this));
    }
    // The cast holds because the constructor installs a QHBoxLayout and nothing here replaces it.
    QHBoxLayout *rowLayout() const { return static_cast<QHBoxLayout *>(layout()); }
    void setTappable(bool tappable)
    {
        tappable_ = tappable;
        // With WA_Hover Qt repaints the row when the pointer enters or leaves, which the highlight
        // in paintEvent() depends on.
        setAttribute(Qt::WA_Hover, tappable);
        setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
        setFocusPolicy(tappable ? Qt::StrongFocus : Qt::NoFocus);
    }
    // At least 56 high, and taller if the content needs it: a layout asking for 40 gives 56, one
    // asking for 70 stays at 70.
    QSize sizeHint() const override { return layout()->sizeHint().expandedTo(QSize(0, 56)); }

protected:
    void applyTheme(const ui::ThemeData &theme) override
    {
        ui::setTextColor(label_, ui::roleColor(tappable_ ? theme.scheme().primary : theme.scheme().onSurface));
    }
    void paintEvent(QPaintEvent *) override
    {
        // Only the highlight is painted here, since the title is a child widget that draws itself
        // on top. A row that can't be tapped paints nothing.
        if (!tappable_ || !(underMouse() || isDown()))
            return;
        QPainter p(this);
        p.fillRect(rect(), ui::roleColor(ui::Theme::read(this).scheme().onSurface, isDown() ? 0.10 : 0.08));
    }

private:
    PlainLabel *label_ = nullptr;
    bool tappable_ = false;
};

} // namespace

CalendarRow::CalendarRow(const MirvoCalendar &calendar, QWidget *parent) : Themed(parent), calendar_(calendar)
{
    setObjectName(QStringLiteral("month-calendar-visible-") + calendar.id());
    // As a checkable button the row flips its own check state on a click, before clicked is
    // emitted, so the box changes without waiting for the write.
    setCheckable(true);
    setChecked(calendar.visible());
    // paintEvent() does not draw this text; the name on screen comes from the label below.
    setText(calendar.name());
    setAccessibleName(calendar.name());
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    auto *row = new QHBoxLayout(this);
    // Room on the left for the check box, on the right for the colour.
    row->setContentsMargins(64, 4, 56, 4);
    name_ = new PlainLabel(calendar.name(), this);
    name_->setTextStyle(ui::TextTheme::bodyLarge);
    name_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(name_, 1);
    ui::setTextColor(name_, ui::roleColor(ui::Theme::read(this).scheme().onSurface));
}

void CalendarRow::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown())
        p.fillRect(rect(), ui::roleColor(s.onSurface, isDown() ? 0.10 : 0.08));
    // The row's middle, which the box and the colour circle are both centred on. In a row 56 high
    // it is 28, and the box runs from 20 to 36.
    const double cy = height() / 2.0;
    // The check box: filled primary with a tick when checked, an outline otherwise.
    const QRectF box(24 + 1, cy - 9 + 1, 16, 16);
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(ui::roleColor(s.primary));
        p.drawRoundedRect(box, 2, 2);
        paintGlyph(p, Glyph::check, box.adjusted(1, 1, -1, -1), ui::roleColor(s.onPrimary));
    } else {
        p.setPen(QPen(ui::roleColor(s.onSurfaceVariant), 2));
        p.setBrush(Qt::NoBrush);
        // The 2-pixel pen reaches one pixel beyond its path on each side, so a path of 14 by 14
        // covers the same 16 by 16 as the filled box.
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
    }
    // Qt sets this window attribute when focus moves by keyboard, so a mouse click alone draws no
    // focus frame.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        p.setPen(QPen(ui::roleColor(s.secondary), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    // The calendar's colour as a filled circle.
    p.setPen(Qt::NoPen);
    p.setBrush(calendarColor(calendar_.color()));
    // The circle lies between 24 and 40 pixels from the right edge, inside the 56 the layout
    // leaves free, so the name can't run under it.
    p.drawEllipse(QPointF(width() - 32, cy), 8, 8);
}

Sheet::Sheet(QWidget *parent) : ui::View(parent)
{
    setObjectName(QStringLiteral("calendar-visibility-sheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);
    // The column layout has to be installed by now, because rebuild() adds the content to it.
    rebuild();
}

// Null when no row has that id. A row lives only until the next rebuild(), which deletes them all,
// so don't keep the pointer.
CalendarRow *Sheet::row(const QString &calendarId) const
{
    for (CalendarRow *r : rows_) {
        if (r->calendar().id() == calendarId)
            return r;
    }
    return nullptr;
}

void Sheet::rebuild()
{
    // The repository through the scope; the account service and its engine by listening.
    const AppServices &services = AppScope::of(this);
    const AppStrings strings = MirvoContext::strings(this);
    // Subscribes only when the service is a different one from last time, so repeated rebuilds
    // keep the same subscription. Without a service, an empty Subscription replaces the old one.
    if (services.dataSync != listened_) {
        listened_ = services.dataSync;
        syncListener_ = listened_ ? listened_->listen([this] { markNeedsRebuild(); }) : Subscription();
    }
    // Stays empty without a repository, and the sheet then has just its header and the row for all
    // calendars. The fallback to DataSyncService::instance() matches the one in setAll() and
    // setOne(), so reading and writing use the same service.
    std::vector<MirvoCalendar> calendars;
    if (services.repository)
        calendars = MirvoEventService(*services.repository, services.dataSync ? *services.dataSync : DataSyncService::instance())
                        .calendars();

    // Takes the old header, buttons and rows with it, so rows_ has to be cleared too, and
    // management_ and all_ are set again below.
    delete content_;
    rows_.clear();
    content_ = new QWidget(this);
    auto *list = new QVBoxLayout(content_);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);

    auto *header = new TitleRow(strings.t(QStringLiteral("settings.calendar")), ui::TextTheme::titleMedium, content_);
    header->setObjectName(QStringLiteral("calendar-visibility-header"));
    auto *management = new IconButton(Glyph::settings, strings.t(QStringLiteral("settings.calendar")), header);
    management->setObjectName(QStringLiteral("calendar-visibility-manage"));
    // The value given here becomes the answer that showCalendarVisibilitySheet() is waiting for.
    connect(management, &QAbstractButton::clicked, this, [this] { ui::popRouteOf(this, openManagement); });
    header->rowLayout()->addWidget(management);
    management_ = management;
    list->addWidget(header);

    // Every calendar of an empty list counts as visible.
    const bool allVisible = std::all_of(calendars.begin(), calendars.end(), [](const MirvoCalendar &c) { return c.visible(); });
    // One hidden calendar is enough for the row to offer showing: with two of three visible,
    // allVisible is false, the title is the show_all text and a click calls setAll(true).
    auto *all = new TitleRow(strings.t(allVisible ? QStringLiteral("ui.calendar.visibility.sheet.hide_all")
                                                  : QStringLiteral("ui.calendar.visibility.sheet.show_all")),
                             ui::TextTheme::bodyLarge, content_);
    all->setObjectName(QStringLiteral("month-calendar-visible-all"));
    all->setTappable(true);
    connect(all, &QAbstractButton::clicked, this, [this, allVisible] { setAll(!allVisible); });
    all_ = all;
    list->addWidget(all);
    list->addWidget(new Divider(content_));

    for (const MirvoCalendar &calendar : calendars) {
        auto *row = new CalendarRow(calendar, content_);
        // The wanted value is the opposite of the flag the row was built with, not the button's
        // check state, which has already flipped when this runs.
        connect(row, &QAbstractButton::clicked, this, [this, calendar] { setOne(calendar, !calendar.visible()); });
        rows_.append(row);
        list->addWidget(row);
    }
    static_cast<QVBoxLayout *>(layout())->addWidget(content_);
    content_->show();
    // The number of rows may have changed, so the surrounding layout has to ask for the size
    // again.
    updateGeometry();
}

namespace {

// Sets all calendars to one value. The repository does it in a single call, while the engine needs
// the ids listed, which are read here when the change runs and not taken from the rows on screen.
Task<> changeAll(WorkspaceRepository *repository, DataSyncService *sync, bool visible)
{
    const MirvoEventService events(*repository, *sync);
    if (!events.isAccountSource()) {
        Task<> write = repository->setCalendarsVisibility(visible);
        co_await std::move(write);
        co_return;
    }
    QStringList ids;
    // The engine wants ids without the six-character prefix: "mirvo:42" goes in as "42".
    for (const MirvoCalendar &c : events.calendars())
        ids.append(accountCalendarId(c.id()));
    Task<> write = sync->engine().setVisibility(ids, visible);
    co_await std::move(write);
}

// The calendar is a by-value parameter so that the coroutine keeps its own copy; with a reference
// it would depend on the caller's object staying alive.
Task<> changeOne(WorkspaceRepository *repository, DataSyncService *sync, MirvoCalendar calendar, bool visible)
{
    if (!MirvoEventService(*repository, *sync).isAccountSource()) {
        // The whole calendar is saved again with its new flag.
        MirvoCalendar::Changes changes;
        changes.visible = visible;
        Task<> write = repository->saveCalendar(calendar.copyWith(changes));
        co_await std::move(write);
        co_return;
    }
    const QStringList ids{accountCalendarId(calendar.id())};
    Task<> write = sync->engine().setVisibility(ids, visible);
    co_await std::move(write);
}

} // namespace

void Sheet::setAll(bool visible)
{
    const AppServices &services = AppScope::read(this);
    if (!services.repository)
        return;
    WorkspaceRepository *repository = services.repository;
    DataSyncService *sync = services.dataSync ? services.dataSync : &DataSyncService::instance();
    // The lambda captures the two services and the flag but not the sheet, so changeAll() never
    // touches the widget.
    Task<> running = runMutation(this, [repository, sync, visible] { return changeAll(repository, sync, visible); });
    (void)running;
}

void Sheet::setOne(const MirvoCalendar &calendar, bool visible)
{
    const AppServices &services = AppScope::read(this);
    if (!services.repository)
        return;
    WorkspaceRepository *repository = services.repository;
    DataSyncService *sync = services.dataSync ? services.dataSync : &DataSyncService::instance();
    // Captures a copy of the calendar, because the reference belongs to the click handler of a row
    // that the next rebuild() deletes.
    Task<> running = runMutation(this, [repository, sync, calendar, visible] {
        return changeOne(repository, sync, calendar, visible);
    });
    (void)running;
}

} // namespace calendar_visibility

Task<> showCalendarVisibilitySheet(QWidget *context)
{
    if (!context)
        co_return;
    // Set up before the wait, since the calling widget may be destroyed while the sheet is open;
    // it is tested again before the navigator is looked up.
    const ui::ViewGuard from(context);
    AdaptiveFormSheetOptions options;
    options.showDragHandle = true;
    options.useSafeArea = true;
    ui::Route::Builder builder = [](QWidget *parent) -> QWidget * { return new calendar_visibility::Sheet(parent); };
    Task<std::optional<bool>> sheet = showAdaptiveFormSheet<bool>(std::move(builder), context, options);
    const std::optional<bool> answer = co_await std::move(sheet);
    // Ends here when the sheet closed without an answer, with another answer, or after the caller
    // has gone.
    if (!answer || *answer != calendar_visibility::Sheet::openManagement || !from)
        co_return;
    ui::Navigator *navigator = ui::Navigator::maybeOf(from.view());
    if (!navigator)
        co_return;
    // Copied out so that the route's builder owns the function and does not depend on the current
    // builders when it runs. If none is set, the route gets an empty widget.
    const CalendarScreenBuilders::Page page = CalendarScreenBuilders::current().calendarManagement;
    navigator->pushRoute(ui::pageRoute(settings_routes::calendarManagement, [page](QWidget *parent) -> QWidget * {
        return page ? page(parent) : new QWidget(parent);
    }));
}

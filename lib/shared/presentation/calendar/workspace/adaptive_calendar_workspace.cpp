/*
 * Lays out a calendar and an agenda side by side with a movable divider, or the calendar alone
 * when the agenda is off or the width is too small. The split is a fraction of the width:
 * fraction() gives the live value while one is set, else the stored setting, and relayout derives
 * panes, handle and spoken values from it. Drags and step actions both set the live value and end
 * in finish, which snaps it, clears it and hands it to the settings controller. rebuild ties that
 * controller to the repository in scope, and its listener calls relayout when settings change.
 */
#include "shared/presentation/calendar/workspace/adaptive_calendar_workspace.h"

#include "shared/app/app_scope.h"
#include "shared/app/gesture_recognizers.h"
#include "shared/app/ticker_mode.h"
#include "shared/presentation/calendar/agenda/calendar_agenda.h"
#include "shared/controllers/live_settings_controller.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/json.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

namespace adaptive_workspace {

namespace {

const QString kSplitKey = QStringLiteral("duoWorkspaceSplitFraction");

double usable(double width) { return width - dividerWidth; }

// The calendar's share of the usable width.
double share(double fraction, double width) { return leading(fraction, width) / usable(width); }

} // namespace

// The fraction marks the divider's centre, so half the divider comes off to get the calendar's
// width. The clamp keeps the whole divider inside, and a width smaller than the divider gives 0.
double leading(double fraction, double width)
{
    return std::clamp(fraction * width - dividerWidth / 2, 0.0, std::max(0.0, width - dividerWidth));
}

QString percentage(double fraction, double width)
{
    // Guards the division in share. Measuring against the usable width lets a collapsed calendar
    // read 0% and a collapsed agenda 100%.
    if (usable(width) <= 0)
        return QStringLiteral("0%");
    // std::round takes halves away from zero.
    return QString::number(qint64(std::round(share(fraction, width) * 100))) + QLatin1Char('%');
}

// Closeness to an end is judged by the calendar's share, not the raw fraction, because leading
// already pins fractions near 0 and 1 to the ends. Between the snap zones the fraction comes back
// unchanged.
double settled(double fraction, double width)
{
    if (usable(width) <= 0)
        return fraction;
    const double s = share(fraction, width);
    if (s <= snapShare)
        return 0;
    if (s >= 1 - snapShare)
        return 1;
    return fraction;
}

// Steps the share and turns it back into a fraction, the reverse of leading: the share times the
// usable width is the calendar's width, and half a divider more is the centre. `width` must not be
// 0. The comparisons with 0 and 1 can be exact because leading clamps to exactly those ends.
// Starting a collapsed side at snapShare matters because settled would shut it again if the step
// alone stayed within the snap zone.
double adjusted(double fraction, double delta, double width)
{
    double s = usable(width) > 0 ? share(fraction, width) : 0;
    // A collapsed side opens again from where it snapped shut.
    if (s == 0)
        s = snapShare;
    else if (s == 1)
        s = 1 - snapShare;
    return (std::clamp(s + delta, 0.0, 1.0) * usable(width) + dividerWidth / 2) / width;
}

double storedFraction(const std::optional<double> &value)
{
    // NaN would pass through the clamp, so a value that is not finite counts as missing and gives
    // an even split.
    if (!value || !std::isfinite(*value))
        return 0.5;
    return std::clamp(*value, 0.0, 1.0);
}

namespace {

// The handle as assistive technology sees it: a slider with the split's
// value, and increase and decrease actions that step it.
class HandleAccessible final : public QAccessibleWidget {
public:
    explicit HandleAccessible(DividerHandle *handle) : QAccessibleWidget(handle, QAccessible::Slider) {}

    // The cast holds because the constructor accepts nothing but a DividerHandle.
    DividerHandle *handle() const { return static_cast<DividerHandle *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        // Only the value is answered here; the name set in relayout reaches the reader through the
        // base class.
        if (t == QAccessible::Value)
            return handle()->valueText();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
    QString localizedActionDescription(const QString &action) const override
    {
        // What the value becomes.
        if (action == increaseAction())
            return handle()->increasedValueText();
        if (action == decreaseAction())
            return handle()->decreasedValueText();
        return QAccessibleWidget::localizedActionDescription(action);
    }
    // The callbacks are optional, and an action with none set, or an unknown one, does nothing.
    void doAction(const QString &action) override
    {
        if (action == increaseAction() && handle()->onIncrease)
            handle()->onIncrease();
        else if (action == decreaseAction() && handle()->onDecrease)
            handle()->onDecrease();
    }
};

// Qt offers objects of other classes here too; a null result leaves them to the other factories.
QAccessibleInterface *handleFactory(const QString &, QObject *object)
{
    if (auto *handle = qobject_cast<DividerHandle *>(object))
        return new HandleAccessible(handle);
    return nullptr;
}

} // namespace

DividerHandle::DividerHandle(QWidget *parent) : Themed(parent)
{
    // A function-local static runs its initialiser once, so the factory is installed with the
    // first handle and not again for later ones.
    static const bool installed = [] {
        QAccessible::installFactory(handleFactory);
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("adaptive-calendar-divider"));
    setFixedSize(handleSize);
    setCursor(Qt::SizeHorCursor);
    gestures_ = new ui::GestureDetector(this);
    auto *drag = gestures_->add(std::make_unique<ui::DragRecognizer>());
    // The start callback has to come first: the workspace ignores movement until its live fraction
    // is set there.
    drag->onStart = [this](const ui::DragDetails &d) {
        if (onDragStart)
            onDragStart();
        // The way travelled before the drag won counts too.
        if (onDragUpdate)
            onDragUpdate(d.delta.x());
    };
    drag->onUpdate = [this](const ui::DragDetails &d) {
        if (onDragUpdate)
            onDragUpdate(d.delta.x());
    };
    drag->onEnd = [this](const ui::DragDetails &) {
        if (onDragEnd)
            onDragEnd();
    };
    // A cancelled drag ends like a finished one; otherwise the live fraction would stay set and
    // keep hiding the stored one.
    drag->onCancel = [this] {
        if (onDragEnd)
            onDragEnd();
    };
}

void DividerHandle::setLook(Look look)
{
    // relayout sets the look on every pass, so an unchanged one must not cause a repaint.
    if (look_ == look)
        return;
    look_ = look;
    update();
}

void DividerHandle::setValues(QString value, QString increased, QString decreased)
{
    // Compared before the move below empties `value`. Only a new current value is announced; the
    // two step results are just kept for the action descriptions.
    const bool changed = value != value_;
    value_ = std::move(value);
    increased_ = std::move(increased);
    decreased_ = std::move(decreased);
    if (changed && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, value_);
        QAccessible::updateAccessibility(&event);
    }
}

void DividerHandle::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF grip(QRectF(rect()).center() - QPointF(9, 25), QSizeF(18, 50));
    p.setPen(QPen(ui::roleColor(s.outlineVariant), 1));
    p.setBrush(ui::roleColor(s.surface));
    // The half-pixel inset puts the one-pixel outline on whole pixels, so it stays sharp and
    // inside the grip.
    p.drawRoundedRect(grip.adjusted(0.5, 0.5, -0.5, -0.5), 8.75, 8.75);
    // The chevron points the way the handle must go to reopen the collapsed side: right for the
    // calendar, left for the agenda.
    const Glyph glyph = look_ == Look::calendarCollapsed ? Glyph::chevronRight
                        : look_ == Look::agendaCollapsed ? Glyph::chevronLeft
                                                         : Glyph::dragHandle;
    paintGlyph(p, glyph, QRectF(grip.center() - QPointF(7, 7), QSizeF(14, 14)), ui::roleColor(s.onSurfaceVariant));
}

} // namespace adaptive_workspace

using namespace adaptive_workspace;

AdaptiveCalendarWorkspace::AdaptiveCalendarWorkspace(QWidget *calendar, Inputs inputs, QWidget *parent)
    : ui::View(parent), calendar_(calendar), inputs_(std::move(inputs))
{
    setObjectName(QStringLiteral("adaptive-calendar-workspace"));
    calendarPane_ = new QWidget(this);
    calendarPane_->setObjectName(QStringLiteral("adaptive-calendar-pane"));
    sidebar_ = new AgendaSidebarVisibility(calendarPane_, false);
    calendarContent_ = new QWidget(calendarPane_);
    if (calendar_) {
        // Changing the parent hides a widget, so it is shown again afterwards. From here on the
        // content pane owns the calendar.
        calendar_->setParent(calendarContent_);
        calendar_->show();
    }
    agendaPane_ = new QWidget(this);
    agendaPane_->setObjectName(QStringLiteral("adaptive-agenda-pane"));
    agendaContent_ = new QWidget(agendaPane_);
    makeAgenda();
    handle_ = new DividerHandle(this);
    handle_->onIncrease = [this] { adjust(+step); };
    handle_->onDecrease = [this] { adjust(-step); };
    handle_->onDragStart = [this] {
        liveFraction_ = fraction();
        relayout();
    };
    // Movement counts as a share of the full width: 30 pixels of 1000 add 0.03. Nothing snaps
    // until the drag ends. Without a live fraction, as after setInputs has taken the agenda away,
    // the rest of the drag is ignored.
    handle_->onDragUpdate = [this](double dx) {
        if (!liveFraction_ || width() <= 0)
            return;
        liveFraction_ = std::clamp(*liveFraction_ + dx / width(), 0.0, 1.0);
        relayout();
    };
    handle_->onDragEnd = [this] { finish(); };
    markNeedsRebuild();
}

AdaptiveCalendarWorkspace::~AdaptiveCalendarWorkspace()
{
    // The listener goes before the controller it came from, the same order as in rebuild; its
    // callback uses this widget.
    settingsListener_ = {};
    if (settings_)
        settings_->dispose();
}

void AdaptiveCalendarWorkspace::makeAgenda()
{
    delete agenda_;
    // The guarded pointer turns null with the workspace, so a late call from the agenda does
    // nothing.
    const QPointer<AdaptiveCalendarWorkspace> self(this);
    // The agenda asks for the month through the workspace's latest callback.
    CalendarAgenda::Inputs in{inputs_.controller, inputs_.decorations, [self] {
                                  if (self && self->inputs_.onShowMonth)
                                      self->inputs_.onShowMonth();
                              }};
    agenda_ = new CalendarAgenda(std::move(in), agendaContent_);
    agenda_->setGeometry(agendaContent_->rect());
    agenda_->show();
}

void AdaptiveCalendarWorkspace::setInputs(Inputs inputs)
{
    // The new inputs must be in place first, since makeAgenda reads them. A changed onShowMonth
    // alone needs no new agenda, as the agenda's callback looks it up at each call.
    const Inputs old = std::exchange(inputs_, std::move(inputs));
    if (old.controller != inputs_.controller || old.decorations != inputs_.decorations)
        makeAgenda();
    // A drag does not outlive the agenda being taken away.
    if (!inputs_.showAgenda)
        liveFraction_.reset();
    relayout();
}

// A widget with no AgendaSidebarVisibility above it gets false.
bool AdaptiveCalendarWorkspace::isAgendaSidebarVisibleOf(QWidget *from)
{
    const bool *visible = AgendaSidebarVisibility::maybeOf(from);
    return visible && *visible;
}

double AdaptiveCalendarWorkspace::storedFraction() const
{
    if (!settings_)
        return 0.5;
    const PreferenceValue value = settings_->settings().japan()[kSplitKey];
    // A value of any other type under the key counts as missing.
    const double *number = std::get_if<double>(&value);
    return adaptive_workspace::storedFraction(number ? std::optional<double>(*number) : std::nullopt);
}

double AdaptiveCalendarWorkspace::fraction() const { return liveFraction_.value_or(storedFraction()); }

QRect AdaptiveCalendarWorkspace::dividerRect() const
{
    if (!splitOn_)
        return {};
    // Rounded exactly as in relayout, so the painted strip meets both panes without a gap.
    return QRect(int(std::round(leading(fraction(), width()))), 0, int(dividerWidth), height());
}

void AdaptiveCalendarWorkspace::rebuild()
{
    const AppServices *services = AppScope::maybeRead(this);
    WorkspaceRepository *repository = services ? AppScope::of(this).repository : nullptr;
    // The controller is replaced only when the repository itself changes; other rebuilds keep it
    // and just lay out again. With no scope there is no repository, and the split uses its
    // default.
    if (repository != repository_) {
        settingsListener_ = {};
        if (settings_)
            settings_->dispose();
        settings_.reset();
        repository_ = repository;
        if (repository_) {
            settings_ = std::make_unique<LiveSettingsController>(*repository_);
            settingsListener_ = settings_->listen([this] { relayout(); });
        }
    }
    relayout();
}

void AdaptiveCalendarWorkspace::resizeEvent(QResizeEvent *event)
{
    ui::View::resizeEvent(event);
    relayout();
}

namespace {

// A pane of no width is neither drawn nor hit nor read out, and its animations rest.
void placePane(QWidget *pane, QWidget *content, const QRect &area, int minimumWidth)
{
    const bool shown = area.width() > 0;
    ui::setTickersEnabled(pane, shown);
    pane->setGeometry(area);
    // The content keeps its minimum width while the pane gets narrower, so a side being dragged
    // shut is clipped and not squeezed.
    content->setGeometry(0, 0, std::max(area.width(), minimumWidth), area.height());
    pane->setVisible(shown);
}

} // namespace

void AdaptiveCalendarWorkspace::relayout()
{
    const int w = width();
    const int h = height();
    // finish settles against this width, the one the user last saw laid out.
    lastWidth_ = w;
    splitOn_ = inputs_.showAgenda && w >= splitFrom;
    if (!splitOn_) {
        placePane(calendarPane_, calendarContent_, rect(), 0);
        agendaPane_->hide();
        handle_->hide();
        sidebar_->setValue(false);
    } else {
        const double f = fraction();
        const int lead = int(std::round(leading(f, w)));
        // The agenda takes what is left after rounding, so the three parts add up to the full
        // width.
        const int agendaWidth = w - lead - int(dividerWidth);
        // The width at which a side would snap shut, used as the least width of both contents.
        const int minimum = int(std::ceil((w - dividerWidth) * snapShare));
        placePane(calendarPane_, calendarContent_, QRect(0, 0, lead, h), minimum);
        placePane(agendaPane_, agendaContent_, QRect(lead + int(dividerWidth), 0, agendaWidth, h), minimum);
        // The clamp keeps the handle wholly inside the workspace when either side is collapsed.
        handle_->move(std::clamp(lead + 10 - 22, 0, w - handleSize.width()), std::max(0, h / 2 - handleSize.height() / 2));
        // Judged by the rounded pixel widths, so a chevron appears exactly when a pane has no
        // width.
        handle_->setLook(lead == 0 ? DividerHandle::Look::calendarCollapsed
                         : agendaWidth == 0 ? DividerHandle::Look::agendaCollapsed
                                            : DividerHandle::Look::drag);
        handle_->setAccessibleName(
            viewStrings(this).t(QStringLiteral("ui.adaptive.calendar.workspace.resize_calendar_and_agenda")));
        // The step results go through adjusted and settled just as adjust and finish do, so the
        // announced outcome matches what the action brings.
        handle_->setValues(percentage(f, w), percentage(settled(adjusted(f, +step, w), w), w),
                           percentage(settled(adjusted(f, -step, w), w), w));
        handle_->show();
        handle_->raise();
        sidebar_->setValue(agendaWidth > 0);
    }
    if (calendar_)
        calendar_->setGeometry(calendarContent_->rect());
    if (agenda_)
        agenda_->setGeometry(agendaContent_->rect());
    update();
}

// Sets the live fraction and finishes at once, so a step snaps and is saved like a drag. The guard
// also keeps adjusted from dividing by a zero width.
void AdaptiveCalendarWorkspace::adjust(double delta)
{
    if (width() <= dividerWidth)
        return;
    liveFraction_ = adjusted(fraction(), delta, width());
    finish();
}

void AdaptiveCalendarWorkspace::finish()
{
    // With nothing live there is nothing to save, which covers a drag whose fraction setInputs has
    // already dropped.
    if (!liveFraction_ || lastWidth_ <= dividerWidth)
        return;
    const double value = settled(*liveFraction_, lastWidth_);
    // Cleared before any new layout, so that fraction() reads the setting again. Without a
    // controller, that means a return to the even split.
    liveFraction_.reset();
    if (!settings_) {
        relayout();
        return;
    }
    LiveSettingsController *settings = settings_.get();
    // Written under the same section and key that storedFraction reads.
    Json patch{{"japan", {{kSplitKey.toStdString(), value}}}};
    // The controller shows the value at once and rolls it back when the write fails.
    Task<> writing = runMutation(this, [settings, patch]() { return settings->update(patch); });
    (void)writing;
    relayout();
}

void AdaptiveCalendarWorkspace::paintEvent(QPaintEvent *)
{
    if (!splitOn_)
        return;
    const ColorScheme &s = ui::Theme::read(this).scheme();
    QPainter p(this);
    // A surfaceContainer of 0 counts as unset and falls back to the surface colour.
    p.fillRect(dividerRect(), ui::roleColor(s.surfaceContainer ? s.surfaceContainer : s.surface));
}

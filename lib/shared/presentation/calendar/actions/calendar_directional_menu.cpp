/*
 * Offers four actions for a date by direction: a touch press shows a guide of arrows and buttons
 * around the finger, and dragging far enough along an axis picks one. The controller's show()
 * places the guide in the root overlay, update() feeds it the finger's position until a pick or
 * dismiss() ends it, and the layout struct works out where each part goes. With pointer input
 * show() opens an ordinary context menu with the same actions instead. The picking distance is
 * measured from the press, whatever the guide's position or scale.
 */
#include "shared/presentation/calendar/actions/calendar_directional_menu.h"

#include "shared/app/app_scope.h"
#include "shared/app/overlay.h"
#include "shared/app/scope.h"
#include "shared/app/theme.h"
#include "shared/app/view.h"
#include "shared/presentation/calendar/actions/calendar_action_menu.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/popover/popover_surface.h"
#include "shared/presentation/common/popover/popover_root.h"
#include "shared/services/text/app_strings.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

// The finger travels this far before a direction is picked.
constexpr double kPickDistance = 28;

// A NaN compares false with everything, so without this test it could slip through the picking
// comparisons and reach the widget geometry.
bool finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

Glyph buttonGlyph(CalendarDirectionalAction action)
{
    switch (action) {
    case CalendarDirectionalAction::background: return Glyph::brush;
    case CalendarDirectionalAction::share: return Glyph::share;
    case CalendarDirectionalAction::templates: return Glyph::list;
    case CalendarDirectionalAction::add: return Glyph::plus;
    }
    return Glyph::plus;
}

Glyph arrowGlyph(CalendarDirectionalAction action)
{
    switch (action) {
    case CalendarDirectionalAction::background: return Glyph::arrowLeft;
    case CalendarDirectionalAction::share: return Glyph::arrowRight;
    case CalendarDirectionalAction::templates: return Glyph::arrowUp;
    case CalendarDirectionalAction::add: return Glyph::arrowDown;
    }
    return Glyph::arrowDown;
}

QRectF squareAt(QPointF centre, double side) { return QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side); }

// One drawn part of the guide.
class GuidePart final : public QWidget {
public:
    // Just the button gets a disc behind its glyph; arrow and finger are drawn alike, as a bare
    // glyph in the primary colour.
    enum class Kind { arrow, button, finger };

    GuidePart(Kind kind, Glyph glyph, QWidget *parent) : QWidget(parent), kind_(kind), glyph_(glyph)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &scheme = ui::Theme::read(this).scheme();
        const QColor primary = ui::roleColor(scheme.primary);
        const QColor onPrimary = ui::roleColor(scheme.onPrimary);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect());
        if (kind_ != Kind::button) {
            paintGlyph(p, glyph_, box, primary);
            return;
        }
        QColor edge = onPrimary;
        edge.setAlphaF(0.2);
        p.setBrush(primary);
        p.setPen(QPen(edge, 0.5));
        // The 0.5 wide pen is centred on the outline, so an inset of 0.25 keeps the whole edge
        // within the widget.
        p.drawEllipse(box.adjusted(0.25, 0.25, -0.25, -0.25));
        // The icon is 20 of the button's 48.
        const double icon = box.width() * 20.0 / 48.0;
        paintGlyph(p, glyph_, squareAt(box.center(), icon), onPrimary);
    }

private:
    Kind kind_;
    Glyph glyph_;
};

} // namespace

// The names also end the object names of the guide's parts, which place() and part() look up, so
// each action needs a distinct one.
QString calendarDirectionalActionName(CalendarDirectionalAction action)
{
    switch (action) {
    case CalendarDirectionalAction::background: return QStringLiteral("background");
    case CalendarDirectionalAction::share: return QStringLiteral("share");
    case CalendarDirectionalAction::templates: return QStringLiteral("templates");
    case CalendarDirectionalAction::add: return QStringLiteral("add");
    }
    return {};
}

// Unit steps in widget coordinates, where y grows downwards: templates lies above the centre and
// add below it.
QPointF calendarDirectionalVector(CalendarDirectionalAction action)
{
    switch (action) {
    case CalendarDirectionalAction::background: return {-1, 0};
    case CalendarDirectionalAction::share: return {1, 0};
    case CalendarDirectionalAction::templates: return {0, -1};
    case CalendarDirectionalAction::add: return {0, 1};
    }
    return {};
}

// The longer axis decides, and a tie goes to the vertical one. A travel of (-30, 10) picks
// background and (30, 30) picks add, while (20, -27) picks nothing because 27 is short of 28.
std::optional<CalendarDirectionalAction> calendarDirectionalPick(QPointF d)
{
    if (std::abs(d.x()) > std::abs(d.y())) {
        if (d.x() <= -kPickDistance)
            return CalendarDirectionalAction::background;
        if (d.x() >= kPickDistance)
            return CalendarDirectionalAction::share;
        return std::nullopt;
    }
    if (d.y() <= -kPickDistance)
        return CalendarDirectionalAction::templates;
    if (d.y() >= kPickDistance)
        return CalendarDirectionalAction::add;
    return std::nullopt;
}

CalendarDirectionalLabels calendarDateActionLabels(const AppStrings &strings)
{
    return {
        {CalendarDirectionalAction::background, strings.t(QStringLiteral("settings.date.background.color.manage"))},
        {CalendarDirectionalAction::share, strings.t(QStringLiteral("calendar.menu.share_day"))},
        {CalendarDirectionalAction::templates, strings.t(QStringLiteral("ui.month.calendar.time_templates"))},
        {CalendarDirectionalAction::add, strings.t(QStringLiteral("toolbar.add.event"))},
    };
}

CalendarDirectionalLabels calendarDateActionLabels(QWidget *context)
{
    return calendarDateActionLabels(MirvoContext::strings(context));
}

// Layout ----------------------------------------------------------------------

std::optional<CalendarDirectionalGuideLayout> CalendarDirectionalGuideLayout::compute(QSizeF size, QMarginsF insets,
                                                                                     QPointF origin)
{
    const double w = size.width();
    const double h = size.height();
    if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0)
        return std::nullopt;
    // Capping the near edge at half the size, and keeping the far edge at or beyond it, means the
    // usable span cannot turn negative when the insets exceed a small window.
    const double minX = std::clamp(insets.left() + edgeInset, 0.0, w / 2);
    const double maxX = std::max(minX, w - insets.right() - edgeInset);
    const double minY = std::clamp(insets.top() + edgeInset, 0.0, h / 2);
    const double maxY = std::max(minY, h - insets.bottom() - edgeInset);
    // The guide shrinks to fit the tighter axis but is not enlarged beyond its normal size.
    const double s = std::min({(maxX - minX) / side, (maxY - minY) / side, 1.0});
    // Written as a negation so that a NaN scale is refused along with zero.
    if (!(s > 0))
        return std::nullopt;
    const double half = side * s / 2;
    QPointF centre = origin - QPointF(0, lift);
    // Each axis moves towards the roomier side. In a window 400 wide the limit is 240: a press at
    // x = 300 puts the centre to its left, one at x = 200 to its right.
    if (centre.y() - half < minY) {
        // No room above the finger: beside it, and below it unless it is low.
        centre = origin + QPointF(origin.x() >= 0.6 * w ? -aside : aside, origin.y() >= 0.6 * h ? -aside : aside);
    }
    // std::clamp requires a low bound no greater than the high one; the inner max keeps that true
    // when the guide fills the span and rounding would swap them.
    centre.setX(std::clamp(centre.x(), minX + half, std::max(minX + half, maxX - half)));
    centre.setY(std::clamp(centre.y(), minY + half, std::max(minY + half, maxY - half)));
    return CalendarDirectionalGuideLayout{s, centre};
}

QRectF CalendarDirectionalGuideLayout::bounds() const { return squareAt(centre, side * scale); }

QRectF CalendarDirectionalGuideLayout::arrowRect(CalendarDirectionalAction action) const
{
    // At full scale the arrow's centre is 36.8 out, so it spans 24.8 to 48.8 and stays clear of
    // the button, which begins at 56.
    return squareAt(centre + calendarDirectionalVector(action) * (0.46 * 80 * scale), 24 * scale);
}

QRectF CalendarDirectionalGuideLayout::buttonRect(CalendarDirectionalAction action) const
{
    // At full scale a button reaches from 56 to 104 from the centre; at scale 0.5, from 28 to 52.
    return squareAt(centre + calendarDirectionalVector(action) * (80 * scale), 48 * scale);
}

QRectF CalendarDirectionalGuideLayout::fingerRect(QPointF travel) const
{
    // The travel is not scaled: the mark moves pixel for pixel with the finger even when the guide
    // has shrunk.
    return squareAt(centre + travel, 36 * scale);
}

// Guide -------------------------------------------------------------------------

CalendarDirectionalGuide::CalendarDirectionalGuide(QPointF origin, QPointF current, CalendarDirectionalLabels labels,
                                                   QWidget *parent)
    : QWidget(parent), origin_(origin), current_(current), labels_(std::move(labels))
{
    setObjectName(QStringLiteral("calendar-directional-guide"));
    // The press stays with the date underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    stack_ = new QWidget(this);
    stack_->setObjectName(QStringLiteral("calendar-directional-menu"));
    stack_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Creation order is stacking order among sibling widgets: arrows lowest, then buttons, and the
    // finger on top of both.
    for (CalendarDirectionalAction action : kCalendarDirectionalActions) {
        auto *arrow = new GuidePart(GuidePart::Kind::arrow, arrowGlyph(action), stack_);
        arrow->setObjectName(QStringLiteral("calendar-directional-arrow-") + calendarDirectionalActionName(action));
    }
    for (CalendarDirectionalAction action : kCalendarDirectionalActions) {
        auto *button = new GuidePart(GuidePart::Kind::button, buttonGlyph(action), stack_);
        button->setObjectName(QStringLiteral("calendar-directional-") + calendarDirectionalActionName(action));
        const auto label = labels_.find(action);
        // An action without a label still gets its button, just with an empty accessible name.
        button->setAccessibleName(label != labels_.end() ? label->second : QString());
    }
    auto *finger = new GuidePart(GuidePart::Kind::finger, Glyph::touch, stack_);
    finger->setObjectName(QStringLiteral("calendar-directional-finger"));
    // Has to come after the parts are created, since it finds them by object name.
    place();
}

// The cross stays put, because the layout depends on origin_; what moves is the finger mark.
void CalendarDirectionalGuide::setCurrent(QPointF current)
{
    current_ = current;
    place();
}

// Null while the guide has no layout, even though the widgets exist, and null for an unknown key.
// The stack answers to its own name as well as holding the parts.
QWidget *CalendarDirectionalGuide::part(const QString &key) const
{
    if (!layout_)
        return nullptr;
    if (key == stack_->objectName())
        return stack_;
    return stack_->findChild<QWidget *>(key, Qt::FindDirectChildrenOnly);
}

void CalendarDirectionalGuide::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void CalendarDirectionalGuide::place()
{
    // Desktop windows carry no system insets.
    layout_ = CalendarDirectionalGuideLayout::compute(QSizeF(size()), QMarginsF(), origin_);
    // A guide with no usable size hides its parts; a later resize runs place() again and can bring
    // them back.
    stack_->setVisible(layout_.has_value());
    if (!layout_) {
        update();
        return;
    }
    stack_->setGeometry(rect());
    // Position and size are rounded separately, so a part keeps a constant size as it moves;
    // rounding the right and bottom edges instead could make the finger mark vary by a pixel.
    const auto placeAt = [this](const QString &key, const QRectF &box) {
        if (auto *w = stack_->findChild<QWidget *>(key, Qt::FindDirectChildrenOnly))
            w->setGeometry(QRect(QPoint(int(std::lround(box.left())), int(std::lround(box.top()))),
                                 QSize(int(std::lround(box.width())), int(std::lround(box.height())))));
    };
    for (CalendarDirectionalAction action : kCalendarDirectionalActions) {
        const QString name = calendarDirectionalActionName(action);
        placeAt(QStringLiteral("calendar-directional-arrow-") + name, layout_->arrowRect(action));
        placeAt(QStringLiteral("calendar-directional-") + name, layout_->buttonRect(action));
    }
    placeAt(QStringLiteral("calendar-directional-finger"), layout_->fingerRect(current_ - origin_));
    // The shadows are painted by the guide itself, not by the parts, so moving the parts is not
    // enough to refresh them.
    update();
}

void CalendarDirectionalGuide::paintEvent(QPaintEvent *)
{
    if (!layout_)
        return;
    // The buttons' soft shadows, under the parts.
    QPainterPath circles;
    for (CalendarDirectionalAction action : kCalendarDirectionalActions)
        circles.addEllipse(layout_->buttonRect(action));
    QPainter p(this);
    paintSurfaceShadows(p, circles, {{ui::shade(0.22), QPointF(0, 2), 10}});
}

// Controller --------------------------------------------------------------------

CalendarDirectionalMenuController::~CalendarDirectionalMenuController() { dispose(); }

void CalendarDirectionalMenuController::haptic(bool strong) const
{
    // Optional; called with false when the guide appears and with true when a direction is picked.
    if (onHaptic)
        onHaptic(strong);
}

QPointF CalendarDirectionalMenuController::toOverlay(QPointF globalPosition) const
{
    if (!overlay_ || !view_)
        return globalPosition;
    // Mapping the window's origin into the overlay gives the offset to add. With the overlay 40
    // below the window's top, that is (0, -40), and a press at (100, 140) becomes (100, 100).
    // QWidget::mapFrom requires the window to be an ancestor of the overlay.
    return QPointF(overlay_->mapFrom(view_.data(), QPoint(0, 0))) + globalPosition;
}

void CalendarDirectionalMenuController::show(QWidget *context, QPointF globalPosition,
                                             const CalendarDirectionalLabels &labels, OnSelected onSelected)
{
    // Runs before the checks, so even a refused request ends the guide already showing.
    dismiss();
    if (disposed_ || !context || !ui::isMounted(context) || !finite(globalPosition))
        return;
    // The menu runs on its own from here: guide_ stays null, so update() does nothing and
    // dismiss() does not close it.
    if (CalendarInteraction::usesPointer(context)) {
        runDetached(showPointerMenu(context, globalPosition, std::move(onSelected), labels));
        return;
    }
    ui::Overlay *overlay = PopoverRoot::rootOverlayOf(context);
    if (!overlay)
        return;
    // Both must be set before the guide is built, because toOverlay() returns the position
    // unconverted without them.
    overlay_ = overlay;
    view_ = context->window();
    origin_ = current_ = globalPosition;
    onSelected_ = std::move(onSelected);
    labels_ = labels;
    auto *guide = new CalendarDirectionalGuide(toOverlay(origin_), toOverlay(current_), labels_);
    // Drawn in the root overlay, it still sees the scopes (the theme) of the date.
    ui::setScopeParent(guide, context);
    guide_ = guide;
    overlay->insert(guide);
    haptic(false);
}

void CalendarDirectionalMenuController::update(QPointF globalPosition)
{
    if (!guide_ || !finite(globalPosition))
        return;
    // Both points are in view coordinates, so neither the overlay's offset nor the guide's scale
    // affects the pick.
    const std::optional<CalendarDirectionalAction> picked = calendarDirectionalPick(globalPosition - origin_);
    if (!picked) {
        current_ = globalPosition;
        if (overlay_ && ui::isMounted(overlay_))
            guide_->setCurrent(toOverlay(current_));
        return;
    }
    // Copied because dismiss() clears onSelected_. Calling it after the guide is gone also lets
    // the callback start another show() without its new guide being dismissed here.
    const OnSelected callback = onSelected_;
    dismiss();
    haptic(true);
    if (callback)
        callback(*picked);
}

void CalendarDirectionalMenuController::dismiss()
{
    // The members are emptied before anything is removed, so a nested or repeated call finds
    // nothing left to do.
    QPointer<CalendarDirectionalGuide> guide = std::exchange(guide_, nullptr);
    QPointer<ui::Overlay> overlay = std::exchange(overlay_, nullptr);
    view_ = nullptr;
    onSelected_ = nullptr;
    labels_.clear();
    if (guide) {
        if (overlay)
            overlay->remove(guide);
        else
            guide->deleteLater();
    }
}

void CalendarDirectionalMenuController::dispose()
{
    // From now on show() refuses to open anything, and ending the lifetime makes a pointer menu
    // still open drop its answer.
    disposed_ = true;
    lifetime_.end();
    dismiss();
}

// The controller may be destroyed while the menu is open. What is needed after the wait is
// therefore held in parameters and locals, and no member is read once the coroutine resumes.
Task<> CalendarDirectionalMenuController::showPointerMenu(QPointer<QWidget> context, QPointF position,
                                                          OnSelected onSelected, CalendarDirectionalLabels labels)
{
    // This is the order of the rows from top to bottom, unrelated to the directions; templates has
    // a clock here where the guide's button shows a list.
    const struct {
        CalendarDirectionalAction action;
        Glyph glyph;
    } order[] = {
        {CalendarDirectionalAction::add, Glyph::plus},
        {CalendarDirectionalAction::templates, Glyph::clock},
        {CalendarDirectionalAction::background, Glyph::brush},
        {CalendarDirectionalAction::share, Glyph::share},
    };
    std::vector<CalendarMenuItem<CalendarDirectionalAction>> items;
    for (const auto &o : order) {
        // An action with a missing or empty label is left out, so labels for just add and share
        // give a menu of two rows.
        const auto label = labels.find(o.action);
        if (label == labels.end() || label->second.isEmpty())
            continue;
        items.push_back({o.action, label->second, glyphIcon(o.glyph), QString(), std::nullopt, false});
    }
    const Lifetime::Watch alive = lifetime_.watch();
    CalendarMenuOptions options;
    options.globalPosition = position;
    Task<std::optional<CalendarDirectionalAction>> menu =
        showCalendarActionMenu(context.data(), std::move(items), options);
    const std::optional<CalendarDirectionalAction> chosen = co_await std::move(menu);
    // The date's widget can also vanish or be unmounted during the wait, and then the choice is
    // dropped.
    if (!chosen || !alive || !context || !ui::isMounted(context) || !onSelected)
        co_return;
    onSelected(*chosen);
}

/*
 * Shows a list of entries as a menu and answers with the index of the chosen one, or nothing when
 * it is dismissed. show() picks up an optional date menu session and passes on to open(), which
 * chooses between the anchored list on macOS, a popup at the pointer, and a form sheet. Each host
 * builds MenuRow widgets whose clicks pop the enclosing route with their index, and that result
 * travels back through the awaited tasks. An index is the entry's position in the given vector;
 * dividers and the title do not count.
 */
#include "shared/presentation/calendar/actions/calendar_action_menu.h"

#include "shared/app/navigator.h"
#include "shared/presentation/calendar/actions/calendar_date_menu_session.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/calendar/actions/calendar_routes.h"
#include "shared/presentation/common/popover/adaptive_sheet.h"
#include "shared/presentation/common/kit/card.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/popover/native_choice_window.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace calendar_menu {

namespace {

// A divider of the popup: 16 high with the theme's line in its middle.
QWidget *popupDivider(QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("calendar-menu-divider"));
    box->setFixedHeight(popupDividerHeight);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    layout->addWidget(new Divider(box));
    layout->addStretch();
    return box;
}

// Computes the height before any widget exists, since the popup's host needs its size up front. It
// has to agree with PopupMenu::sizeHint() and with the margins and zero spacing of relayout().
int popupHeightOf(const std::vector<Entry> &entries, const RowMetrics &metrics)
{
    int h = 2 * popupVerticalPadding;
    for (const Entry &e : entries)
        h += metrics.height + (e.dividerBefore ? popupDividerHeight : 0);
    return h;
}

// Rounds up to a multiple of popupWidthStep by integer division, then clamps. With a step of 50,
// for example, 101 would become (101 + 49) / 50 * 50 = 150, and 100 would stay 100.
int popupWidthFor(int natural)
{
    const int stepped = (natural + popupWidthStep - 1) / popupWidthStep * popupWidthStep;
    return std::clamp(stepped, popupMinWidth, popupMaxWidth);
}

// Padding, icon, gap, label, padding: the same order as in labelRect(), so a row of this width
// shows its label uncut.
int naturalRowWidth(const QFont &font, const QString &label, const RowMetrics &m)
{
    return 2 * m.horizontalPadding + m.iconSize + m.gap + QFontMetrics(font).horizontalAdvance(label);
}

int popupWidthOf(const std::vector<Entry> &entries, const ui::ThemeData &theme, const RowMetrics &metrics)
{
    const QFont font = theme.font(metrics.textStyle);
    int natural = 0;
    for (const Entry &e : entries)
        natural = std::max(natural, naturalRowWidth(font, e.label, metrics));
    return popupWidthFor(natural);
}

} // namespace

// Rows ----------------------------------------------------------------------

MenuRow::MenuRow(const Entry &entry, RowMetrics metrics, QWidget *parent)
    : Themed(parent), entry_(entry), metrics_(metrics)
{
    setObjectName(entry.key);
    setText(entry.label);
    setAccessibleName(entry.label);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFixedHeight(metrics.height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MenuRow::setHighlighted(bool on)
{
    if (highlighted_ == on)
        return;
    highlighted_ = on;
    update();
}

// With the anchored list's metrics the label starts at 12 + 16 + 10 = 38, and a row 300 wide
// leaves it 300 - 38 - 12 = 250. A row too narrow for the icon gives width 0 instead of a negative
// one.
QRect MenuRow::labelRect() const
{
    const int left = metrics_.horizontalPadding + metrics_.iconSize + metrics_.gap;
    return QRect(left, 0, std::max(0, width() - left - metrics_.horizontalPadding), height());
}

// The accessible name keeps the full label; only the painted text is shortened.
QString MenuRow::shownLabel() const
{
    const QFont font = ui::Theme::read(this).font(metrics_.textStyle);
    return QFontMetrics(font).elidedText(entry_.label, Qt::ElideRight, labelRect().width());
}

int MenuRow::naturalWidth() const
{
    return naturalRowWidth(ui::Theme::read(this).font(metrics_.textStyle), entry_.label, metrics_);
}

QSize MenuRow::sizeHint() const { return QSize(naturalWidth(), metrics_.height); }

void MenuRow::paintEvent(QPaintEvent *)
{
    const ui::ThemeData &theme = ui::Theme::read(this);
    const ColorScheme &scheme = theme.scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // In a sheet list nothing sets the highlight, so there the layer appears only while a row is
    // pressed.
    if (highlighted_ || isDown()) {
        QColor layer = ui::roleColor(theme.theme.components.highlight.value_or(scheme.onSurface));
        // A highlight colour from the theme is painted as it is. The fallback is the text colour,
        // which would hide the label if opaque, hence 12% when pressed and 8% when highlighted.
        if (!theme.theme.components.highlight)
            layer.setAlphaF(isDown() ? 0.12 : 0.08);
        p.fillRect(rect(), layer);
    }
    const QRectF icon(metrics_.horizontalPadding, (height() - metrics_.iconSize) / 2.0, metrics_.iconSize,
                      metrics_.iconSize);
    paintTintedIcon(p, entry_.icon, icon, entry_.color.value_or(ui::roleColor(scheme.onSurfaceVariant)));
    p.setFont(theme.font(metrics_.textStyle));
    p.setPen(ui::roleColor(scheme.onSurface));
    p.drawText(labelRect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shownLabel());
}

// The row does not highlight itself: the popup does it on this signal, so that the previous row is
// cleared at the same time.
void MenuRow::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    emit hovered();
}

// Clears only this row's look. The popup keeps its index, so the arrow keys go on from the row the
// pointer left.
void MenuRow::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    setHighlighted(false);
}

RowMetrics sheetRowMetrics(const ui::ThemeData &theme)
{
    const bool compact = theme.theme.components.density == ui::VisualDensity::compact;
    return RowMetrics{compact ? 40 : 56, 24, 16, 16, ui::TextTheme::bodyLarge};
}

// Height, icon size, gap, padding and text style are all replaced, so these rows are 32 high
// whatever the theme's density.
RowMetrics anchoredListMetrics(const ui::ThemeData &theme)
{
    RowMetrics metrics = sheetRowMetrics(theme);
    metrics.iconSize = 16;
    metrics.gap = 10;
    metrics.height = 32;
    metrics.horizontalPadding = 12;
    metrics.textStyle = ui::TextTheme::bodyMedium;
    return metrics;
}

// Popup menu ------------------------------------------------------------------

PopupMenu::PopupMenu(const std::vector<Entry> &entries, CalendarDateMenuSession *session, QWidget *parent,
                     RowMetrics metrics)
    : Themed(parent), metrics_(metrics)
{
    setObjectName(QStringLiteral("calendar-popup-menu"));
    setFocusPolicy(Qt::StrongFocus);
    // dividers_ gets a null for a row without a divider, which keeps it parallel to rows_;
    // sizeHint() and relayout() index both with the same i.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].dividerBefore)
            dividers_.push_back(popupDivider(this));
        else
            dividers_.push_back(nullptr);
        auto *row = new MenuRow(entries[i], metrics_, this);
        const int index = int(i);
        connect(row, &QAbstractButton::clicked, this, [this, index] { choose(index); });
        connect(row, &MenuRow::hovered, this, [this, index] { setHighlighted(index); });
        rows_.push_back(row);
        // Every popup row is tracked under its own index, while the sheet hosts below track their
        // whole list as 0.
        if (session)
            session->track(row, index);
    }
    // Must come after the loop, since it lays out what rows_ and dividers_ hold at that moment.
    relayout();
}

// Repeats the calculation of popupWidthOf() and popupHeightOf() on the finished rows; change them
// together, or the menu and the space reserved for it differ.
QSize PopupMenu::sizeHint() const
{
    int natural = 0;
    int h = 2 * popupVerticalPadding;
    for (size_t i = 0; i < rows_.size(); ++i) {
        natural = std::max(natural, rows_[i]->naturalWidth());
        h += metrics_.height + (dividers_[i] ? popupDividerHeight : 0);
    }
    return QSize(popupWidthFor(natural), h);
}

// Meant for a single call from the constructor: Qt does not accept a second layout on a widget
// that already has one.
void PopupMenu::relayout()
{
    // Laid out by hand: every row and divider has its fixed height.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, popupVerticalPadding, 0, popupVerticalPadding);
    layout->setSpacing(0);
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (dividers_[i])
            layout->addWidget(dividers_[i]);
        layout->addWidget(rows_[i]);
    }
}

// An index outside the rows clears the highlight and is stored as -1. Otherwise exactly one row is
// lit, whether the pointer or a key chose it.
void PopupMenu::setHighlighted(int index)
{
    highlighted_ = (index >= 0 && size_t(index) < rows_.size()) ? index : -1;
    for (size_t i = 0; i < rows_.size(); ++i)
        rows_[i]->setHighlighted(int(i) == highlighted_);
}

// Closes the route around the menu with the index as its result, which openPopup() is awaiting.
void PopupMenu::choose(int index) { ui::popRouteOf(this, index); }

void PopupMenu::keyPressEvent(QKeyEvent *event)
{
    const int count = int(rows_.size());
    // Without rows the wrap-around below would divide by zero, so the key is left to the parent.
    if (count == 0) {
        event->ignore();
        return;
    }
    switch (event->key()) {
    // Both directions wrap. With 3 rows, Down from 2 gives (2 + 1) % 3 = 0 and Up from 0 gives 2;
    // with nothing highlighted, Down starts at the first row and Up at the last.
    case Qt::Key_Down: setHighlighted(highlighted_ < 0 ? 0 : (highlighted_ + 1) % count); break;
    case Qt::Key_Up: setHighlighted(highlighted_ <= 0 ? count - 1 : highlighted_ - 1); break;
    case Qt::Key_Home: setHighlighted(0); break;
    case Qt::Key_End: setHighlighted(count - 1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // With nothing highlighted the key chooses nothing, but it is still accepted and does not
        // reach the route.
        if (highlighted_ >= 0)
            choose(highlighted_);
        break;
    default:
        // Escape goes on to the route, which closes.
        event->ignore();
        return;
    }
    event->accept();
}

void PopupMenu::paintEvent(QPaintEvent *) {}

// Sheet list --------------------------------------------------------------------

SheetList::SheetList(const std::vector<Entry> &entries, const QString &title, QWidget *parent,
                     std::optional<RowMetrics> rowMetrics)
    : Themed(parent)
{
    setObjectName(QStringLiteral("calendar-menu-sheet"));
    // The theme is read through the parent when there is one, and from the list itself otherwise.
    const RowMetrics metrics = rowMetrics.value_or(sheetRowMetrics(ui::Theme::read(parent ? parent : this)));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(0);
    if (!title.isEmpty()) {
        auto *heading = new Heading(ui::TextTheme::titleSmall, title, this);
        heading->setObjectName(QStringLiteral("calendar-menu-title"));
        heading->setContentsMargins(16, 12, 16, 8);
        heading->setWordWrap(true);
        layout->addWidget(heading);
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].dividerBefore)
            layout->addWidget(new Divider(this));
        auto *row = new MenuRow(entries[i], metrics, this);
        const int index = int(i);
        connect(row, &QAbstractButton::clicked, this, [this, index] { ui::popRouteOf(this, index); });
        rows_.push_back(row);
        layout->addWidget(row);
    }
}

// Presentation --------------------------------------------------------------------

namespace {

std::optional<QPointF> screenPositionOf(QWidget *context, const CalendarMenuOptions &options)
{
    // The given position is relative to the window, so the window's origin is added: a window at
    // (100, 50) and a position of (20, 30) give (120, 80) on the screen.
    if (options.globalPosition)
        return QPointF(context->window()->mapToGlobal(QPoint(0, 0))) + *options.globalPosition;
    // The pointer memory is kept in screen coordinates.
    return CalendarInteraction::lastPointer().position;
}

// options refers to a parameter of open(), which is gone once open() has returned, so nothing
// after the co_await may read it. What the callbacks need is copied into them.
Task<std::optional<int>> openPopup(QWidget *context, std::vector<Entry> entries, QPointF screenPosition,
                                   CalendarDateMenuSession *session, const CalendarMenuOptions &options)
{
    ui::Navigator *root = ui::Navigator::rootOf(context);
    if (!root)
        co_return std::nullopt;
    const RowMetrics metrics = options.rowMetrics.value_or(popupRow);
    const QSizeF size(popupWidthOf(entries, ui::Theme::read(context), metrics), popupHeightOf(entries, metrics));
    const QRectF point(screenPosition, QSizeF(0, 0));
    // Without an anchor from the caller, the popup hangs on an empty rectangle at the screen
    // position.
    std::function<std::optional<QRectF>()> anchor = options.anchor;
    if (!anchor)
        anchor = [point] { return std::optional<QRectF>(point); };
    // The builder's callbacks need the route, which exists only after dialogRoute() has returned.
    // They share this holder, filled in below; as a QPointer it turns null when the route is
    // destroyed.
    auto made = std::make_shared<QPointer<ui::Route>>();
    ui::RouteOf<int> *route = ui::dialogRoute<int>(calendar_routes::actionMenu, [=](QWidget *parent) -> QWidget * {
        auto *choice = new InWindowChoice({std::nullopt,
                                           [entries, session, metrics](QWidget *holder) -> QWidget * {
                                               return new PopupMenu(entries, session, holder, metrics);
                                           },
                                           size, anchor, false,
                                           [made] {
                                               // Pops only while the menu is the current route, so
                                               // that a late call cannot close something opened
                                               // above it.
                                               ui::Route *r = *made;
                                               if (r && r->isCurrent())
                                                   r->navigator()->maybePop();
                                           }},
                                          parent);
        choice->setObjectName(QStringLiteral("calendar-popup-menu-layer"));
        // The rest of the window shows through: only the menu is drawn again while it fades.
        if (ui::Route *r = *made)
            r->setPaintedArea([held = QPointer<InWindowChoice>(choice)]() -> std::optional<QRect> {
                // The route may ask after the layer is gone; the guarded pointer then answers with
                // no area.
                if (!held)
                    return std::nullopt;
                return held->paintedArea();
            });
        // The keys go to the menu, which passes Escape on to the route.
        if (QWidget *menu = choice->content())
            choice->setFocusProxy(menu);
        return choice;
    });
    *made = route;
    adaptive_sheet::asChoiceRoute(route, true);
    Task<std::optional<int>> answer = root->push(route);
    const std::optional<int> chosen = co_await std::move(answer);
    co_return chosen;
}

Task<std::optional<int>> openSheet(QWidget *context, std::vector<Entry> entries, CalendarMenuOptions options,
                                   CalendarDateMenuSession *session)
{
    AdaptiveFormSheetOptions sheet;
    sheet.dateContextMenu = options.dateContextMenu;
    sheet.showDragHandle = true;
    sheet.useSafeArea = true;
    const QString title = options.title;
    // Named first: the builder and the task live in the frame, not as temporaries of the await.
    ui::Route::Builder builder = [entries, title, session](QWidget *parent) -> QWidget * {
        // The list is handed to the session as one target with index 0; the chosen index comes
        // from the row that pops the route.
        auto *list = new SheetList(entries, title, parent);
        if (session)
            session->track(list, 0);
        return list;
    };
    Task<std::optional<int>> sheetAnswer = showAdaptiveFormSheet<int>(std::move(builder), context, sheet);
    const std::optional<int> chosen = co_await std::move(sheetAnswer);
    co_return chosen;
}

// The macOS host: a shrink-wrapped list in a form sheet at a 1 x 1 rectangle at the position.
Task<std::optional<int>> openAnchoredList(QWidget *context, std::vector<Entry> entries, CalendarMenuOptions options,
                                          CalendarDateMenuSession *session)
{
    AdaptiveFormSheetOptions sheet;
    sheet.dateContextMenu = options.dateContextMenu;
    sheet.sourceViewId = desktopViewIdOf(context);
    // Without a position no anchor is set, and the sheet is told only the source view.
    if (options.globalPosition) {
        const QRectF point(QPointF(context->window()->mapToGlobal(QPoint(0, 0))) + *options.globalPosition,
                           QSizeF(1, 1));
        sheet.anchor = [point] { return std::optional<QRectF>(point); };
    }
    const QString title = options.title;
    ui::Route::Builder builder = [entries, title, session](QWidget *parent) -> QWidget * {
        auto *list = new SheetList(entries, title, parent, anchoredListMetrics(ui::Theme::read(parent)));
        list->setObjectName(QStringLiteral("calendar-menu-anchored-list"));
        list->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        if (session)
            session->track(list, 0);
        return list;
    };
    Task<std::optional<int>> answer = showAdaptiveFormSheet<int>(std::move(builder), context, sheet);
    const std::optional<int> chosen = co_await std::move(answer);
    co_return chosen;
}

// Not a coroutine itself: it picks a host and returns that host's task. macOS is decided first, so
// neither the pointer nor options.anchor matters there.
Task<std::optional<int>> open(QWidget *context, std::vector<Entry> entries, CalendarMenuOptions options,
                              CalendarDateMenuSession *session)
{
    if (DesktopPanelRoute::hostPlatformOf(context) == TargetPlatform::macOS)
        return openAnchoredList(context, std::move(entries), std::move(options), session);
    std::optional<QPointF> position = screenPositionOf(context, options);
    // An anchor that yields a rectangle overrides the pointer position with its top left corner;
    // one that yields nothing leaves the position as it was.
    if (options.anchor)
        if (const std::optional<QRectF> at = options.anchor())
            position = at->topLeft();
    // The popup needs both a position and pointer use; touch input, or no known position, leads to
    // the sheet.
    if (position && CalendarInteraction::usesPointer(context))
        return openPopup(context, std::move(entries), *position, session, options);
    return openSheet(context, std::move(entries), std::move(options), session);
}

} // namespace

Task<std::optional<int>> show(QWidget *context, std::vector<Entry> entries, CalendarMenuOptions options)
{
    if (!context)
        co_return std::nullopt;
    // Owned by this coroutine's frame, because the menu works with a plain pointer to it; it has
    // to live until the answer has arrived.
    std::unique_ptr<CalendarDateMenuSession> session;
    // Must be read before options is moved into open() below.
    if (options.dateContextMenu && DesktopPanelRoute::isDesktopHost(context))
        session = std::make_unique<CalendarDateMenuSession>(context);
    Task<std::optional<int>> menu = open(context, std::move(entries), std::move(options), session.get());
    if (session) {
        // With a session the menu's task goes through it, and the caller gets the answer the
        // session completes with. Without one the menu is awaited directly.
        Task<std::optional<int>> tracked = session->completeWith(std::move(menu));
        const std::optional<int> chosen = co_await std::move(tracked);
        co_return chosen;
    }
    const std::optional<int> chosen = co_await std::move(menu);
    co_return chosen;
}

} // namespace calendar_menu

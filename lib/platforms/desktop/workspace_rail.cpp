/*
 * Builds the workspace's vertical tool rail: a memo button on top, a scrolling middle column
 * wrapped in a voice region, and fixed buttons at the bottom. The owner hands over one set of
 * inputs holding callbacks and state; clicks read the callbacks from it when they happen, so
 * replacing the inputs needs no new connections. New inputs remake the configured buttons only if
 * their items differ, then request a rebuild, which sets the labels, the appearance icon and the
 * selection. Sync activity arrives through its own subscription and updates its button at once.
 */
#include "platforms/desktop/workspace_rail.h"

#include "platforms/desktop/desktop_sync_activity_icon.h"
#include "shared/app/app_scope.h"
#include "shared/presentation/calendar/actions/calendar_action_menu.h"
#include "shared/presentation/common/kit/busy_indicator.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/toolbar/toolbar_glyphs.h"
#include "shared/presentation/toolbar/toolbar_voice_region.h"
#include "shared/services/account/sync_activity_indicator.h"

#include <QAccessible>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace app {

namespace workspace_rail {

// Items named here are kept out of both the configurable part of the rail and the more menu. A new
// enum value falls to the default and so becomes configurable.
bool isFixed(CalendarToolbarItem item)
{
    using I = CalendarToolbarItem;
    switch (item) {
    case I::settings:
    case I::addEvent:
    case I::search:
    case I::memo:
    case I::ai:
    case I::today:
    case I::dayView:
    case I::weekView:
    case I::monthView:
    case I::yearView:
    case I::calendarVisibility: return true;
    default: return false;
    }
}

// Keeps the order of the configuration and drops repeats: visible items A, memo, B, A give A, B.
QList<CalendarToolbarItem> railItems(const ToolbarConfiguration &configuration)
{
    QList<CalendarToolbarItem> items;
    for (CalendarToolbarItem item : configuration.visibleItems())
        if (!isFixed(item) && !items.contains(item))
            items.append(item);
    return items;
}

// The configured extra items come first in their order, then the remaining values of the enum.
// Items already visible on the rail are not left out.
QList<CalendarToolbarItem> menuItems(const ToolbarConfiguration &configuration)
{
    QList<CalendarToolbarItem> items;
    const auto add = [&items](CalendarToolbarItem item) {
        if (!isFixed(item) && !items.contains(item))
            items.append(item);
    };
    for (CalendarToolbarItem item : configuration.moreItems())
        add(item);
    // lunarBirthday is not added on its own; it appears only when the configuration lists it among
    // the extra items, which the loop above has already taken.
    for (CalendarToolbarItem item : calendar_toolbar_item::values())
        if (item != CalendarToolbarItem::lunarBirthday)
            add(item);
    return items;
}

} // namespace workspace_rail

namespace {

constexpr double kRailSelectedFill = 0.11;
constexpr double kRailHoverLayer = 0.05;
constexpr double kRailFocusLayer = 0.07;
constexpr double kRailPressLayer = 0.08;
constexpr int kRailCancelIconSize = 18;
constexpr int kRailSpinnerSize = 20;
// The looks the appearance button offers.
constexpr Glyph kRailLightLookGlyph = Glyph::lightMode;
constexpr Glyph kRailDarkLookGlyph = Glyph::darkMode;

// A kit glyph at a size, in the colour of the button around it.
QWidget *railGlyphOf(Glyph glyph, int size) { return new GlyphView(glyph, size); }

// The column the voice region shows while it listens: the equaliser while it
// records, else a spinner; under it, while recognising, the cancel button.
QWidget *listeningIndicator(QWidget *context, const QString &status, bool recording, std::function<void()> cancel)
{
    // Made without a parent, so whoever asked for the column has to take it over. The context
    // serves only to look up the text.
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("macos-listening-indicator"));
    column->setToolTip(status);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // This stretch and the one at the end share the free height, which keeps the indicator in the
    // middle.
    layout->addStretch();
    if (recording) {
        auto *wave = new GlyphView(Glyph::soundWave, workspace_rail::kIconSize, &ColorScheme::primary, column);
        wave->setObjectName(QStringLiteral("macos-listening-equalizer"));
        layout->addWidget(wave, 0, Qt::AlignHCenter);
    } else {
        auto *spinner = new BusyIndicator(kRailSpinnerSize, column);
        spinner->setObjectName(QStringLiteral("macos-listening-progress"));
        spinner->setFixedSize(kRailSpinnerSize, kRailSpinnerSize);
        layout->addWidget(spinner, 0, Qt::AlignHCenter);
    }
    // An empty callback means there is nothing to cancel, so no button is made.
    if (cancel) {
        auto *close = new IconButton(
            Glyph::clear, viewStrings(context).t(QStringLiteral("ui.macos.calendar.workspace.cancel_recognition")),
            kRailCancelIconSize, column);
        close->setObjectName(QStringLiteral("macos-listening-cancel"));
        QObject::connect(close, &QAbstractButton::clicked, column, [cancel] { cancel(); });
        layout->addWidget(close, 0, Qt::AlignHCenter);
    }
    layout->addStretch();
    return column;
}

// The place of a button in the rail's column: 12 above the first, 3 above any
// other, 3 below all.
void addRailButton(QVBoxLayout *layout, RailButton *button)
{
    // The column's own spacing is 0, so the gaps are layout items of their own. Each button thus
    // takes three places in the layout, which buildConfigured relies on when it looks for its
    // index.
    layout->addSpacing(button->isFirst() ? workspace_rail::kFirstTop : workspace_rail::kButtonTop);
    layout->addWidget(button, 0, Qt::AlignHCenter);
    layout->addSpacing(workspace_rail::kButtonBottom);
}

// The thin line under the memo: 1 high, 0.5 thick, 14 in from each side.
class RailDivider final : public ui::Themed<QWidget> {
public:
    explicit RailDivider(QWidget *parent) : Themed(parent)
    {
        setObjectName(QStringLiteral("macos-rail-divider"));
        setFixedHeight(1);
    }

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        constexpr double inset = 14;
        // The line starts at 0.25 and is 0.5 thick, so it sits in the middle of the 1 high widget;
        // antialiasing turns it into a faint line instead of a full pixel.
        p.fillRect(QRectF(inset, 0.25, width() - 2 * inset, 0.5),
                   ui::roleColor(ui::Theme::read(this).scheme().outlineVariant));
    }
};

} // namespace

// ---- RailButton

RailButton::RailButton(const QString &key, QWidget *icon, bool first, QWidget *parent)
    : Themed(parent), icon_(icon), first_(first)
{
    setObjectName(key);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    const int side = first ? workspace_rail::kFirstSize : workspace_rail::kButtonSize;
    setFixedSize(side, side);
    // The button takes over the icon and deletes it with itself.
    icon_->setParent(this);
    // The icon covers the middle of the button, so without this it would take the presses meant
    // for the button.
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    tintIcon();
}

void RailButton::setLabel(const QString &label)
{
    // A rebuild sets the labels again even when nothing changed; returning here spares needless
    // change events for the tooltip and the accessible name.
    if (toolTip() == label)
        return;
    setToolTip(label);
    setAccessibleName(label);
}

void RailButton::setSelected(bool selected)
{
    if (selected == isChecked())
        return;
    setChecked(selected);
    tintIcon();
    update();
}

QColor RailButton::iconColor() const
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    return ui::roleColor(isChecked() ? s.primary : s.onSurfaceVariant);
}

// The icon is a child widget that paints itself, so its colour travels through the palette. Three
// text roles get the same colour, whichever of them the icon reads.
void RailButton::tintIcon()
{
    // The icons below take the palette's foreground.
    QPalette palette = icon_->palette();
    const QColor color = iconColor();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    icon_->setPalette(palette);
    icon_->update();
}

void RailButton::applyTheme(const ui::ThemeData &)
{
    tintIcon();
    update();
}

QSize RailButton::sizeHint() const
{
    const int side = first_ ? workspace_rail::kFirstSize : workspace_rail::kButtonSize;
    return QSize(side, side);
}

void RailButton::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    // An icon without a size hint of its own gets the standard icon size. The rest is centring: an
    // icon of 24 in a button of 40 would start at 8.
    const QSize hint = icon_->sizeHint().isValid() ? icon_->sizeHint()
                                                   : QSize(workspace_rail::kIconSize, workspace_rail::kIconSize);
    icon_->setGeometry(QRect(QPoint((width() - hint.width()) / 2, (height() - hint.height()) / 2), hint));
}

void RailButton::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), workspace_rail::kRadius, workspace_rail::kRadius);
    if (isChecked())
        p.fillPath(shape, ui::roleColor(s.primary, kRailSelectedFill));
    const bool focused = hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange);
    // Only one layer is laid on, the press before the focus and the focus before the hover. It
    // goes over the selected fill, so a selected button still answers the pointer.
    const double layer = isDown() ? kRailPressLayer : focused ? kRailFocusLayer : underMouse() ? kRailHoverLayer : 0;
    if (layer > 0)
        p.fillPath(shape, ui::roleColor(s.onSurface, layer));
}

// ---- WorkspaceRail

WorkspaceRail::WorkspaceRail(WorkspaceRailInputs inputs, QWidget *parent) : View(parent), inputs_(std::move(inputs))
{
    setObjectName(QStringLiteral("macos-rail"));
    setFixedWidth(workspace_rail::kWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The lambda looks up select at the time of the click, so it follows later calls of setInputs;
    // an unset callback makes the click do nothing.
    memo_ = makeButton(
        QStringLiteral("macos-toolbar-memo"), new ToolbarGlyph(CalendarToolbarItem::memo),
        [this] {
            if (inputs_.select)
                inputs_.select(CalendarToolbarItem::memo);
        },
        this, true);
    addRailButton(layout, memo_);
    layout->addSpacing(6);
    layout->addWidget(new RailDivider(this));
    layout->addSpacing(6);

    // The middle: a scrolling column inside the hold-to-talk region.
    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("macos-configured-toolbar-scroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport and the column stay unfilled as well, so the rail's ground shows through behind
    // the buttons.
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    column_ = new QWidget;
    column_->setObjectName(QStringLiteral("macos-configured-toolbar"));
    column_->setAutoFillBackground(false);
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(0, 0, 0, 0);
    columnLayout_->setSpacing(0);
    scroll_->setWidget(column_);

    search_ = makeButton(
        QStringLiteral("macos-search"), railGlyphOf(Glyph::search, workspace_rail::kIconSize),
        [this] {
            if (inputs_.select)
                inputs_.select(CalendarToolbarItem::search);
        },
        column_);
    ai_ = makeButton(
        QStringLiteral("macos-toolbar-ai"), new ToolbarGlyph(CalendarToolbarItem::ai),
        [this] {
            if (inputs_.select)
                inputs_.select(CalendarToolbarItem::ai);
        },
        column_);
    // Kept as a member besides being the button's icon, because applySyncPhase changes its phase
    // directly. It starts hidden until the first phase is read.
    syncIcon_ = new DesktopSyncActivityIcon(SyncActivityPhase::hidden);
    dataSync_ = makeButton(
        QStringLiteral("macos-toolbar-dataSync"), syncIcon_, [this] { call(inputs_.toggleDataSync); }, column_);
    more_ = makeButton(
        QStringLiteral("macos-more-actions"), railGlyphOf(Glyph::moreHorizontal, workspace_rail::kMoreIconSize),
        [this] { runDetached(openMoreMenu()); }, column_);
    addRailButton(columnLayout_, search_);
    addRailButton(columnLayout_, ai_);
    addRailButton(columnLayout_, dataSync_);
    addRailButton(columnLayout_, more_);
    columnLayout_->addStretch();

    // The voice region keeps these callbacks, so they hold a guarded pointer and do nothing once
    // the rail is gone; the date then falls back to a default one.
    const QPointer<WorkspaceRail> self(this);
    ToolbarVoiceRegion::Config voice;
    voice.orchestrator = inputs_.orchestrator;
    voice.shownDate = [self] { return self && self->inputs_.shownDate ? self->inputs_.shownDate() : CivilDate{}; };
    voice.onOpenFeature = [self](QString feature) {
        if (self && self->inputs_.openAiFeature)
            self->inputs_.openAiFeature(std::move(feature));
    };
    voice.onNavigateToDate = [self](CivilDate date) {
        if (self && self->inputs_.navigateToDate)
            self->inputs_.navigateToDate(date);
    };
    voice.overlayBuilder = listeningIndicator;
    region_ = new ToolbarVoiceRegion(scroll_, std::move(voice), this);
    region_->setObjectName(QStringLiteral("macos-rail-voice-region"));
    layout->addWidget(region_, 1);

    // The glyph given here is only a start; rebuild picks it by the current look.
    appearance_ = makeButton(
        QStringLiteral("macos-toggle-appearance"), railGlyphOf(kRailDarkLookGlyph, workspace_rail::kIconSize),
        [this] { call(inputs_.toggleAppearance); }, this);
    calendars_ = makeButton(
        QStringLiteral("macos-open-calendars"), railGlyphOf(Glyph::calendar, workspace_rail::kIconSize),
        [this] { call(inputs_.openCalendars); }, this);
    settings_ = makeButton(
        QStringLiteral("macos-open-settings"), railGlyphOf(Glyph::settings, workspace_rail::kIconSize),
        [this] { call(inputs_.openSettings); }, this);
    addRailButton(layout, appearance_);
    addRailButton(layout, calendars_);
    addRailButton(layout, settings_);
    layout->addSpacing(workspace_rail::kFreeBottom);

    // Needs more_ to be in the column already, since the place of the configured buttons is found
    // from it. The labels follow with the rebuild requested below.
    buildConfigured();
    listenToSync();
    markNeedsRebuild();
}

WorkspaceRail::~WorkspaceRail() = default;

void WorkspaceRail::call(const std::function<void()> &action) const
{
    if (action)
        action();
}

// The action is called without a test, so it must not be empty; callers wrap optional callbacks in
// a lambda that tests them.
RailButton *WorkspaceRail::makeButton(const QString &key, QWidget *icon, std::function<void()> action, QWidget *parent,
                                      bool first)
{
    auto *button = new RailButton(key, icon, first, parent);
    connect(button, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    return button;
}

RailButton *WorkspaceRail::itemButton(CalendarToolbarItem item, QWidget *parent)
{
    return makeButton(
        QStringLiteral("macos-toolbar-") + calendar_toolbar_item::name(item), new ToolbarGlyph(item),
        [this, item] {
            if (inputs_.select)
                inputs_.select(item);
        },
        parent);
}

void WorkspaceRail::setInputs(WorkspaceRailInputs inputs)
{
    // Remembered before the inputs are replaced, so a new sync source is noticed and the
    // subscription moved only then.
    SyncActivityIndicator *before = inputs_.syncActivity;
    inputs_ = std::move(inputs);
    // Remaking only on a real difference keeps the existing buttons, with their focus and hover,
    // when just the selection or the look changes.
    if (workspace_rail::railItems(inputs_.configuration) != shownItems_)
        buildConfigured();
    if (inputs_.syncActivity != before)
        listenToSync();
    // Requested in any case, as the look, the selection or the labels may differ even when the
    // items are the same.
    markNeedsRebuild();
}

// Fills configured_ and shownItems_ side by side: entry i of one belongs to entry i of the other.
// rebuild and applyStates index both together, so they must change together.
void WorkspaceRail::buildConfigured()
{
    // The configured buttons live in a holder of their own, made again as a whole.
    configured_.clear();
    // The first time, more_ lies at index 10, after three buttons of three places each and its own
    // top gap, so 10 - 1 = 9 puts the holder above that gap. Later the old holder's index is used,
    // read before it is removed.
    const int at = configuredHolder_ ? columnLayout_->indexOf(configuredHolder_) : columnLayout_->indexOf(more_) - 1;
    if (configuredHolder_) {
        // Its buttons may be in the middle of a click: they go after it.
        columnLayout_->removeWidget(configuredHolder_);
        configuredHolder_->hide();
        // Detached at once, so that button() no longer finds the old buttons by name while they
        // wait for deletion.
        configuredHolder_->setParent(nullptr);
        configuredHolder_->deleteLater();
    }
    configuredHolder_ = new QWidget(column_);
    configuredHolder_->setObjectName(QStringLiteral("macos-configured-items"));
    auto *layout = new QVBoxLayout(configuredHolder_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    shownItems_ = workspace_rail::railItems(inputs_.configuration);
    for (CalendarToolbarItem item : shownItems_) {
        RailButton *button = itemButton(item, configuredHolder_);
        addRailButton(layout, button);
        configured_.append(button);
    }
    columnLayout_->insertWidget(at, configuredHolder_);
}

void WorkspaceRail::listenToSync()
{
    // Dropping the old subscription first leaves at most one. The call at the end shows the
    // current phase without waiting for a change, or the hidden one when there is no source.
    syncListener_.reset();
    if (inputs_.syncActivity)
        syncListener_ = inputs_.syncActivity->listen([this] { applySyncPhase(); });
    applySyncPhase();
}

void WorkspaceRail::applySyncPhase()
{
    const SyncActivityPhase phase = inputs_.syncActivity ? inputs_.syncActivity->value() : SyncActivityPhase::hidden;
    // Compared before setPhase overwrites the old phase. A plain rebuild finds no difference and
    // so announces nothing.
    const bool changed = phase != syncIcon_->phase();
    syncIcon_->setPhase(phase);
    const char *key = phase == SyncActivityPhase::syncing ? "calendar_sync.indicator.syncing"
        : phase == SyncActivityPhase::synced              ? "calendar_sync.indicator.synced"
                                                          : "settings.data.sync";
    // The new label is set before the announcement, so a screen reader that asks for the name gets
    // the current text. Going from synced to hidden changes the label silently.
    dataSync_->setLabel(viewStrings(this).t(QString::fromLatin1(key)));
    // A live region: what it says now is announced, except when it hides.
    if (changed && phase != SyncActivityPhase::hidden && QAccessible::isActive()) {
        QAccessibleEvent event(dataSync_, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void WorkspaceRail::rebuild()
{
    const AppStrings strings = MirvoContext::strings(this);
    const auto t = [&strings](const char *key) { return strings.t(QString::fromLatin1(key)); };
    memo_->setLabel(t("toolbar.memo"));
    search_->setLabel(t("toolbar.search"));
    ai_->setLabel(t("toolbar.ai"));
    more_->setLabel(t("ui.macos.calendar.workspace.more_tools"));
    // Label and glyph name the look a press leads to, not the current one: in the dark look the
    // button offers the light one.
    appearance_->setLabel(inputs_.dark ? t("settings.theme.light") : t("settings.theme.dark"));
    // The cast holds because the constructor gives this button a GlyphView from railGlyphOf;
    // another kind of icon there needs a change here.
    static_cast<GlyphView *>(appearance_->icon())->setGlyph(inputs_.dark ? kRailLightLookGlyph : kRailDarkLookGlyph);
    calendars_->setLabel(t("settings.calendar"));
    settings_->setLabel(t("settings.title"));
    for (int i = 0; i < configured_.size(); ++i)
        configured_[i]->setLabel(toolbar_items::label(strings, shownItems_[i]));
    applySyncPhase();
    applyStates();
}

void WorkspaceRail::applyStates()
{
    // With no tool selected the optional is empty and equals no tool, so these buttons are all
    // unselected.
    const auto selected = [this](WorkspaceTool tool) { return inputs_.selectedTool == tool; };
    memo_->setSelected(selected(WorkspaceTool::memo));
    search_->setSelected(selected(WorkspaceTool::search));
    ai_->setSelected(selected(WorkspaceTool::ai));
    dataSync_->setSelected(selected(WorkspaceTool::dataSync));
    // Configured buttons are matched by name, since tools and toolbar items are separate enums. A
    // tool without an item of the same name selects none of them.
    const QString tool = inputs_.selectedTool ? workspace_tool::name(*inputs_.selectedTool) : QString();
    for (int i = 0; i < configured_.size(); ++i)
        configured_[i]->setSelected(!tool.isEmpty() && calendar_toolbar_item::name(shownItems_[i]) == tool);
}

// Searches by object name through the whole rail, including the scrolling column, and returns null
// when no button has that name.
RailButton *WorkspaceRail::button(const QString &key) const { return findChild<RailButton *>(key); }

QSize WorkspaceRail::sizeHint() const { return QSize(workspace_rail::kWidth, QWidget::sizeHint().height()); }

Task<> WorkspaceRail::openMoreMenu()
{
    // One menu at a time: a second press while it is open ends here.
    if (menuOpen_)
        co_return;
    menuOpen_ = true;
    const QPointer<WorkspaceRail> self(this);
    const AppStrings strings = viewStrings(this);
    // This list lives in the coroutine, so the chosen index still fits the entries shown even if
    // the inputs change while the menu is open.
    const QList<CalendarToolbarItem> items = workspace_rail::menuItems(inputs_.configuration);
    std::vector<calendar_menu::Entry> entries;
    entries.reserve(size_t(items.size()));
    for (CalendarToolbarItem item : items)
        entries.push_back({toolbar_items::label(strings, item), toolbarGlyphIcon(item),
                           QStringLiteral("macos-menu-") + calendar_toolbar_item::name(item)});
    CalendarMenuOptions options;
    // Beside the button, at its top right corner.
    options.globalPosition = QPointF(more_->mapTo(window(), QPoint(more_->width(), 0)));
    options.rowMetrics = calendar_menu::RowMetrics{workspace_rail::kMenuRowHeight, ToolbarArtwork::size, 12, 12,
                                                   ui::TextTheme::bodyLarge};
    std::optional<int> chosen;
    try {
        auto showing = calendar_menu::show(this, std::move(entries), std::move(options));
        chosen = co_await std::move(showing);
    } catch (...) {
        // Without clearing the flag here, a menu that failed once could not be opened again. The
        // error still goes on to the caller.
        if (self)
            self->menuOpen_ = false;
        throw;
    }
    // The rail may have been deleted while the menu was open; from here on its members are used
    // again.
    if (!self)
        co_return;
    menuOpen_ = false;
    // No choice or an index outside the list does nothing. The callback is read only now, so it
    // comes from the latest inputs.
    if (chosen && *chosen >= 0 && *chosen < items.size() && inputs_.select)
        inputs_.select(items[*chosen]);
}

} // namespace app

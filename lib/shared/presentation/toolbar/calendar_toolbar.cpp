/*
 * Builds and paints a bar of item buttons, an overflow button whose sheet lists the remaining
 * items, and the hold-to-talk region around them. A bar click, a sheet row and a feature name from
 * the voice region end alike in `inputs_.onSelected`; the pill moves when the owner answers with
 * new inputs through `setInputs`. That method compares the configuration with what `build` last
 * recorded in `builtItems_`, `builtMore_` and `bar_`, and makes the children again only on a
 * difference. The sheet answers with a number through its route, which `openMore` awaits before it
 * runs the choice.
 */
#include "shared/presentation/toolbar/calendar_toolbar.h"

#include "shared/app/accessibility.h"
#include "shared/app/view.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/common/popover/adaptive_sheet.h"
#include "shared/presentation/toolbar/settings_guide_pulse.h"
#include "shared/presentation/toolbar/toolbar_glyphs.h"
#include "shared/presentation/toolbar/toolbar_voice_region.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

namespace calendar_toolbar {
namespace {

// Blends channel by channel, alpha included: t = 0 gives `a`, t = 1 gives `b`. A red of 0.2 going
// to 0.6 is 0.3 at t = 0.25.
QColor mix(const QColor &a, const QColor &b, double t)
{
    auto lerp = [t](float x, float y) { return x + (y - x) * float(t); };
    return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()), lerp(a.blueF(), b.blueF()),
                            lerp(a.alphaF(), b.alphaF()));
}

// The buttons' foreground: on-surface-variant, on-surface when the scheme has none.
QColor buttonForeground(const ColorScheme &s)
{
    return ui::roleColor(s.onSurfaceVariant ? s.onSurfaceVariant : s.onSurface);
}

// The hover and press tint shared by both bar buttons. Their paint methods call it first, so that
// the pill, the artwork and the focus ring lie above it. A press wins over hovering, and a
// disabled button gets no tint.
void paintStateLayer(QPainter &p, const QAbstractButton *button, const ColorScheme &s)
{
    if (!button->isEnabled() || !(button->underMouse() || button->isDown()))
        return;
    QColor layer = buttonForeground(s);
    layer.setAlphaF(button->isDown() ? 0.10f : 0.08f);
    // Inset by 2 on each side: a button 48 high gets an area 44 high, and the radius of 22 makes
    // its ends fully round.
    const QRectF area = QRectF(button->rect()).adjusted(2, 2, -2, -2);
    p.setPen(Qt::NoPen);
    p.setBrush(layer);
    p.drawRoundedRect(area, area.height() / 2, area.height() / 2);
}

} // namespace

ItemButton::ItemButton(CalendarToolbarItem item, QWidget *parent)
    : Themed(parent), item_(item), pill_(pillMs, ui::Curve::easeOut)
{
    setObjectName(QStringLiteral("toolbar-") + calendar_toolbar_item::name(item));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The width hint is ignored, so the equal stretch factors in the bar's row give equal cells
    // however narrow the bar gets.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(48);
    // Only the calendar views tell whether they are the one shown.
    setCheckable(calendar_toolbar_item::carriesSelectedState(item));
    glyph_ = new ToolbarGlyph(item, std::nullopt, this);
    // The holder is the widget that `placeGlyph` positions. It is the glyph itself, except for the
    // settings item, where the pulse wraps the glyph and becomes its parent.
    glyphHolder_ = glyph_;
    if (item == CalendarToolbarItem::settings)
        glyphHolder_ = new SettingsGuidePulse(glyph_, this);
    // Presses on the glyph must reach the button below it.
    glyphHolder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    pill_.setOnChanged([this] { update(); });
    // A base constructor cannot call this class's override, so the first colours are set here,
    // once `glyph_` exists.
    applyTheme(ui::Theme::read(this));
}

void ItemButton::setCurrent(bool current, bool animate)
{
    // Done before the early return below: a click toggles a checkable button by itself, so the
    // checked state can differ from `current_` even when `current` has not changed.
    if (isCheckable())
        setChecked(current);
    // Repeated inputs with the same current item must not start the pill's run again.
    if (current == current_)
        return;
    current_ = current;
    if (!animate)
        pill_.setProgress(current ? 1 : 0);
    else if (current)
        pill_.forward();
    else
        pill_.reverse();
    // The glyph's colour follows `current_`, so this comes after the assignment. The glyph changes
    // colour at once while the pill still fades.
    applyTheme(ui::Theme::read(this));
}

void ItemButton::applyTheme(const ui::ThemeData &theme)
{
    const ColorScheme &s = theme.scheme();
    glyph_->setColor(current_ ? ui::roleColor(s.primary) : buttonForeground(s));
    update();
}

QRectF ItemButton::pillRect() const
{
    // Scaled down to fit a narrow cell, never up.
    const double scale = std::min({1.0, width() / double(pillSize.width()), height() / double(pillSize.height())});
    // In a cell 27 wide and 48 high the factors are 1, 0.75 and 1.5; the smallest wins and the
    // pill becomes 27 x 24.
    const QSizeF size(pillSize.width() * scale, pillSize.height() * scale);
    const QPointF c = QRectF(rect()).center();
    return QRectF(c.x() - size.width() / 2, c.y() - size.height() / 2, size.width(), size.height());
}

void ItemButton::placeGlyph()
{
    const QRectF pill = pillRect();
    // The pill keeps its proportions, so its width alone gives back the scale, and the glyph
    // shrinks by the same factor.
    const double scale = pill.width() / pillSize.width();
    const int side = std::max(1, int(std::round(ToolbarArtwork::size * scale)));
    // The glyph gets its size before the holder gets its geometry, because the pulse centres its
    // child by the child's current size when it is resized.
    glyph_->setFixedSize(side, side);
    glyphHolder_->setGeometry(QRect(int(std::round(pill.center().x() - side / 2.0)),
                                    int(std::round(pill.center().y() - side / 2.0)), side, side));
}

void ItemButton::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    // No layout manages the glyph, so each new size of the button has to place it again.
    placeGlyph();
}

void ItemButton::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintStateLayer(p, this, s);
    const double v = pill_.value();
    if (v > 0) {
        QColor fill = ui::roleColor(s.primary);
        // Fill and edge fade in together with the pill's value: halfway, at 0.5, their opacities
        // are 0.06 and 0.12.
        fill.setAlphaF(float(0.12 * v));
        QColor edge = ui::roleColor(s.primary);
        edge.setAlphaF(float(0.24 * v));
        // Half a pixel inwards, so that the edge line, 1 wide and centred on its path, stays
        // inside the pill.
        const QRectF pill = pillRect().adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(edge, 1));
        p.setBrush(fill);
        p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    }
    // The ring shows only when focus last moved by keyboard, so a mouse click leaves none.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        p.setPen(QPen(ui::roleColor(s.secondary), 2));
        p.setBrush(Qt::NoBrush);
        const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
        p.drawRoundedRect(area, area.height() / 2, area.height() / 2);
    }
}

MoreButton::MoreButton(QWidget *parent) : Themed(parent)
{
    setObjectName(QStringLiteral("toolbar-more"));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(48);
}

void MoreButton::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintStateLayer(p, this, s);
    // The artwork is drawn straight into the button, so its side is worked out at each paint and
    // needs no resize handling. It shrinks with the cell but does not grow beyond the artwork's
    // own size.
    const double side = std::min({double(ToolbarArtwork::size), double(width()), double(height())});
    const QPointF c = QRectF(rect()).center();
    toolbar_artwork::paint(p, QStringLiteral("more"), QRectF(c.x() - side / 2, c.y() - side / 2, side, side),
                           buttonForeground(s));
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        p.setPen(QPen(ui::roleColor(s.secondary), 2));
        p.setBrush(Qt::NoBrush);
        const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
        p.drawRoundedRect(area, area.height() / 2, area.height() / 2);
    }
}

namespace {

// One item of the overflow sheet: glyph, label and, for the current item, a check.
class MoreRow : public ui::Themed<QAbstractButton> {
public:
    MoreRow(CalendarToolbarItem item, const QString &label, bool current, QWidget *parent)
        : Themed(parent), current_(current)
    {
        setObjectName(QStringLiteral("more-") + calendar_toolbar_item::name(item));
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setText(label);
        setAccessibleName(label);
        // Announced as the selected one of the list.
        setCheckable(current);
        setChecked(current);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 4, 24, 4);
        row->setSpacing(16);
        glyph_ = new ToolbarGlyph(item, std::nullopt, this);
        row->addWidget(glyph_, 0, Qt::AlignVCenter);
        label_ = new PlainLabel(label, this);
        label_->setTextStyle(ui::TextTheme::bodyLarge);
        // The label covers most of the row, so its presses have to pass through to the button.
        label_->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label_, 1);
        // For the other rows `check_` stays null, which `applyTheme` tests before it sets the
        // colour.
        if (current) {
            check_ = new GlyphView(Glyph::check, 24, this);
            ui::setDecorative(check_);
            row->addWidget(check_, 0, Qt::AlignVCenter);
        }
        applyTheme(ui::Theme::read(this));
    }
    QSize sizeHint() const override { return layout()->sizeHint().expandedTo(QSize(0, 56)); }
    // A click would otherwise toggle the checked state, and tapping the current row would uncheck
    // it before the sheet closes.
    void nextCheckState() override {}

protected:
    void applyTheme(const ui::ThemeData &theme) override
    {
        const ColorScheme &s = theme.scheme();
        const QColor primary = ui::roleColor(s.primary);
        glyph_->setColor(current_ ? primary : ui::roleColor(s.onSurfaceVariant));
        ui::setTextColor(label_, current_ ? primary : ui::roleColor(s.onSurface));
        if (check_)
            check_->setColor(primary);
    }
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &s = ui::Theme::read(this).scheme();
        QPainter p(this);
        if (current_)
            p.fillRect(rect(), ui::roleColor(s.primary, 0.08));
        // Laid over the current row's tint, not in its place, so hovering stays visible on that
        // row too.
        if (underMouse() || isDown())
            p.fillRect(rect(), ui::roleColor(s.onSurface, isDown() ? 0.10 : 0.08));
    }

private:
    bool current_;
    ToolbarGlyph *glyph_ = nullptr;
    PlainLabel *label_ = nullptr;
    GlyphView *check_ = nullptr;
};

} // namespace

// `items_`, `labels` and `rows_` run in parallel: one index names the same item in all three, and
// that index is the sheet's answer. The caller must therefore keep the list it passed in to turn
// the answer back into an item.
MoreSheet::MoreSheet(QList<CalendarToolbarItem> items, CalendarToolbarItem currentItem, QString title,
                     QStringList labels, QWidget *parent)
    : Themed(parent), items_(std::move(items))
{
    setObjectName(QStringLiteral("toolbar-more-sheet"));
    setAccessibleName(title);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(24, 0, 12, 8);
    header->setSpacing(8);
    title_ = new PlainLabel(title, this);
    title_->setTextStyle(ui::TextTheme::titleMedium);
    header->addWidget(title_, 1);
    settings_ = new IconButton(Glyph::settings, title, this);
    settings_->setObjectName(QStringLiteral("toolbar-more-settings"));
    // The settings answer is -1, which no row can give, as their indices start at 0.
    connect(settings_, &QAbstractButton::clicked, this, [this] { ui::popRouteOf(this, int(settingsAnswer)); });
    header->addWidget(settings_);
    column->addLayout(header);

    list_ = addSheetRowList(column, this);
    // The cast relies on `addSheetRowList` returning a widget with a vertical box layout.
    auto *rows = static_cast<QVBoxLayout *>(list_->layout());
    for (int i = 0; i < items_.size(); ++i) {
        // `value(i)` yields an empty label when there are fewer labels than items, where `at(i)`
        // would be out of range.
        auto *row = new MoreRow(items_.at(i), labels.value(i), items_.at(i) == currentItem, list_);
        connect(row, &QAbstractButton::clicked, this, [this, i] { ui::popRouteOf(this, i); });
        rows->addWidget(row);
        rows_.append(row);
    }
    // Takes up spare height, so that a short list stays at the top.
    rows->addStretch(1);
    applyTheme(ui::Theme::read(this));
}

QAbstractButton *MoreSheet::row(CalendarToolbarItem item) const
{
    // The first match counts. An item that the sheet does not list gives null.
    const qsizetype i = items_.indexOf(item);
    return i >= 0 ? rows_.at(i) : nullptr;
}

QSize MoreSheet::sizeHint() const
{
    return sheetRowListSizeHint(this, list_);
}

void MoreSheet::applyTheme(const ui::ThemeData &theme)
{
    // The rows are themed widgets and colour themselves; the title is a plain label and needs it
    // done here.
    ui::setTextColor(title_, ui::roleColor(theme.scheme().onSurface));
}

} // namespace calendar_toolbar

using calendar_toolbar::ItemButton;
using calendar_toolbar::MoreButton;
using calendar_toolbar::MoreSheet;

namespace {

QColor barBackground(const ColorScheme &s) { return ui::roleColor(s.surfaceContainer ? s.surfaceContainer : s.surface); }

} // namespace

CalendarToolbar::CalendarToolbar(Inputs inputs, QWidget *parent)
    : Themed(parent), inputs_(std::move(inputs)), background_(backgroundMs, ui::Curve::easeOut)
{
    setObjectName(QStringLiteral("calendar-toolbar"));
    // Both ends of the fade start at the present colour and the progress at 1, so the bar first
    // appears without a fade. The layout below must exist before `build` adds the region to it.
    backgroundFrom_ = backgroundTo_ = barBackground(ui::Theme::read(this).scheme());
    background_.setProgress(1);
    background_.setOnChanged([this] { update(); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    build();
}

void CalendarToolbar::setInputs(Inputs inputs)
{
    inputs_ = std::move(inputs);
    const bool empty = inputs_.configuration.items().isEmpty();
    // `bar_` is null exactly when the last build had no items, so the last test catches the bar
    // becoming empty or filled. A change within the overflow items alone needs no rebuild, since
    // `openMore` reads them when it opens.
    if (inputs_.configuration.visibleItems() != builtItems_ || !inputs_.configuration.moreItems().isEmpty() != builtMore_ ||
        empty != !bar_) {
        build();
        return;
    }
    markCurrent();
    configureRegion();
}

void CalendarToolbar::configureRegion()
{
    if (!region_)
        return;
    // The callbacks may outlive the toolbar, so they hold a guarded pointer: once it is gone they
    // do nothing, and the shown date is a default `CivilDate`. They look up `inputs_` when called
    // and so use the owner's latest functions.
    const QPointer<CalendarToolbar> self(this);
    ToolbarVoiceRegion::Config config;
    config.shownDate = [self]() -> CivilDate {
        return self && self->inputs_.shownDate ? self->inputs_.shownDate() : CivilDate{};
    };
    config.onOpenFeature = [self](const QString &name) {
        if (self)
            self->openFeature(name);
    };
    config.onNavigateToDate = [self](CivilDate date) {
        if (self && self->inputs_.onNavigateToDate)
            self->inputs_.onNavigateToDate(date);
    };
    region_->setConfig(std::move(config));
}

void CalendarToolbar::build()
{
    // The region owns the bar; an attempt in progress goes with them.
    delete region_;
    // The deleted region took the bar and its buttons along, so these pointers and lists would
    // dangle if they were kept.
    region_ = nullptr;
    bar_ = nullptr;
    buttons_.clear();
    more_ = nullptr;
    builtItems_.clear();
    builtMore_ = false;
    if (inputs_.configuration.items().isEmpty()) {
        // Nothing at all: no buttons, and no hold-to-talk region either.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFixedSize(0, 0);
        updateGeometry();
        return;
    }
    // Undoes the fixed size of 0 x 0 from an earlier empty build; without this the width would
    // stay locked at 0.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const AppStrings strings = viewStrings(this);
    bar_ = new QWidget(this);
    bar_->setObjectName(QStringLiteral("calendar-toolbar-bar"));
    auto *row = new QHBoxLayout(bar_);
    // Centres the cells vertically: (64 - 48) / 2 leaves 8 above and below.
    row->setContentsMargins(0, (barHeight - cellHeight) / 2, 0, (barHeight - cellHeight) / 2);
    row->setSpacing(0);
    builtItems_ = inputs_.configuration.visibleItems();
    for (CalendarToolbarItem item : std::as_const(builtItems_)) {
        auto *button = new ItemButton(item, bar_);
        const QString label = toolbar_items::label(strings, item);
        button->setToolTip(label);
        button->setAccessibleName(label);
        // `inputs_` is read at the click, so callbacks replaced by `setInputs` take effect without
        // new buttons.
        connect(button, &QAbstractButton::clicked, this, [this, item] {
            if (inputs_.onSelected)
                inputs_.onSelected(item);
        });
        row->addWidget(button, 1);
        buttons_.append(button);
    }
    if (!inputs_.configuration.moreItems().isEmpty()) {
        builtMore_ = true;
        more_ = new MoreButton(bar_);
        const QString label = strings.t(QStringLiteral("ui.event.image.gallery.more"));
        more_->setToolTip(label);
        more_->setAccessibleName(label);
        connect(more_, &QAbstractButton::clicked, this, [this] {
            Task<> opening = openMore();
            (void)opening;
        });
        row->addWidget(more_, 1);
    }
    // The whole bar is a hold-to-talk region; the region makes its own orchestrator and overlay.
    region_ = new ToolbarVoiceRegion(bar_, {}, this);
    configureRegion();
    static_cast<QVBoxLayout *>(layout())->addWidget(region_);
    // The first look: the current item's pill stands filled, without a run.
    for (ItemButton *button : std::as_const(buttons_))
        button->setCurrent(button->item() == inputs_.currentItem, false);
    // A rebuild can happen while the toolbar is on screen, and a child added to a visible parent
    // is not shown by its own creation.
    region_->show();
}

void CalendarToolbar::markCurrent()
{
    // The old item's pill fades out as the new one fills. If the current item sits in the
    // overflow, no pill is filled.
    for (ItemButton *button : std::as_const(buttons_))
        button->setCurrent(button->item() == inputs_.currentItem);
}

QList<CalendarToolbarItem> CalendarToolbar::barItems() const { return builtItems_; }

QAbstractButton *CalendarToolbar::button(CalendarToolbarItem item) const
{
    // Searches the bar's own buttons, so an item in the overflow gives null.
    for (ItemButton *b : buttons_) {
        if (b->item() == item)
            return b;
    }
    return nullptr;
}

void CalendarToolbar::openFeature(const QString &name)
{
    // Matches against `japanItems()`, not the configuration, so a feature can be opened by name
    // even when the bar does not show it.
    for (CalendarToolbarItem item : calendar_toolbar_item::japanItems()) {
        if (calendar_toolbar_item::name(item) == name) {
            if (inputs_.onSelected)
                inputs_.onSelected(item);
            return;
        }
    }
}

Task<> CalendarToolbar::openMore()
{
    // A copy, because `setInputs` may replace the configuration while the sheet is open and the
    // answer is an index into this very list.
    const QList<CalendarToolbarItem> items = inputs_.configuration.moreItems();
    if (items.isEmpty())
        co_return;
    const AppStrings strings = viewStrings(this);
    const QString title = strings.t(QStringLiteral("settings.toolbar.style"));
    QStringList labels;
    for (CalendarToolbarItem item : items)
        labels.append(toolbar_items::label(strings, item));
    const CalendarToolbarItem current = inputs_.currentItem;
    AdaptiveFormSheetOptions options;
    options.showDragHandle = true;
    options.isScrollControlled = true;
    ui::Route::Builder builder = [items, current, title, labels](QWidget *parent) -> QWidget * {
        return new MoreSheet(items, current, title, labels, parent);
    };
    // Taken before the wait: the toolbar may be destroyed while the sheet is open, and its members
    // may be touched afterwards only if the guard still holds. A sheet closed without an answer
    // runs nothing.
    ui::ViewGuard guard(this);
    Task<std::optional<int>> sheet = showAdaptiveFormSheet<int>(std::move(builder), this, options);
    const std::optional<int> chosen = co_await std::move(sheet);
    // The sheet has closed by now; what was chosen runs after it.
    if (!guard || !chosen)
        co_return;
    if (*chosen == MoreSheet::settingsAnswer) {
        if (inputs_.onOpenToolbarSettings)
            inputs_.onOpenToolbarSettings();
        co_return;
    }
    // With three items, the answers 0 to 2 pick one. The item comes from the list the sheet
    // showed, the callback from the inputs as they are now.
    if (*chosen >= 0 && *chosen < items.size() && inputs_.onSelected)
        inputs_.onSelected(items.at(*chosen));
}

QColor CalendarToolbar::backgroundColor() const { return calendar_toolbar::mix(backgroundFrom_, backgroundTo_, background_.value()); }

QSize CalendarToolbar::sizeHint() const
{
    if (!bar_)
        return QSize(0, 0);
    return QSize(QWidget::sizeHint().width(), barHeight);
}

void CalendarToolbar::applyTheme(const ui::ThemeData &theme)
{
    const QColor next = barBackground(theme.scheme());
    // A theme change that keeps the bar's colour must not restart a fade.
    if (next == backgroundTo_)
        return;
    // Reads the colour on screen before the target and the progress change. A fade interrupted
    // halfway thus goes on from its mixed colour without a jump.
    backgroundFrom_ = backgroundColor();
    backgroundTo_ = next;
    background_.setProgress(0);
    background_.forward();
}

void CalendarToolbar::paintEvent(QPaintEvent *)
{
    if (!bar_)
        return;
    QPainter p(this);
    p.fillRect(rect(), backgroundColor());
}

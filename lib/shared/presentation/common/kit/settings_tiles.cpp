/*
 * Builds the rows, headings and empty page of a settings-like list and recolours them through
 * applyTheme. Each themed constructor creates its children first and calls applyTheme last,
 * because that function dereferences them. SettingsValueTile starts as a plain row and rebuilds
 * itself around a MacOSFormRow the first time applyTheme finds it in a macOS panel; there is no
 * way back from that. Mouse, keys and the form row's tap all end in activate, which has the final
 * say on whether the callback runs.
 */
#include "shared/presentation/common/kit/settings_tiles.h"

#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/macos_form_controls.h"
#include "shared/presentation/common/popover/desktop_panel_scope.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The disc an empty state's icon sits on.
class IconDisc : public QWidget {
public:
    explicit IconDisc(QWidget *parent) : QWidget(parent) { setFixedSize(72, 72); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The colour is read at paint time, so after a theme change a repaint is enough.
        p.setBrush(ui::roleColor(ui::Theme::read(this).scheme().secondaryContainer));
        p.drawEllipse(QRectF(rect()));
    }
};

} // namespace

// A null context gives false before the theme is read. The answer depends on the present parents,
// so it can change once a widget is placed in a panel.
bool macForm_(QWidget *context)
{
    return context && ui::Theme::read(context).theme.platform == TargetPlatform::macOS
           && DesktopPanelScope::maybeRead(context) != nullptr;
}

// config_ takes its copy before onTap is moved out of config, as members are initialised in
// declaration order. From then on config.onTap must not be relied on, which is why the body tests
// onTap_.
SettingsValueTile::SettingsValueTile(Config config, QWidget *parent)
    : Themed(parent), config_(config), valueView_(config.valueView), onTap_(std::move(config.onTap)),
      enabled_(config.enabled)
{
    // Qt repaints the tile on enter and leave with this set; paintEvent needs that for its
    // underMouse() tint.
    setAttribute(Qt::WA_Hover);
    setMinimumHeight(56);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 24, 8);
    row->setSpacing(0);
    if (config.leading) {
        config.leading->setParent(this);
        row->addWidget(config.leading, 0, Qt::AlignVCenter);
        row->addSpacing(16);
    }
    title_ = new PlainLabel(config.title, this);
    title_->setTextStyle(ui::TextTheme::bodyLarge);
    title_->setWordWrap(true);
    title_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(title_, 1);
    row->addSpacing(16);
    if (valueView_) {
        valueView_->setParent(this);
        // Only a QLabel has a text alignment to set; other views are just placed at the right by
        // the layout.
        if (auto *label = qobject_cast<QLabel *>(valueView_.data()))
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        valueView_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        row->addWidget(valueView_, 1, Qt::AlignRight | Qt::AlignVCenter);
    } else {
        value_ = new PlainLabel(config.value, this);
        value_->setTextStyle(ui::TextTheme::bodyMedium);
        value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value_->setWordWrap(true);
        value_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        row->addWidget(value_, 1);
    }
    // Without a callback the tile gets no chevron, no hand cursor and no place in the focus order.
    if (onTap_) {
        row->addSpacing(8);
        chevron_ = new GlyphView(Glyph::chevronRight, 20, this);
        row->addWidget(chevron_, 0, Qt::AlignVCenter);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    // May already switch to the macOS form, when the parent passed in lies inside a panel.
    applyTheme(ui::Theme::read(this));
}

// The title lives in three places: config_ for a later toMacForm_, title_ for the plain row, and
// the form row's own label once there is one.
void SettingsValueTile::setTitle(const QString &title)
{
    config_.title = title;
    title_->setText(title);
    if (macRow_)
        macRow_->titleLabel()->setText(title);
}

// Does nothing when a value view stands in for the text. It works in both forms, since toMacForm_
// moves the same label instead of making a new one.
void SettingsValueTile::setValue(const QString &value)
{
    if (value_)
        value_->setText(value);
}

void SettingsValueTile::setTileEnabled(bool enabled)
{
    // Stored before applyTheme runs, because the colours, and a form row created there, are taken
    // from enabled_.
    enabled_ = enabled;
    if (macRow_)
        macRow_->setRowEnabled(enabled);
    applyTheme(ui::Theme::read(this));
    update();
}

QColor SettingsValueTile::valueColor() const
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    return enabled_ ? ui::roleColor(s.onSurfaceVariant) : ui::roleColor(s.onSurface, 0.38);
}

// Rebuilds the tile around a form row, keeping the existing value and leading widgets. The value
// goes into a new trailing group, the old layout is removed, and the form row becomes the only
// item of a new one. It must run once at most, which applyTheme ensures by testing macRow_.
void SettingsValueTile::toMacForm_()
{
    // The value (or its view) and an optional 10-point chevron make the trailing group.
    auto *trailing = new QWidget;
    trailing->setObjectName(QStringLiteral("settings-tile-trailing"));
    auto *group = new QHBoxLayout(trailing);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(0);
    QWidget *value = valueView_ ? valueView_.data() : static_cast<QWidget *>(value_);
    if (value) {
        value->setParent(trailing);
        if (auto *label = qobject_cast<QLabel *>(value)) {
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            label->setWordWrap(false);
        }
        value->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        value->setMinimumWidth(0);
        group->addWidget(value, 1, Qt::AlignRight | Qt::AlignVCenter);
    }
    // The 20-point chevron gives way to a 10-point one inside the group. The pointer is cleared so
    // that applyTheme and chevron() see none if no new one is made.
    delete chevron_;
    chevron_ = nullptr;
    if (onTap_) {
        group->addSpacing(8);
        chevron_ = new GlyphView(Glyph::chevronRight, 10, trailing);
        group->addWidget(chevron_, 0, Qt::AlignVCenter);
    }
    QWidget *leading = config_.leading;
    // A widget holds one layout at a time, so the old one must go before the column below can be
    // installed. Deleting a layout leaves its widgets alive.
    delete layout();
    // Hidden rather than deleted: setTitle, applyTheme and titleLabel() still use it.
    title_->hide();
    // The form row's callback holds a guarded pointer, so a call that comes after the tile is gone
    // does nothing.
    QPointer<SettingsValueTile> self(this);
    MacOSFormRow::Config row;
    row.title = config_.title;
    row.leading = leading;
    row.trailing = trailing;
    if (onTap_)
        row.onTap = [self] {
            if (self)
                self->activate();
        };
    row.enabled = enabled_;
    row.stackOnNarrow = false;
    macRow_ = new MacOSFormRow(std::move(row), this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(macRow_);
    setMinimumHeight(MacOSFormRow::minimumHeight);
    unsetCursor();
}

// The switch to the macOS form comes before any colouring, so that the chevron it creates is
// coloured in the same pass. Disabled text and chevron take the on-surface colour at 0.38 opacity.
void SettingsValueTile::applyTheme(const ui::ThemeData &theme)
{
    if (!macRow_ && macForm_(this))
        toMacForm_();
    const ColorScheme &s = theme.scheme();
    ui::setTextColor(title_, enabled_ ? ui::roleColor(s.onSurface) : ui::roleColor(s.onSurface, 0.38));
    const QColor value = valueColor();
    if (value_)
        ui::setTextColor(value_, value);
    if (valueView_) {
        valueView_->setFont(theme.font(ui::TextTheme::bodyMedium));
        ui::setTextColor(valueView_, value);
    }
    if (chevron_)
        chevron_->setColor(enabled_ ? ui::roleColor(s.onSurfaceVariant) : ui::roleColor(s.onSurface, 0.38));
}

void SettingsValueTile::paintEvent(QPaintEvent *)
{
    // The macOS form has no highlight.
    if (macRow_ || !onTap_ || !enabled_ || !(underMouse() || pressed_))
        return;
    QPainter p(this);
    // A press tints more strongly than hovering, 0.10 against 0.08. Child widgets paint after
    // their parent, so the tint stays behind the labels.
    p.fillRect(rect(), ui::roleColor(ui::Theme::read(this).scheme().onSurface, pressed_ ? 0.10 : 0.08));
}

// Accepting the press keeps it from the parent. Other buttons, and presses on a tile that cannot
// be tapped, go to the base class.
void SettingsValueTile::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && onTap_ && enabled_) {
        pressed_ = true;
        update();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void SettingsValueTile::mouseReleaseEvent(QMouseEvent *event)
{
    // The flag is cleared before anything else, so no member has to be written after activate(),
    // whose callback may delete the tile.
    const bool wasPressed = std::exchange(pressed_, false);
    update();
    // Letting go outside the tile cancels the tap.
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        activate();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// Space, Return and Enter act as a tap; other keys, and these on a disabled tile, are left to the
// base class so that a parent may handle them.
void SettingsValueTile::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (onTap_ && enabled_) {
            event->accept();
            activate();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void SettingsValueTile::activate()
{
    // Checked again here because the form row calls straight in, and because the tile may have
    // been disabled between press and release.
    if (onTap_ && enabled_) {
        // Copy: the callback may replace or drop this row.
        const auto tap = onTap_;
        tap();
    }
}

SectionLabel::SectionLabel(const QString &text, QWidget *parent) : Themed(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 24, 20, 8);
    label_ = new PlainLabel(text, this);
    label_->setTextStyle(ui::TextTheme::labelLarge);
    label_->setWordWrap(true);
    column->addWidget(label_);
    applyTheme(ui::Theme::read(this));
}

// Both branches set margins, text style and colour in full, so the heading can change form in
// either direction when its theme or place changes.
void SectionLabel::applyTheme(const ui::ThemeData &theme)
{
    const ColorScheme &s = theme.scheme();
    if (macForm_(this)) {
        layout()->setContentsMargins(20, 20, 20, 8);
        label_->setTextStyle(std::nullopt);
        QFont font = theme.font(ui::TextTheme::labelLarge);
        font.setWeight(QFont::DemiBold);
        label_->setFont(font);
        // Falls back to on-surface when the scheme's on-surface-variant tests false.
        ui::setTextColor(label_, ui::roleColor(s.onSurfaceVariant ? s.onSurfaceVariant : s.onSurface));
        return;
    }
    layout()->setContentsMargins(20, 24, 20, 8);
    label_->setTextStyle(ui::TextTheme::labelLarge);
    ui::setTextColor(label_, ui::roleColor(s.primary));
}

// The stretches above and below centre the content while it is shorter than the view. As the page
// is resizable it fills the viewport, and it scrolls once the content needs more height.
EmptyState::EmptyState(Glyph icon, const QString &title, const QString &message, QWidget *action, QWidget *parent)
    : Themed(parent), action_(action)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll_);

    auto *page = new QWidget;
    page->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    column->addStretch(1);

    badge_ = new IconDisc(page);
    icon_ = new GlyphView(icon, 32, badge_);
    // Centres the icon in the disc: 20 + 32 + 20 = 72.
    icon_->move(20, 20);
    column->addWidget(badge_, 0, Qt::AlignHCenter);
    column->addSpacing(16);

    title_ = new PlainLabel(title, page);
    title_->setTextStyle(ui::TextTheme::titleMedium);
    title_->setAlignment(Qt::AlignHCenter);
    title_->setWordWrap(true);
    column->addWidget(title_);
    if (!message.isEmpty()) {
        column->addSpacing(8);
        message_ = new PlainLabel(message, page);
        message_->setTextStyle(ui::TextTheme::bodyMedium);
        message_->setAlignment(Qt::AlignHCenter);
        message_->setWordWrap(true);
        column->addWidget(message_);
    }
    if (action_) {
        column->addSpacing(20);
        action_->setParent(page);
        column->addWidget(action_, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    // The scroll area takes ownership of the page here. The page's layout is filled first, as Qt
    // asks for when a widget is handed over.
    scroll_->setWidget(page);
    // Cleared a second time because QScrollArea::setWidget switches the background fill on.
    page->setAutoFillBackground(false);
    applyTheme(ui::Theme::read(this));
}

void EmptyState::applyTheme(const ui::ThemeData &theme)
{
    const ColorScheme &s = theme.scheme();
    icon_->setColor(ui::roleColor(s.onSecondaryContainer));
    ui::setTextColor(title_, ui::roleColor(s.onSurface));
    if (message_)
        ui::setTextColor(message_, ui::roleColor(s.onSurfaceVariant));
    // The disc keeps no colour of its own and reads the theme when painted, so it only needs a
    // repaint.
    badge_->update();
}

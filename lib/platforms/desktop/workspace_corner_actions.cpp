/*
 * Draws round floating buttons with their shadows, and a toolbar button that pins the window to
 * the desktop. A row places its visible buttons and keeps a sibling widget, larger than itself by
 * a margin, that paints the shadows; whenever the row moves, resizes, shows or hides, that sibling
 * has to follow. A button changes elevation under the pointer and asks the row to repaint the
 * shadows. The pin button mirrors a window chrome through a subscription and asks it for the
 * opposite state in a coroutine that may outlive the button.
 */
#include "platforms/desktop/workspace_corner_actions.h"

#include "platforms/desktop/desktop_window_chrome.h"
#include "shared/app/view.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/common/popover/popover_surface.h"

#include <QPainter>
#include <QPainterPath>

namespace app {

namespace {

constexpr double kCornerRaisedElevation = 6;
constexpr double kCornerRaisedHoverElevation = 9;
constexpr double kCornerTonalElevation = 1;
constexpr double kCornerTonalHoverElevation = 3;
constexpr double kPinDisabledOpacity = 0.25;
constexpr double kCornerHoverLayer = 0.08;
constexpr double kCornerPressLayer = 0.10;

// The two shades under a surface at an elevation: a near, sharp one and a
// far, soft one, both deeper and wider as it rises.
QList<SurfaceShadow> cornerElevationShadows(double elevation)
{
    // At elevation 6 the first shade gets an offset of 3 and a spread of 8.4, the second 1.4 and
    // 3.5. At 9 the first reaches 4.5 + 12.6 = 17.1, which still fits into the row's kShadowRoom
    // of 20; a higher elevation needs more room there.
    return {{ui::shade(0.16), QPointF(0, elevation * 0.5), elevation * 1.4},
            {ui::shade(0.12), QPointF(0, elevation * 0.15 + 0.5), elevation * 0.5 + 0.5}};
}

} // namespace

// ---- CornerActionButton

CornerActionButton::IconPainter CornerActionButton::glyphIcon(Glyph glyph)
{
    return
        [glyph](QPainter &painter, const QRectF &box, const QColor &color) { paintGlyph(painter, glyph, box, color); };
}

CornerActionButton::CornerActionButton(IconPainter icon, int iconSize, const QString &key, bool tonal, QWidget *parent)
    : Themed(parent), icon_(std::move(icon)), iconSize_(iconSize), tonal_(tonal)
{
    setObjectName(key);
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

void CornerActionButton::setLabel(const QString &label)
{
    setToolTip(label);
    setAccessibleName(label);
}

// Worked out from the pointer's place at each call, not stored, so the shadow widget must repaint
// after the pointer enters or leaves.
double CornerActionButton::elevation() const
{
    const bool hovered = underMouse();
    if (tonal_)
        return hovered ? kCornerTonalHoverElevation : kCornerTonalElevation;
    return hovered ? kCornerRaisedHoverElevation : kCornerRaisedElevation;
}

void CornerActionButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    // The row's shadows go deeper.
    if (auto *row = qobject_cast<CornerButtonRow *>(parentWidget()))
        row->updateShadows();
}

void CornerActionButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    if (auto *row = qobject_cast<CornerButtonRow *>(parentWidget()))
        row->updateShadows();
}

void CornerActionButton::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF disc = QRectF(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(ui::roleColor(tonal_ ? s.secondaryContainer : s.primary));
    p.drawEllipse(disc);
    const QColor ink = ui::roleColor(tonal_ ? s.onSecondaryContainer : s.onPrimary);
    // A press wins over hovering, so the two layers do not add up.
    const double layer = isDown() ? kCornerPressLayer : underMouse() ? kCornerHoverLayer : 0;
    if (layer > 0) {
        QColor tint = ink;
        tint.setAlphaF(float(layer));
        p.setBrush(tint);
        p.drawEllipse(disc);
    }
    // The ring shows only once the window's focus was moved by keyboard, so a mouse click leaves
    // no ring.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        p.setPen(QPen(ui::roleColor(s.secondary), 2));
        p.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on its path, so an inset of 1 keeps the ring inside the
        // widget.
        p.drawEllipse(disc.adjusted(1, 1, -1, -1));
    }
    // An icon of 24 in the disc of 60 gets a box starting at 30 - 12 = 18. The painter keeps the
    // pen and brush left by the steps above, so an icon sets its own.
    const QRectF box(disc.center().x() - iconSize_ / 2.0, disc.center().y() - iconSize_ / 2.0, iconSize_, iconSize_);
    if (icon_)
        icon_(p, box, ink);
}

// ---- CornerButtonRow

namespace {

// The shadows of the row's buttons, painted where the buttons lie.
class CornerShadows final : public QWidget {
public:
    CornerShadows(CornerButtonRow *row, QWidget *parent) : QWidget(parent), row_(row)
    {
        setObjectName(QStringLiteral("macos-floating-buttons-shadows"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!row_)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Button positions count from the row's corner, but this widget starts kShadowRoom further
        // up and left, so a button at x 76 is painted here at 96.
        const QPoint offset(CornerButtonRow::kShadowRoom, CornerButtonRow::kShadowRoom);
        for (const QPointer<CornerActionButton> &button : row_->buttons()) {
            if (!button || button->isHidden())
                continue;
            QPainterPath disc;
            disc.addEllipse(QRectF(button->geometry().translated(offset)));
            paintSurfaceShadows(p, disc, cornerElevationShadows(button->elevation()));
        }
    }

private:
    QPointer<CornerButtonRow> row_;
};

} // namespace

CornerButtonRow::CornerButtonRow(QWidget *parent) : QWidget(parent), shadows_(new CornerShadows(this, parent))
{
    setObjectName(QStringLiteral("macos-floating-buttons"));
}

// The shadows belong to the parent, which deletes its children together.
CornerButtonRow::~CornerButtonRow() = default;

// Positions are worked out only here, so call it again after a button is shown or hidden. Three
// visible buttons lie at 0, 76 and 152.
void CornerButtonRow::setButtons(QList<CornerActionButton *> buttons)
{
    buttons_.clear();
    int x = 0;
    for (CornerActionButton *button : buttons) {
        buttons_.append(button);
        if (button->parentWidget() != this)
            button->setParent(this);
        if (button->isHidden())
            continue;
        button->move(x, 0);
        x += CornerActionButton::kSize + kGap;
    }
    // The last gap is taken off again: three buttons leave x at 228 and a width of 212. With none
    // visible the size is 0 x 0, which hides the shadows in placeShadows.
    resize(std::max(0, x - kGap), x > 0 ? CornerActionButton::kSize : 0);
    updateShadows();
}

void CornerButtonRow::raiseWithShadows()
{
    // The shadows go first and the row after them; the other way round they would cover the
    // buttons.
    if (shadows_)
        shadows_->raise();
    raise();
}

void CornerButtonRow::updateShadows()
{
    if (shadows_)
        shadows_->update();
}

void CornerButtonRow::placeShadows()
{
    if (!shadows_)
        return;
    shadows_->setGeometry(geometry().adjusted(-kShadowRoom, -kShadowRoom, kShadowRoom, kShadowRoom));
    // Asked relative to the parent, so hiding only the parent does not mark the shadows as hidden
    // and they return together with the row. An empty row shows none.
    shadows_->setVisible(isVisibleTo(parentWidget()) && !size().isEmpty());
}

void CornerButtonRow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    placeShadows();
}

void CornerButtonRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeShadows();
}

void CornerButtonRow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeShadows();
}

void CornerButtonRow::hideEvent(QHideEvent *event)
{
    // The shadows are a sibling, not a child, so Qt does not hide them along with the row.
    QWidget::hideEvent(event);
    placeShadows();
}

// ---- DesktopPinButton

DesktopPinButton::DesktopPinButton(DesktopWindowChrome *chrome, bool macOS, QWidget *parent)
    : Themed(parent), chrome_(nullptr)
{
    setObjectName(macOS ? QStringLiteral("macos-pin-to-desktop") : QStringLiteral("windows-pin-to-desktop"));
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, [this] { runDetached(toggle()); });
    setChrome(chrome);
    // With no chrome setChrome returns early, as chrome_ is already null, so the label and the
    // disabled state are set here.
    refresh();
}

// The chrome is borrowed through a plain pointer: it must outlive its use here or be replaced
// first. The old subscription is dropped before the new one starts.
void DesktopPinButton::setChrome(DesktopWindowChrome *chrome)
{
    if (chrome == chrome_)
        return;
    chrome_ = chrome;
    chromeListener_.reset();
    if (chrome_)
        chromeListener_ = chrome_->listen([this] { refresh(); });
    refresh();
}

// A missing chrome and an unknown state both count as not pinned; refresh tells them apart by
// disabling the button.
bool DesktopPinButton::pinned() const { return chrome_ && chrome_->desktopPinned().value_or(false); }

void DesktopPinButton::refresh()
{
    setEnabled(chrome_ && chrome_->desktopPinned().has_value() && !chrome_->desktopPinPending());
    const QString label = viewStrings(this).t(pinned() ? QStringLiteral("macos.workspace.unpin_from_desktop")
                                                       : QStringLiteral("macos.workspace.pin_to_desktop"));
    setToolTip(label);
    setAccessibleName(label);
    update();
}

Task<> DesktopPinButton::toggle()
{
    if (!chrome_ || !isEnabled())
        co_return;
    // The button may be deleted while the request runs, so after the wait its members are reached
    // only through this pointer.
    const QPointer<DesktopPinButton> self(this);
    bool done = false;
    // A channel that fails is a refusal too.
    try {
        auto asking = chrome_->setDesktopPinned(!pinned());
        done = co_await std::move(asking);
    } catch (const std::exception &) {
        done = false;
    }
    if (!done && self && ui::isMounted(self))
        showAppMessage(self, viewStrings(self).t(QStringLiteral("macos.workspace.desktop_pin_failed")));
    // Read the state again whatever the answer was, so the button does not depend on the chrome's
    // notice alone.
    if (self)
        self->refresh();
}

void DesktopPinButton::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    if (isEnabled()) {
        const double layer = isDown() ? kCornerPressLayer : underMouse() ? kCornerHoverLayer : 0;
        if (layer > 0)
            p.fillPath(shape, ui::roleColor(s.onSurface, layer));
    }
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        p.setPen(QPen(ui::roleColor(s.secondary), 2));
        p.drawPath(shape);
    }
    const bool on = pinned();
    // Disabled is tested first, so a pinned button whose request is pending fades too but keeps
    // the filled glyph.
    const QColor color = !isEnabled() ? ui::roleColor(s.onSurface, kPinDisabledOpacity)
        : on                          ? ui::roleColor(s.primary)
                                      : ui::roleColor(s.onSurfaceVariant);
    const QRectF box((width() - kGlyphSize) / 2.0, (height() - kGlyphSize) / 2.0, kGlyphSize, kGlyphSize);
    paintGlyph(p, on ? Glyph::pushPinFilled : Glyph::pushPin, box, color);
}

} // namespace app

/*
 * Draws the minimise, maximise and close buttons of the Windows title bar and ties them to the
 * window chrome. A click starts the matching request on the chrome without waiting for it; the
 * chrome's notices bring its state back through refresh(), which sets tooltips, the restore glyph
 * and the active look. Painting gathers the button's state and asks one free function for the
 * colours, so the look can be worked out without a widget.
 */
#include "platforms/windows/windows_caption_buttons.h"

#include "platforms/windows/windows_window_chrome.h"
#include "shared/app/theme.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/services/text/app_strings.h"

#include <QHBoxLayout>
#include <QPainter>

namespace app {

namespace {

quint32 captionRoleOr(quint32 role, quint32 fallback) { return role ? role : fallback; }

QString captionButtonName(CaptionButtonKind kind)
{
    switch (kind) {
    case CaptionButtonKind::minimize: return QStringLiteral("minimize");
    case CaptionButtonKind::maximize: return QStringLiteral("maximize");
    case CaptionButtonKind::close: return QStringLiteral("close");
    }
    return {};
}

} // namespace

// Chooses icon and background apart. In an active window a hovered close button gets the fixed ink
// over the fixed close colour, while a hovered maximise button keeps onSurface over a scheme role;
// a disabled button has no background at all.
CaptionButtonLook captionButtonLook(CaptionButtonKind kind, const CaptionButtonState &state, const ColorScheme &scheme)
{
    const bool close = kind == CaptionButtonKind::close;
    // A disabled button is neither hovered nor pressed.
    const bool pressed = state.enabled && state.pressed;
    const bool hovered = state.enabled && state.hovered;
    CaptionButtonLook look;
    if (!state.enabled)
        look.icon = ui::roleColor(scheme.onSurface, 0.38);
    else if (close && (hovered || pressed))
        look.icon = ui::roleColor(ui::tokens::inkOnColor);
    else
        look.icon = ui::roleColor(state.windowActive ? scheme.onSurface : captionRoleOr(scheme.onSurfaceVariant, scheme.onSurface));
    if (pressed)
        look.background = ui::roleColor(close ? ui::tokens::captionClosePressed : captionRoleOr(scheme.surfaceContainerHighest, scheme.surface));
    else if (hovered)
        look.background = ui::roleColor(close ? ui::tokens::captionCloseHovered : captionRoleOr(scheme.surfaceContainerHigh, scheme.surface));
    return look;
}

WindowsCaptionButton::WindowsCaptionButton(CaptionButtonKind kind, QWidget *parent) : Themed(parent), kind_(kind)
{
    setObjectName(QStringLiteral("windows-caption-") + captionButtonName(kind));
    setFixedSize(kWidth, kHeight);
    // Clicking a caption button must not take the keyboard focus from the view in use.
    setFocusPolicy(Qt::NoFocus);
    // Repaints as the pointer comes and goes.
    setAttribute(Qt::WA_Hover);
}

void WindowsCaptionButton::setShowsRestore(bool restore)
{
    // refresh() calls this at each notice from the chrome, so an unchanged value costs no repaint.
    if (restore_ == restore)
        return;
    restore_ = restore;
    update();
}

void WindowsCaptionButton::setWindowActive(bool active)
{
    if (windowActive_ == active)
        return;
    windowActive_ = active;
    update();
}

CaptionButtonLook WindowsCaptionButton::look() const
{
    // The braces fill the state by position, and four flags of one type swap without a compile
    // error.
    return captionButtonLook(kind_, {isEnabled(), underMouse(), isDown(), windowActive_}, ui::Theme::read(this).scheme());
}

void WindowsCaptionButton::paintEvent(QPaintEvent *)
{
    const CaptionButtonLook now = look();
    QPainter p(this);
    if (now.background)
        p.fillRect(rect(), *now.background);
    Glyph glyph = Glyph::minus;
    switch (kind_) {
    case CaptionButtonKind::minimize: glyph = Glyph::minus; break;
    case CaptionButtonKind::maximize: glyph = restore_ ? Glyph::windowRestore : Glyph::windowMaximize; break;
    case CaptionButtonKind::close: glyph = Glyph::clear; break;
    }
    // Halved as a floating-point number, so an odd difference still leaves the icon centred.
    const QRectF box((width() - kIconSize) / 2.0, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
    paintGlyph(p, glyph, box, now.icon);
}

WindowsCaptionButtons::WindowsCaptionButtons(WindowsWindowChrome *chrome, Translate translate, QWidget *parent)
    : QWidget(parent), chrome_(chrome), translate_(std::move(translate))
{
    setObjectName(QStringLiteral("windows-caption-buttons"));
    // Minimise, maximise, close from left to right, also in right-to-left languages.
    setLayoutDirection(Qt::LeftToRight);
    minimize_ = new WindowsCaptionButton(CaptionButtonKind::minimize, this);
    maximize_ = new WindowsCaptionButton(CaptionButtonKind::maximize, this);
    close_ = new WindowsCaptionButton(CaptionButtonKind::close, this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (WindowsCaptionButton *b : {minimize_, maximize_, close_})
        row->addWidget(b);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The click handlers use the bare chrome pointer, so the chrome must stay alive as long as the
    // buttons can be clicked.
    connect(minimize_, &QAbstractButton::clicked, this, [this] { runDetached(chrome_->minimize()); });
    connect(maximize_, &QAbstractButton::clicked, this, [this] { runDetached(chrome_->toggleMaximize()); });
    connect(close_, &QAbstractButton::clicked, this, [this] { runDetached(chrome_->close()); });
    listening_ = chrome_->listen([this] { refresh(); });
    // Gives the buttons their first tooltips and state without waiting for a notice.
    refresh();
}

void WindowsCaptionButtons::setTranslate(Translate translate)
{
    // Relabels at once, so a language change needs no notice from the chrome.
    translate_ = std::move(translate);
    refresh();
}

WindowsCaptionButton *WindowsCaptionButtons::button(CaptionButtonKind kind) const
{
    switch (kind) {
    case CaptionButtonKind::minimize: return minimize_;
    case CaptionButtonKind::maximize: return maximize_;
    case CaptionButtonKind::close: return close_;
    }
    return nullptr;
}

void WindowsCaptionButtons::refresh()
{
    const auto text = [this](const char *key) { return translate_ ? translate_(QString::fromLatin1(key)) : QString(); };
    const bool maximized = chrome_->maximized();
    minimize_->setToolTip(text(stringKey("core.window.minimize")));
    // Only a pinned state equal to true disables minimising; anything else leaves it enabled.
    minimize_->setEnabled(chrome_->desktopPinned() != true);
    maximize_->setToolTip(maximized ? text(stringKey("core.window.restore")) : text(stringKey("core.window.maximize")));
    maximize_->setShowsRestore(maximized);
    close_->setToolTip(text(stringKey("core.window.close")));
    for (WindowsCaptionButton *b : {minimize_, maximize_, close_}) {
        b->setWindowActive(chrome_->active());
        // Copies the tooltip, so it must come after the texts are set above; without a translator
        // both are empty.
        b->setAccessibleName(b->toolTip());
    }
}

} // namespace app

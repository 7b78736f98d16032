/*
 * Lays out and colours a logo with an optional title beside it. The setters store a changed value
 * and call rebuild(), which measures the title into titleWidth_, styles the label and ends in
 * place(). A resize goes straight to place(), which reuses the stored width. The static helpers do
 * the same measuring for callers that must size the slot without a brand at hand.
 */
#include "platforms/desktop/desktop_window_brand.h"

#include "shared/app/accessibility.h"
#include "shared/app/text_measurer.h"
#include "shared/presentation/common/kit/app_logo.h"
#include "shared/presentation/common/kit/labels.h"

#include <algorithm>
#include <cmath>

namespace app {

DesktopWindowBrand::DesktopWindowBrand(QString title, bool active, QWidget *parent, const QString &logoPath)
    : View(parent), title_(std::move(title)), active_(active)
{
    setObjectName(QStringLiteral("desktop-window-brand"));
    logo_ = new AppLogo(logoPath.isEmpty() ? AppLogo::bundledPath() : logoPath, kLogoSize, this);
    logo_->setObjectName(QStringLiteral("desktop-app-logo"));
    logo_->setCornerRadius(kLogoRadius);
    ui::setDecorative(logo_);
    name_ = new PlainLabel(this);
    name_->setObjectName(QStringLiteral("desktop-app-name"));
    name_->setWordWrap(false);
    // Both children must exist by now, since rebuild() and place() use them unchecked.
    rebuild();
}

void DesktopWindowBrand::setTitle(QString title)
{
    if (title == title_)
        return;
    title_ = std::move(title);
    rebuild();
}

void DesktopWindowBrand::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    rebuild();
}

// Reads the label's own hidden flag, which place() sets, so the answer does not depend on the
// window being on screen.
bool DesktopWindowBrand::showsTitle() const { return !name_->isHidden(); }

QFont DesktopWindowBrand::titleFont(const ui::ThemeData &theme, bool boldText)
{
    ui::TextStyle style = theme.theme.textTheme.styles[ui::TextTheme::labelLarge].value_or(ui::TextStyle{});
    style.size = kTitleSize;
    style.weight = QFont::DemiBold;
    return ui::TextMeasurer(theme.textScale, boldText).resolve(style.font());
}

double DesktopWindowBrand::measuredTitleWidth(QWidget *context, const QString &title)
{
    const ui::TextMeasurer measurer = ui::TextMeasurer::of(context);
    const QFont font = titleFont(ui::Theme::of(context), measurer.boldText());
    return std::ceil(measurer.measure(title, font).width);
}

double DesktopWindowBrand::preferredInlineWidth(QWidget *context, const QString &title)
{
    // This is 14 more than kNameOffset, so a brand given this width shows its name: a title of 80
    // asks for 144 and needs 130.
    return measuredTitleWidth(context, title) + 64;
}

double DesktopWindowBrand::inlineWidthFor(double available, double minimumToolbarWidth, double preferredWidth)
{
    // With 1000 available, a toolbar of 900 and a preferred width of 144, the slot is 100. With a
    // toolbar of 980 the remaining 20 is raised to 54.
    return std::max(kMinimumSlot, std::min(available - minimumToolbarWidth, preferredWidth));
}

QLinearGradient DesktopWindowBrand::backdropDecoration(const QColor &color)
{
    QLinearGradient fade(0, 0, 1, 0);
    fade.setCoordinateMode(QGradient::ObjectBoundingMode);
    const auto at = [&color](double opacity) {
        QColor c = color;
        // Scales the colour's own alpha: a colour at 0.5 gets 0.44 at the left edge.
        c.setAlphaF(float(color.alphaF() * opacity));
        return c;
    };
    fade.setColorAt(0, at(0.88));
    fade.setColorAt(0.65, at(0.70));
    fade.setColorAt(1, at(0));
    return fade;
}

void DesktopWindowBrand::rebuild()
{
    const ui::ThemeData &theme = ui::Theme::of(this);
    const ColorScheme &s = theme.scheme();
    const ui::TextMeasurer measurer = ui::TextMeasurer::of(this);
    const QFont font = titleFont(theme, measurer.boldText());
    titleWidth_ = std::ceil(measurer.measure(title_, font).width);
    name_->setFont(font);
    name_->setText(title_);
    // A zero onSurfaceVariant counts as unset and falls back to onSurface, so the name then looks
    // the same in both states.
    const quint32 dim = s.onSurfaceVariant ? s.onSurfaceVariant : s.onSurface;
    ui::setTextColor(name_, ui::roleColor(active_ ? s.onSurface : dim));
    place();
}

void DesktopWindowBrand::place()
{
    const int logoTop = (height() - kLogoSize) / 2;
    logo_->move(0, logoTop);
    const bool fits = width() >= titleWidth_ + kNameOffset;
    name_->setVisible(fits && !title_.isEmpty());
    if (!fits)
        return;
    const int nameHeight = name_->sizeHint().height();
    name_->setGeometry(int(kNameOffset), (height() - nameHeight) / 2, int(std::ceil(titleWidth_)) + 1, nameHeight);
}

void DesktopWindowBrand::resizeEvent(QResizeEvent *event)
{
    View::resizeEvent(event);
    place();
}

} // namespace app

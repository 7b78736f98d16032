/*
 * Shows the window title in a single elided label and recolours it as the window gains or loses
 * activity. Chrome notifications and theme changes both end in refresh(), which picks the colour
 * from the scheme and the active flag. The text takes a separate path through setTitle(), and the
 * label itself holds the current title and colour.
 */
#include "platforms/windows/windows_window_title.h"

#include "platforms/windows/windows_window_chrome.h"
#include "shared/presentation/common/kit/elided_label.h"

#include <QHBoxLayout>

namespace app {

WindowsWindowTitle::WindowsWindowTitle(WindowsWindowChrome *chrome, QString title, QWidget *parent)
    : Themed(parent), chrome_(chrome)
{
    setObjectName(QStringLiteral("windows-window-title"));
    // Presses go through to the drag region; so does everything inside.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    label_ = new ElidedLabel(title, 1, this);
    label_->setTextStyle(ui::TextTheme::labelLarge);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 8, 0);
    row->setSpacing(0);
    row->addWidget(label_, 1, Qt::AlignVCenter);
    // The width hint is ignored, so a long title is cut to the room the caption leaves instead of
    // widening it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setAccessibleName(title);
    // Without a chrome there is nothing to follow, and refresh() treats the window as active.
    if (chrome_)
        listening_ = chrome_->listen([this] { refresh(); });
    refresh();
}

const QString &WindowsWindowTitle::title() const { return label_->text(); }

void WindowsWindowTitle::setTitle(const QString &title)
{
    label_->setText(title);
    // Set together with the text, so a screen reader gets the full title even while the label
    // shows it cut.
    setAccessibleName(title);
}

QColor WindowsWindowTitle::textColor() const { return label_->color(); }

void WindowsWindowTitle::applyTheme(const ui::ThemeData &) { refresh(); }

void WindowsWindowTitle::refresh()
{
    const ColorScheme &scheme = ui::Theme::read(this).scheme();
    const bool active = !chrome_ || chrome_->active();
    // An onSurfaceVariant of 0 counts as unset; the title then looks the same active or inactive.
    const quint32 inactive = scheme.onSurfaceVariant ? scheme.onSurfaceVariant : scheme.onSurface;
    label_->setColor(ui::roleColor(active ? scheme.onSurface : inactive));
}

} // namespace app

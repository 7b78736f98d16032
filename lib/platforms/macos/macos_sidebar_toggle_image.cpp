/*
 * Paints the sidebar toggle's picture from image bytes held by the window chrome. rebuild() looks
 * up the nearest chrome scope and decodes its bytes into symbol_, and paintEvent() draws that
 * image tinted with the palette's text colour. While symbol_ is null, the kit's glyph takes its
 * place.
 */
#include "platforms/macos/macos_sidebar_toggle_image.h"

#include "platforms/macos/macos_window_chrome.h"
#include "shared/app/accessibility.h"
#include "shared/presentation/common/kit/glyphs.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace app {

MacOSSidebarToggleImage::MacOSSidebarToggleImage(QWidget *parent) : View(parent)
{
    setObjectName(QStringLiteral("macos-sidebar-toggle-image"));
    setFixedSize(kSize, kSize);
    ui::setDecorative(this);
    rebuild();
}

void MacOSSidebarToggleImage::rebuild()
{
    MacOSWindowChrome *chrome = MacOSWindowChromeScope::maybeOf(this);
    const QByteArray bytes = chrome && chrome->sidebarSymbol() ? *chrome->sidebarSymbol() : QByteArray();
    // Decoding runs only when the bytes differ. If the chrome goes away, the bytes become empty,
    // symbol_ turns null and the glyph returns.
    if (bytes != bytes_) {
        bytes_ = bytes;
        // Bytes that are no image leave the own glyph.
        symbol_ = bytes.isEmpty() ? QImage() : QImage::fromData(bytes);
    }
    update();
}

void MacOSSidebarToggleImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor ink = palette().color(QPalette::WindowText);
    const QRectF box(0, 0, kSize, kSize);
    if (!symbol_.isNull())
        paintTintedIcon(painter, QIcon(QPixmap::fromImage(symbol_)), box, ink);
    else
        paintGlyph(painter, Glyph::sidebar, box, ink);
}

} // namespace app

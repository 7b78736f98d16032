/*
 * Gives toolbar items their labels and paints their pictures. Pictures are PNG files found by name
 * in one folder, kept in a process-wide store after the first load and tinted with the wanted
 * colour at each paint. The widgets and toolbarGlyphIcon() all end in toolbar_artwork::paint(),
 * except for the settings item, which is drawn by paintGlyph(). setFolder() redirects later
 * lookups and empties the store.
 */
#include "shared/presentation/toolbar/toolbar_glyphs.h"

#include "shared/app/accessibility.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/services/text/app_strings.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QPainter>
#include <array>
#include <cmath>

namespace toolbar_items {
namespace {

// Most labels live under "toolbar."; the tool pages' items reuse their page titles.
constexpr std::array<const char *, 18> kLabelKeys = {
    stringKey("toolbar.today"),
    stringKey("toolbar.settings"),
    stringKey("toolbar.search"),
    stringKey("toolbar.memo"),
    stringKey("toolbar.ai"),
    stringKey("toolbar.add.event"),
    stringKey("toolbar.day"),
    stringKey("toolbar.week"),
    stringKey("toolbar.month"),
    stringKey("toolbar.year"),
    stringKey("toolbar.date.background"),
    stringKey("toolbar.event.export"),
    stringKey("toolbar.calendar.visibility"),
    stringKey("toolbar.image.gallery"),
    stringKey("calendar_visibility.show_lunar_birthdays"),
    stringKey("duplicate.cleanup.title"),
    stringKey("event.trash.title"),
    stringKey("date.calculator.title"),
};

// The enum value is the index into the table, so a new item needs its key at the same position.
// This checks only the count, 18 keys for a last value of 17, and not the order.
static_assert(kLabelKeys.size() == std::size_t(CalendarToolbarItem::dateCalculator) + 1);

} // namespace

QString labelKey(CalendarToolbarItem item)
{
    const auto i = std::size_t(item);
    // A value outside the table gives an empty key instead of reading past its end.
    return i < kLabelKeys.size() ? QString::fromLatin1(kLabelKeys[i]) : QString();
}

QString label(const AppStrings &strings, CalendarToolbarItem item) { return strings.t(labelKey(item)); }

} // namespace toolbar_items

namespace toolbar_artwork {
namespace {

struct Store {
    QString folder;
    QHash<QString, QImage> images;
};

Store &store()
{
    static Store s;
    return s;
}

} // namespace

// Unless a folder was set, it is worked out from the executable's directory, which requires an
// existing QCoreApplication.
QString folder()
{
    if (!store().folder.isEmpty())
        return store().folder;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/assets/lib/resources/toolbar"));
}

void setFolder(const QString &folder)
{
    store().folder = folder;
    // Images are stored by name alone, so those from the previous folder would otherwise still be
    // returned.
    store().images.clear();
}

QString path(const QString &name) { return QDir(folder()).filePath(name + QStringLiteral(".png")); }

QImage image(const QString &name)
{
    auto it = store().images.constFind(name);
    if (it == store().images.constEnd()) {
        QImage loaded(path(name));
        if (!loaded.isNull())
            loaded = loaded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // A failed load is stored as a null image too, so a missing file is tried once and not at
        // each paint, until setFolder() clears the store.
        it = store().images.insert(name, loaded);
    }
    return *it;
}

void paint(QPainter &painter, const QString &name, const QRectF &box, const QColor &color)
{
    const QImage source = image(name);
    if (source.isNull() || box.isEmpty())
        return;
    // Scaled first, then tinted: the mask keeps the smooth edges of the scaling.
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Sized in device pixels and rounded up: a box 21 wide at a ratio of 1.25 gives 26.25 and so
    // 27 pixels.
    const QSize pixels(int(std::ceil(box.width() * ratio)), int(std::ceil(box.height() * ratio)));
    QImage mask = source.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter tint(&mask);
    // SourceIn keeps the picture's alpha and replaces its colours, so only the shape of the PNG
    // matters.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(mask.rect(), color);
    // Painting on the mask must end before the mask is drawn itself.
    tint.end();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(box, mask);
    painter.restore();
}

} // namespace toolbar_artwork

// The given colour wins, then the widget's own foreground; the fallback theme serves callers that
// have neither.
QColor toolbarGlyphForeground(const QWidget *widget, std::optional<QColor> given)
{
    if (given)
        return *given;
    if (widget)
        return widget->palette().color(widget->foregroundRole());
    return ui::roleColor(ui::Theme::fallback().scheme().onSurface);
}

void paintToolbarGlyph(QPainter &painter, CalendarToolbarItem item, const QRectF &box, const QColor &color)
{
    if (item == CalendarToolbarItem::settings) {
        paintGlyph(painter, Glyph::settings, box, color);
        return;
    }
    toolbar_artwork::paint(painter, calendar_toolbar_item::name(item), box, color);
}

QIcon toolbarGlyphIcon(CalendarToolbarItem item)
{
    // Drawn large once; menus scale it down and tint it.
    constexpr int side = 96;
    QPixmap image(side, side);
    // A new pixmap has undefined content, and the area around the glyph must be transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintToolbarGlyph(painter, item, QRectF(0, 0, side, side), ui::shade(1.0));
    painter.end();
    return QIcon(image);
}

ToolbarArtwork::ToolbarArtwork(QString name, QColor color, QWidget *parent)
    : QWidget(parent), name_(std::move(name)), color_(std::move(color))
{
    setFixedSize(size, size);
    // Clicks pass through to the widget beneath, such as the button that holds the picture.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    ui::setDecorative(this);
}

void ToolbarArtwork::setColor(QColor color)
{
    color_ = std::move(color);
    update();
}

void ToolbarArtwork::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    toolbar_artwork::paint(p, name_, QRectF(rect()), color_);
}

ToolbarGlyph::ToolbarGlyph(CalendarToolbarItem item, std::optional<QColor> color, QWidget *parent)
    : Themed(parent), item_(item), color_(std::move(color))
{
    setFixedSize(ToolbarArtwork::size, ToolbarArtwork::size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    ui::setDecorative(this);
}

void ToolbarGlyph::setColor(std::optional<QColor> color)
{
    color_ = std::move(color);
    update();
}

void ToolbarGlyph::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintToolbarGlyph(p, item_, QRectF(rect()), effectiveColor());
}

ToolbarMoreGlyph::ToolbarMoreGlyph(QWidget *parent) : Themed(parent)
{
    setFixedSize(ToolbarArtwork::size, ToolbarArtwork::size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    ui::setDecorative(this);
}

void ToolbarMoreGlyph::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The colour is looked up at each paint, so a changed palette shows at the next repaint.
    toolbar_artwork::paint(p, QStringLiteral("more"), QRectF(rect()), toolbarGlyphForeground(this));
}

/*
 * Shows the pictures of an event draft as a horizontally scrolling row of square tiles and passes
 * clicks on to the controller or to the caller's add callback. The controller holds the pictures
 * and their state; the strip itself keeps only decoded thumbnails, stored by item id. A change in
 * the controller or in the enabled flag marks the view for a rebuild, and rebuild() then throws
 * the old row away and makes a new one from the controller's current items.
 */
#include "shared/presentation/calendar/event/event_image_attachment_strip.h"

#include "shared/presentation/common/kit/busy_indicator.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/services/events/event_image_attachments.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// One picture: its thumbnail (or the photo glyph) in a rounded square.
class ImageTile : public ui::Themed<QWidget> {
public:
    ImageTile(QImage image, bool failed, QWidget *parent) : Themed(parent), image_(std::move(image)), failed_(failed)
    {
        setFixedSize(EventImageAttachmentStrip::kTile, EventImageAttachmentStrip::kTile);
    }

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &s = ui::Theme::read(this).scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // Inset by half a pixel so that the 1-pixel outline drawn along this path at the end lies
        // wholly inside the widget.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        p.fillPath(shape, ui::roleColor(s.surfaceContainerHigh));
        if (!image_.isNull()) {
            // The clip is undone before the outline is drawn; otherwise the outer half of the
            // stroke would be cut off.
            p.save();
            p.setClipPath(shape);
            // Fills the tile and lets the longer side run over, centred: a 256 x 128 thumbnail in
            // a 64 x 64 tile is drawn 128 x 64 at x = -32, and the clip hides the rest.
            const QSize scaled = image_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRect(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled), image_);
            p.restore();
        } else {
            paintGlyph(p, Glyph::photoLibrary, QRectF(rect()).adjusted(20, 20, -20, -20), ui::roleColor(s.onSurfaceVariant));
        }
        p.setPen(QPen(ui::roleColor(failed_ ? s.error : s.outlineVariant), failed_ ? 2 : 1));
        p.drawPath(shape);
    }

private:
    QImage image_;
    bool failed_;
};

} // namespace

EventImageAttachmentStrip::EventImageAttachmentStrip(EventImageAttachmentsController &images,
                                                     std::function<void()> onAdd, bool enabled, QWidget *parent)
    : View(parent), images_(images), onAdd_(std::move(onAdd)), enabled_(enabled), scroll_(new QScrollArea(this)),
      row_(new QWidget), layout_(new QHBoxLayout(row_))
{
    setObjectName(QStringLiteral("event-image-strip"));
    layout_->setContentsMargins(0, 8, 0, 8);
    layout_->setSpacing(8);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    // The scroll area takes ownership of row_, which was created without a parent.
    scroll_->setWidget(row_);
    // Must follow setWidget(), which turns the background fill of its widget on.
    row_->setAutoFillBackground(false);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll_);
    // 84 in all: the 64 of a tile, the row's margins of 8 above and below, and 4 more.
    setFixedHeight(kTile + 16 + 4);
    // The callback checks this pointer, so a notification that comes after the strip is destroyed
    // does nothing.
    QPointer<EventImageAttachmentStrip> self(this);
    listener_ = images_.listen([self] {
        if (self)
            self->markNeedsRebuild();
    });
    rebuild();
}

void EventImageAttachmentStrip::setEnabledActions(bool enabled)
{
    if (enabled_ == enabled)
        return;
    enabled_ = enabled;
    markNeedsRebuild();
}

// Decodes once per id and then answers from the cache. Empty or undecodable bytes are cached too,
// as a null image, which makes the tile draw the photo glyph; that first result stands for as long
// as the id stays in the list.
QImage EventImageAttachmentStrip::thumbnailOf(const QString &id, const QByteArray &bytes)
{
    if (const auto found = thumbnails_.constFind(id); found != thumbnails_.constEnd())
        return *found;
    QImage image;
    if (!bytes.isEmpty() && image.loadFromData(bytes))
        image = image.scaled(kTile * 2, kTile * 2, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    thumbnails_.insert(id, image);
    return image;
}

void EventImageAttachmentStrip::rebuild()
{
    while (QLayoutItem *item = layout_->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // deleteLater() keeps the widget alive until the event loop runs again, so it is
            // hidden now to keep it from showing beside the new row.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const AppStrings strings = viewStrings(this);
    QSet<QString> live;
    for (const EventImageAttachmentsController::Item &item : images_.items()) {
        live.insert(item.id);
        QByteArray bytes;
        // Prepared data wins over the bytes as selected; with neither, the bytes stay empty and
        // the glyph is shown.
        if (item.prepared)
            bytes = item.prepared->data;
        else if (item.selection)
            bytes = item.selection->bytes;
        auto *tile = new ImageTile(thumbnailOf(item.id, bytes), item.failed(), row_);
        tile->setObjectName(QStringLiteral("event-image-") + item.id);
        if (item.busy()) {
            auto *ring = new BusyIndicator(24, tile);
            ring->move((kTile - 24) / 2, (kTile - 24) / 2);
        }
        if (item.failed()) {
            auto *retry = new IconButton(Glyph::restore, strings.t(QStringLiteral("common.retry")), 18, tile);
            retry->setObjectName(QStringLiteral("event-image-retry-") + item.id);
            retry->setEnabled(enabled_);
            retry->move((kTile - retry->sizeHint().width()) / 2, (kTile - retry->sizeHint().height()) / 2);
            const QString id = item.id;
            connect(retry, &QAbstractButton::clicked, this, [this, id] {
                // Checked again at the click, because a changed flag reaches the button itself
                // only with the next rebuild.
                if (enabled_)
                    images_.retry(id);
            });
        }
        auto *remove = new IconButton(Glyph::clear, strings.t(QStringLiteral("common.delete")), 14, tile);
        remove->setObjectName(QStringLiteral("event-image-remove-") + item.id);
        remove->setEnabled(enabled_);
        // No layout sizes this button, so it takes its hint first; the next line needs the real
        // width to reach the right corner.
        remove->resize(remove->sizeHint());
        remove->move(kTile - remove->width(), 0);
        const QString id = item.id;
        connect(remove, &QAbstractButton::clicked, this, [this, id] {
            if (enabled_)
                images_.remove(id);
        });
        layout_->addWidget(tile);
    }
    // Drops the thumbnails of pictures that have left the draft, so the cache doesn't outgrow the
    // list.
    for (auto it = thumbnails_.begin(); it != thumbnails_.end();)
        it = live.contains(it.key()) ? std::next(it) : thumbnails_.erase(it);
    if (images_.items().size() < EventImageAttachmentsController::maxImages) {
        auto *add = new IconButton(Glyph::plus, strings.t(QStringLiteral("ui.event.editor.add_image")), 24, row_);
        add->setObjectName(QStringLiteral("event-image-add"));
        add->setFixedSize(kTile, kTile);
        add->setEnabled(enabled_);
        connect(add, &QAbstractButton::clicked, this, [this] {
            if (enabled_ && onAdd_)
                onAdd_();
        });
        layout_->addWidget(add);
    }
    // Keeps the tiles at the left; the next rebuild takes it out as an item without a widget.
    layout_->addStretch(1);
}

#include "shared/presentation/common/popover/popover_surface.h"

#include "shared/app/theme.h"

#include <QHash>
#include <QImage>
#include <QMouseEvent>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QScopeGuard>
#include <QThreadPool>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct ShadowKey {
    QList<QPointF> points;
    double blur;
    bool operator==(const ShadowKey &) const = default;
};

size_t qHash(const ShadowKey &key, size_t seed = 0)
{
    size_t h = qHashMulti(seed, key.blur, key.points.size());
    for (const QPointF &p : key.points)
        h = qHashMulti(h, qRound(p.x() * 8), qRound(p.y() * 8));
    return h;
}

// The blurred alpha of one path (placed at its bounds' origin), and where it lies relative to the path.
struct BlurredShape {
    QImage alpha;
    QPointF origin;
};

ShadowKey shadowKey(const QPainterPath &path, double blurRadius)
{
    const QRectF bounds = path.boundingRect();
    ShadowKey key{{}, blurRadius};
    key.points.reserve(path.elementCount());
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        key.points.append(QPointF(e.x, e.y) - bounds.topLeft());
    }
    return key;
}

double blurSigma(double blurRadius) { return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0; }

// How far a blurred image reaches beyond its shape.
int blurMargin(double sigma) { return int(std::ceil(sigma * 3)) + 1; }

// The images made so far, shared by the paints and the pool's threads that
// make them ahead (`prepareSurfaceShadowsAhead`).
struct ShadowStore {
    struct Tinted {
        ShadowKey key;
        quint64 color;
        QImage image;
    };
    QMutex mutex;
    QHash<ShadowKey, BlurredShape> blurred;
    QList<ShadowKey> order;
    // The last few tinted images: a fading surface paints them at every frame
    // (a panel's two and the four of the floating buttons it may fade over).
    QList<Tinted> recent;
    // Tinted images being made now, on any thread.
    QList<std::pair<ShadowKey, quint64>> making;

    static ShadowStore &instance()
    {
        static ShadowStore store;
        return store;
    }
    const QImage *findTinted(const ShadowKey &key, quint64 color) const
    {
        for (const Tinted &entry : recent)
            if (entry.color == color && entry.key == key)
                return &entry.image;
        return nullptr;
    }
};

BlurredShape blurred(const QPainterPath &path, const ShadowKey &key)
{
    ShadowStore &store = ShadowStore::instance();
    {
        const QMutexLocker lock(&store.mutex);
        if (auto it = store.blurred.constFind(key); it != store.blurred.constEnd())
            return *it;
    }

    const QRectF bounds = path.boundingRect();
    const double sigma = blurSigma(key.blur);
    const int margin = blurMargin(sigma);
    QImage alpha(int(std::ceil(bounds.width())) + 2 * margin, int(std::ceil(bounds.height())) + 2 * margin,
                 QImage::Format_Alpha8);
    alpha.fill(0);
    {
        QPainter p(&alpha);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(margin - bounds.left(), margin - bounds.top());
        p.fillPath(path, Qt::black);
    }
    // Box width for three passes of a Gaussian of that deviation; three box
    // blurs in a row come within a few per cent of it.
    const int box = sigma > 0 ? std::max(1, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2))) : 0;
    for (int i = 0; i < 3; ++i)
        boxBlurAlpha(alpha, box);
    BlurredShape made{alpha, QPointF(-margin, -margin)};
    const QMutexLocker lock(&store.mutex);
    // Another thread may have made the same one meanwhile (for another colour).
    if (!store.blurred.contains(key)) {
        store.blurred.insert(key, made);
        store.order.append(key);
        if (store.order.size() > 24)
            store.blurred.remove(store.order.takeFirst());
    }
    return made;
}

// A shadow's image and where it lies relative to its shape.
struct ShadowImage {
    QImage image;
    QPointF origin;
};

// The shape's blurred alpha in a shadow's colour. Nothing waits for another
// thread to make one: a paint that finds it still being made on the pool
// makes it itself, and a job ahead finding it being made leaves it (a null
// image). The raster engine's own fills may need the pool's threads, so a
// paint waiting on a job could wait on itself.
ShadowImage shadowImage(const QPainterPath &path, const ShadowKey &key, const QColor &color, bool ahead = false)
{
    ShadowStore &store = ShadowStore::instance();
    const QPointF origin(-blurMargin(blurSigma(key.blur)), -blurMargin(blurSigma(key.blur)));
    const std::pair<ShadowKey, quint64> job{key, quint64(color.rgba64())};
    {
        const QMutexLocker lock(&store.mutex);
        if (const QImage *image = store.findTinted(key, job.second))
            return {*image, origin};
        if (ahead && store.making.contains(job))
            return {};
        store.making.append(job);
    }
    const auto done = qScopeGuard([&store, &job] {
        const QMutexLocker lock(&store.mutex);
        store.making.removeOne(job);
    });
    const QImage image = tintAlpha(blurred(path, key).alpha, color);
    const QMutexLocker lock(&store.mutex);
    if (!store.findTinted(key, job.second)) {
        store.recent.prepend({key, job.second, image});
        if (store.recent.size() > 8)
            store.recent.removeLast();
    }
    return {image, origin};
}

} // namespace

QImage tintAlpha(const QImage &alpha, const QColor &color)
{
    // A pixel's answer depends on its alpha alone: the 256 answers are made
    // once, by a painter as for the whole image, and looked up.
    QImage ramp(256, 1, QImage::Format_Alpha8);
    for (int a = 0; a < 256; ++a)
        ramp.scanLine(0)[a] = uchar(a);
    QImage answers(256, 1, QImage::Format_ARGB32_Premultiplied);
    answers.fill(color);
    {
        QPainter p(&answers);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, ramp);
    }
    const auto *table = reinterpret_cast<const QRgb *>(answers.constScanLine(0));
    QImage image(alpha.size(), QImage::Format_ARGB32_Premultiplied);
    const int w = alpha.width();
    for (int y = 0; y < alpha.height(); ++y) {
        const uchar *from = alpha.constScanLine(y);
        auto *to = reinterpret_cast<QRgb *>(image.scanLine(y));
        // A shadow's rows mostly repeat (its margins, the straight sides): a row
        // equal to the one above is tinted the same.
        if (y > 0 && std::equal(from, from + w, alpha.constScanLine(y - 1))) {
            const auto *above = reinterpret_cast<const QRgb *>(image.constScanLine(y - 1));
            std::copy(above, above + w, to);
            continue;
        }
        for (int x = 0; x < w; ++x)
            to[x] = table[from[x]];
    }
    return image;
}

// The columns run row by row (a running sum per column) to keep the reads in
// order. A shape's rows mostly repeat (the margins, the straight sides): a row
// equal to the one before blurs to the same, so it is copied.
void boxBlurAlpha(QImage &image, int radius)
{
    if (radius < 1)
        return;
    const int w = image.width();
    const int h = image.height();
    if (w < 1 || h < 1)
        return;
    const int window = 2 * radius + 1;
    // sum / window for every sum a window of bytes can hold.
    std::vector<uchar> mean(size_t(255 * window + 1));
    for (size_t sum = 0; sum < mean.size(); ++sum)
        mean[sum] = uchar(sum / size_t(window));

    std::vector<uchar> line(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        uchar *row = image.scanLine(y);
        if (y > 0 && std::equal(row, row + w, line.begin())) {
            const uchar *above = image.constScanLine(y - 1);
            std::copy(above, above + w, row);
            continue;
        }
        std::copy(row, row + w, line.begin());
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += line[size_t(std::clamp(i, 0, w - 1))];
        for (int i = 0; i < w; ++i) {
            row[i] = mean[size_t(sum)];
            sum += line[size_t(std::min(i + radius + 1, w - 1))] - line[size_t(std::max(i - radius, 0))];
        }
    }

    // Only the last radius + 1 rows of the source are read once written over:
    // kept in a ring rather than a copy of the whole image.
    const int kept = radius + 1;
    std::vector<uchar> ring(size_t(kept) * size_t(w));
    const auto keptRow = [&](int y) { return ring.data() + size_t(y % kept) * size_t(w); };
    std::vector<int> sums(size_t(w), 0);
    for (int i = -radius; i <= radius; ++i) {
        const uchar *from = image.constScanLine(std::clamp(i, 0, h - 1));
        for (int x = 0; x < w; ++x)
            sums[size_t(x)] += from[x];
    }
    // Where the row entering the window equals the one leaving it, the sums stay.
    bool changed = true;
    for (int y = 0; y < h; ++y) {
        uchar *row = image.scanLine(y);
        std::copy(row, row + w, keptRow(y));
        if (changed) {
            for (int x = 0; x < w; ++x)
                row[x] = mean[size_t(sums[size_t(x)])];
        } else {
            const uchar *above = image.constScanLine(y - 1);
            std::copy(above, above + w, row);
        }
        const int in = std::min(y + radius + 1, h - 1);
        const uchar *entering = in > y ? image.constScanLine(in) : keptRow(in);
        const uchar *leaving = keptRow(std::max(y - radius, 0));
        changed = !std::equal(entering, entering + w, leaving);
        if (changed)
            for (int x = 0; x < w; ++x)
                sums[size_t(x)] += entering[x] - leaving[x];
    }
}

QRectF surfaceShadowBounds(const QRectF &shapeBounds, const QList<SurfaceShadow> &shadows)
{
    QRectF bounds;
    for (const SurfaceShadow &shadow : shadows) {
        if (shadow.color.alpha() == 0)
            continue;
        // The blurred image as `blurred` makes it, placed as `paintSurfaceShadows` draws it.
        const int margin = blurMargin(blurSigma(shadow.blurRadius));
        const QSizeF size(std::ceil(shapeBounds.width()) + 2 * margin, std::ceil(shapeBounds.height()) + 2 * margin);
        bounds |= QRectF(shapeBounds.topLeft() - QPointF(margin, margin) + shadow.offset, size);
    }
    return bounds;
}

void paintSurfaceShadows(QPainter &painter, const QPainterPath &shape, const QList<SurfaceShadow> &shadows)
{
    // Fully transparent, the images would draw nothing.
    if (shape.isEmpty() || painter.opacity() <= 0)
        return;
    const QPointF at = shape.boundingRect().topLeft();
    for (const SurfaceShadow &shadow : shadows) {
        if (shadow.color.alpha() == 0)
            continue;
        const ShadowImage made = shadowImage(shape, shadowKey(shape, shadow.blurRadius), shadow.color);
        painter.drawImage(at + made.origin + shadow.offset, made.image);
    }
}

void prepareSurfaceShadows(const QPainterPath &shape, const QList<SurfaceShadow> &shadows)
{
    if (shape.isEmpty())
        return;
    for (const SurfaceShadow &shadow : shadows) {
        if (shadow.color.alpha() == 0)
            continue;
        shadowImage(shape, shadowKey(shape, shadow.blurRadius), shadow.color);
    }
}

void prepareSurfaceShadowsAhead(const QPainterPath &shape, const QList<SurfaceShadow> &shadows)
{
    if (shape.isEmpty())
        return;
    ShadowStore &store = ShadowStore::instance();
    for (const SurfaceShadow &shadow : shadows) {
        if (shadow.color.alpha() == 0)
            continue;
        ShadowKey key = shadowKey(shape, shadow.blurRadius);
        const quint64 color = quint64(shadow.color.rgba64());
        {
            const QMutexLocker lock(&store.mutex);
            if (store.findTinted(key, color) || store.making.contains(std::pair{key, color}))
                continue;
        }
        // A path of its own: a path's shared data caches what it computes.
        QPainterPath own;
        own.addPath(shape);
        own.setFillRule(shape.fillRule());
        // A paint that comes first makes it itself; this one then finds it made.
        QThreadPool::globalInstance()->start([own = std::move(own), key = std::move(key), color = shadow.color] {
            shadowImage(own, key, color, /*ahead=*/true);
        });
    }
}

PopoverSurface::PopoverSurface(QWidget *parent)
    : QWidget(parent), fill_(ui::roleColor(ui::tokens::plainSurface)), holder_(new QWidget(this))
{
    holder_->setObjectName(QStringLiteral("popover-surface-content"));
    auto *layout = new QVBoxLayout(holder_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void PopoverSurface::setShape(const PopoverShape &shape)
{
    if (shape == shape_)
        return;
    shape_ = shape;
    placeHolder();
    update();
}

void PopoverSurface::setInsets(const QMarginsF &insets)
{
    if (insets == insets_)
        return;
    insets_ = insets;
    placeHolder();
}

void PopoverSurface::setFill(QColor fill)
{
    if (fill == fill_)
        return;
    fill_ = fill;
    update();
}

void PopoverSurface::setShadows(QList<SurfaceShadow> shadows) { shadows_ = std::move(shadows); }

void PopoverSurface::setContent(QWidget *content)
{
    if (content_ == content)
        return;
    delete content_;
    content_ = content;
    if (content)
        holder_->layout()->addWidget(content);
}

QPainterPath PopoverSurface::path() const { return shapeOuterPath(shadowShape_(shape_), QRectF(rect())); }

void PopoverSurface::paintShadows(QPainter &painter, QPointF origin) const
{
    if (shadows_.isEmpty() || !isVisible())
        return;
    paintSurfaceShadows(painter, path().translated(origin), shadows_);
}

void PopoverSurface::prepareShadows() const
{
    if (!shadows_.isEmpty())
        prepareSurfaceShadowsAhead(path(), shadows_);
}

QRect PopoverSurface::paintedBounds() const
{
    const QPainterPath shape = path();
    const QRect bounds = rect() | shape.boundingRect().toAlignedRect();
    if (shadows_.isEmpty() || shape.isEmpty())
        return bounds;
    // A pixel over: an image drawn between pixels touches the ones on both sides.
    return bounds | surfaceShadowBounds(shape.boundingRect(), shadows_).toAlignedRect().adjusted(-1, -1, 1, 1);
}

void PopoverSurface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path(), fill_);
    paintShape(painter, shape_, QRectF(rect()));
}

void PopoverSurface::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeHolder();
}

void PopoverSurface::mousePressEvent(QMouseEvent *event)
{
    // Beside the arrow lies what is below.
    if (!path().contains(event->position()))
        event->ignore();
}

void PopoverSurface::placeHolder()
{
    const QRectF inner = QRectF(rect()).marginsRemoved(insets_);
    const QRect box = inner.toAlignedRect().intersected(rect());
    holder_->setGeometry(box);
    // The content keeps inside the outline (a pixel in), so the outline stays whole.
    const bool outlined = std::visit([](const auto &s) { return s.side().style != BorderSide::Style::none; }, shape_);
    QPainterPath clip = path();
    if (outlined) {
        const double radius =
            std::holds_alternative<RoundedRectangleBorder>(shape_) ? std::get<RoundedRectangleBorder>(shape_).radius()
                                                                   : DesktopPopoverGeometry::bodyRadius;
        QPainterPath inset;
        inset.addRoundedRect(inner.adjusted(1, 1, -1, -1), std::max(0.0, radius - 1), std::max(0.0, radius - 1));
        clip = clip.intersected(inset);
    } else {
        QPainterPath box;
        box.addRect(inner);
        clip = clip.intersected(box);
    }
    const QRegion region(clip.translated(-box.topLeft()).toFillPolygon().toPolygon());
    if (region.isEmpty())
        holder_->clearMask();
    else
        holder_->setMask(region);
}

#include "shared/presentation/common/popover/popover_surface.h"

#include "shared/app/theme.h"

#include <QHash>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Three box blurs in a row come within a few per cent of a Gaussian.
void boxBlurAlpha(QImage &image, int radius)
{
    if (radius < 1)
        return;
    const int w = image.width();
    const int h = image.height();
    std::vector<int> line(std::max(w, h));
    const auto pass = [&](uchar *start, int count, int stride) {
        int sum = 0;
        const int window = 2 * radius + 1;
        for (int i = 0; i < count; ++i)
            line[i] = start[i * stride];
        for (int i = -radius; i <= radius; ++i)
            sum += line[std::clamp(i, 0, count - 1)];
        for (int i = 0; i < count; ++i) {
            start[i * stride] = uchar(sum / window);
            sum += line[std::min(i + radius + 1, count - 1)] - line[std::max(i - radius, 0)];
        }
    };
    for (int y = 0; y < h; ++y)
        pass(image.scanLine(y), w, 1);
    const qsizetype stride = image.bytesPerLine();
    for (int x = 0; x < w; ++x)
        pass(image.bits() + x, h, int(stride));
}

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

BlurredShape blurred(const QPainterPath &path, double blurRadius)
{
    const QRectF bounds = path.boundingRect();
    ShadowKey key{{}, blurRadius};
    key.points.reserve(path.elementCount());
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        key.points.append(QPointF(e.x, e.y) - bounds.topLeft());
    }
    static QHash<ShadowKey, BlurredShape> cache;
    static QList<ShadowKey> order;
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;

    const double sigma = blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0;
    const int margin = int(std::ceil(sigma * 3)) + 1;
    QImage alpha(int(std::ceil(bounds.width())) + 2 * margin, int(std::ceil(bounds.height())) + 2 * margin,
                 QImage::Format_Alpha8);
    alpha.fill(0);
    {
        QPainter p(&alpha);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(margin - bounds.left(), margin - bounds.top());
        p.fillPath(path, Qt::black);
    }
    // Box width for three passes of a Gaussian of that deviation.
    const int box = sigma > 0 ? std::max(1, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2))) : 0;
    for (int i = 0; i < 3; ++i)
        boxBlurAlpha(alpha, box);
    BlurredShape made{alpha, QPointF(-margin, -margin)};
    cache.insert(key, made);
    order.append(key);
    if (order.size() > 24)
        cache.remove(order.takeFirst());
    return made;
}

} // namespace

void paintSurfaceShadows(QPainter &painter, const QPainterPath &shape, const QList<SurfaceShadow> &shadows)
{
    if (shape.isEmpty())
        return;
    const QPointF at = shape.boundingRect().topLeft();
    for (const SurfaceShadow &shadow : shadows) {
        if (shadow.color.alpha() == 0)
            continue;
        const BlurredShape image = blurred(shape, shadow.blurRadius);
        QImage tinted(image.alpha.size(), QImage::Format_ARGB32_Premultiplied);
        tinted.fill(shadow.color);
        {
            QPainter p(&tinted);
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.drawImage(0, 0, image.alpha);
        }
        painter.drawImage(at + image.origin + shadow.offset, tinted);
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

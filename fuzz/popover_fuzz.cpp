// What a popover host may send: layout maps of any shape, read into a layout
// or refused with one of the fixed messages, then turned into the geometry and
// outline a popover is drawn with; and placement over any rectangles.
//
// The first byte picks the mode: even, the rest spells a value (maps over the
// keys of a layout, numbers including NaN and infinities, texts, lists);
// odd, the rest is thirteen numbers for resolve and the arrow border.

#include "shared/presentation/common/popover/desktop_popover_geometry.h"
#include "shared/utils/errors.h"

#include <QVariantList>
#include <QVariantMap>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

class Bytes {
public:
    Bytes(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t next() { return empty() ? 0 : data_[at_++]; }
    double number()
    {
        switch (next() % 8) {
        case 0:
            return std::numeric_limits<double>::quiet_NaN();
        case 1:
            return (next() & 1) ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
        case 2: {
            double d = 0;
            uint8_t raw[sizeof d];
            for (uint8_t &b : raw)
                b = next();
            std::memcpy(&d, raw, sizeof d);
            return d;
        }
        default:
            return (int(next()) - 64) * 8.0 + next() / 16.0;
        }
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

const char *const kKeys[] = {"layout", "viewId", "body", "frameSize", "left", "top", "width",
                             "height", "edge", "tip", "x", "y", "id", "other"};
const char *const kTexts[] = {"left", "right", "up", "down", "top", "1", ""};

QVariant valueFrom(Bytes &in, int depth)
{
    switch (in.next() % 9) {
    case 0:
        return {};
    case 1:
        return bool(in.next() & 1);
    case 2:
        return int(in.next()) - 20;
    case 3:
    case 4:
        return in.number();
    case 5:
        return QString::fromLatin1(kTexts[in.next() % std::size(kTexts)]);
    case 6: {
        QVariantList list;
        const int n = depth > 3 ? 0 : in.next() % 4;
        for (int i = 0; i < n; ++i)
            list.append(valueFrom(in, depth + 1));
        return list;
    }
    default: {
        QVariantMap map;
        const int n = depth > 3 ? 0 : in.next() % 7;
        for (int i = 0; i < n; ++i)
            map.insert(QString::fromLatin1(kKeys[in.next() % std::size(kKeys)]), valueFrom(in, depth + 1));
        return map;
    }
    }
}

bool isFixedMessage(const QString &m)
{
    static const QStringList messages = {
        "Missing native popover view", "Missing native popover geometry", "Invalid popover left",
        "Invalid popover top",         "Invalid popover width",           "Invalid popover height",
        "Empty native popover geometry", "Invalid popover x",             "Invalid popover y"};
    return messages.contains(m);
}

// Paths stay finite and small enough to flatten: the reader accepts any finite number.
QRectF bounded(const QRectF &r)
{
    const auto keep = [](double v) { return std::isfinite(v) ? std::max(-1e5, std::min(v, 1e5)) : 0.0; };
    return QRectF(keep(r.x()), keep(r.y()), keep(r.width()), keep(r.height()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    Bytes in(data + 1, size - 1);
    if ((data[0] & 1) == 0) {
        const QVariant value = valueFrom(in, 0);
        try {
            const NativePopoverLayout layout = NativePopoverLayout::fromNative(value);
            if (!(layout.body.width() > 0 && layout.body.height() > 0))
                std::abort(); // a read layout always has a body
            if (const auto geometry = nativeGeometry_(layout)) {
                DesktopPopoverGeometry g = *geometry;
                g.rect = bounded(g.rect);
                g.tip = bounded(QRectF(g.tip, QSizeF())).topLeft();
                const QPainterPath path = shapeOuterPath(popoverShape_(g, QColor(Qt::black)), g.frame());
                (void)path.boundingRect();
            }
        } catch (const FormatError &e) {
            if (!isFixedMessage(e.message()))
                std::abort();
        }
        return 0;
    }
    double v[12];
    for (double &d : v)
        d = in.number();
    const bool preferRight = in.next() & 1;
    const DesktopPopoverGeometry g = DesktopPopoverGeometry::resolve(QRectF(v[0], v[1], v[2], v[3]), QSizeF(v[4], v[5]),
                                                                     QRectF(v[6], v[7], v[8], v[9]), preferRight);
    bool finite = true;
    for (double d : v)
        finite = finite && std::isfinite(d) && std::abs(d) < 1e6;
    if (finite) {
        // Within finite inputs the placement is finite (no clamp between crossed bounds misbehaves).
        for (double d : {g.rect.x(), g.rect.y(), g.rect.width(), g.rect.height(), g.tip.x(), g.tip.y()})
            if (!std::isfinite(d))
                std::abort();
    }
    const DesktopPopoverBorder border(AxisDirection(int(in.next()) % 4), std::isfinite(v[10]) ? std::fmod(v[10], 1e4) : 0);
    const QPainterPath path = border.getOuterPath(bounded(QRectF(0, 0, v[11], v[11] / 2 + 40)));
    (void)path.boundingRect();
    return 0;
}

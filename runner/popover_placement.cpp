/*
 * Chooses a body rectangle and an arrow tip for a popover from its anchor and the nearest
 * monitor's work area, then turns both into a pixel region. PlacePopover has to run first, because
 * BuildPopoverRegion reads the body, edge and tip it stored in the entry. The rounded rectangle
 * and the arrow's triangle add their column spans to one RowSpans, which joins them into a single
 * outline. Placement keeps fractional device pixels; whole pixels appear in the monitor lookup and
 * in the region.
 */
#include "runner/popover_placement.h"

#include <QSize>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace runner {

namespace {

struct Span {
    int x1, x2; // columns x1 .. x2 - 1
};

// The pixel columns whose centres lie in [left, right).
Span centredSpan(double left, double right)
{
    // Column c has its centre at c + 0.5, so 2.5 to 5.5 gives columns 2, 3 and 4. Both ends round
    // by the same rule, so shapes that share an edge neither overlap nor leave a gap.
    return {int(std::ceil(left - 0.5)), int(std::ceil(right - 0.5))};
}

// Rows of spans, turned into a region in Qt's banded form: spans of a row
// sorted and merged where they touch, neighbouring rows with the same spans
// one band.
class RowSpans {
public:
    // Empty spans are dropped before the row is created, so a row present in the map has at least
    // one span.
    void add(int y, Span span)
    {
        if (span.x2 > span.x1)
            rows_[y].push_back(span);
    }

    // The map yields rows from top to bottom, which the banded form needs. Sorting happens in
    // place, so the stored spans are reordered.
    QRegion region()
    {
        std::vector<QRect> rects;
        std::vector<Span> band;
        int bandTop = 0, bandBottom = 0;
        const auto flush = [&] {
            for (const Span &s : band)
                rects.emplace_back(s.x1, bandTop, s.x2 - s.x1, bandBottom - bandTop);
            band.clear();
        };
        for (auto &[y, spans] : rows_) {
            std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.x1 < b.x1; });
            std::vector<Span> merged;
            for (const Span &s : spans) {
                // Touching counts as overlapping because x2 is exclusive: 3..7 and 7..9 become
                // 3..9. The max keeps the wider end when one span lies inside another.
                if (!merged.empty() && s.x1 <= merged.back().x2)
                    merged.back().x2 = std::max(merged.back().x2, s.x2);
                else
                    merged.push_back(s);
            }
            // The row must follow the band directly; without the test on y, equal rows on both
            // sides of an empty row would be joined across it.
            const bool same = !band.empty() && y == bandBottom && merged.size() == band.size() &&
                              std::equal(merged.begin(), merged.end(), band.begin(), [](const Span &a, const Span &b) {
                                  return a.x1 == b.x1 && a.x2 == b.x2;
                              });
            if (same) {
                bandBottom = y + 1;
                continue;
            }
            flush();
            band = std::move(merged);
            bandTop = y;
            bandBottom = y + 1;
        }
        // The loop writes a band out when the next one starts, so the last band is still waiting
        // here.
        flush();
        QRegion out;
        if (!rects.empty())
            out.setRects(rects.data(), int(rects.size()));
        return out;
    }

private:
    std::map<int, std::vector<Span>> rows_;
};

// The rounded rectangle over columns x1 .. x2 - 1 and rows y1 .. y2 - 1 with
// corner ellipses `ew` x `eh`.
void addRoundedRect(RowSpans &rows, int x1, int y1, int x2, int y2, int ew, int eh)
{
    // The corner sizes are full ellipse diameters, halved here to radii. Capping them at the side
    // length keeps opposite corners from crossing: a corner of 24 on a width of 10 gives a radius
    // of 5.
    const double rx = std::min(double(ew), double(x2 - x1)) / 2;
    const double ry = std::min(double(eh), double(y2 - y1)) / 2;
    for (int y = y1; y < y2; ++y) {
        const double cy = y + 0.5;
        double dy = 0;
        if (cy < y1 + ry)
            dy = y1 + ry - cy;
        else if (cy > y2 - ry)
            dy = cy - (y2 - ry);
        // Rows between the corners take the full width. Testing ry also keeps the division below
        // from dividing by zero.
        if (dy <= 0 || ry <= 0) {
            rows.add(y, {x1, x2});
            continue;
        }
        const double t = dy / ry;
        // Ellipse equation solved for the half width at this row. With radius 12 the top row has
        // dy 11.5, so dx is about 3.43 and the row starts 8.57 in, which makes column 9 the first
        // one covered.
        const double dx = rx * std::sqrt(std::max(0.0, 1 - t * t));
        rows.add(y, centredSpan(x1 + rx - dx, x2 - rx + dx));
    }
}

// The triangle through three points, row by row.
void addTriangle(RowSpans &rows, const QPoint (&p)[3])
{
    const int top = std::min({p[0].y(), p[1].y(), p[2].y()});
    const int bottom = std::max({p[0].y(), p[1].y(), p[2].y()});
    for (int y = top; y < bottom; ++y) {
        const double cy = y + 0.5;
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (int i = 0; i < 3; ++i) {
            const QPoint &a = p[i], &b = p[(i + 1) % 3];
            // Horizontal edges are skipped, which also avoids dividing by zero below. Corners are
            // whole numbers and cy ends in .5, so a row never passes exactly through a corner and
            // meets two edges of a proper triangle.
            if (a.y() == b.y() || cy < std::min(a.y(), b.y()) || cy >= std::max(a.y(), b.y()))
                continue;
            const double x = a.x() + (cy - a.y()) * double(b.x() - a.x()) / double(b.y() - a.y());
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        if (lo < hi)
            rows.add(y, centredSpan(lo, hi));
    }
}

} // namespace

double ClampPopover(double v, double lo, double hi)
{
    // Happens when a popover is as wide as the room left for it; the low side then wins.
    if (hi < lo)
        hi = lo;
    if (v > hi)
        return hi;
    if (v < lo)
        return lo;
    return v;
}

int NearestPixel(double v) { return int(std::round(v)); }

const MonitorArea *NearestMonitor(const std::vector<MonitorArea> &monitors, QPoint point)
{
    const MonitorArea *nearest = nullptr;
    int64_t best = std::numeric_limits<int64_t>::max();
    for (const MonitorArea &monitor : monitors) {
        const QRect &r = monitor.rect;
        // The distance is 0 on an axis where the point lies within the monitor. QRect's right()
        // and bottom() are the last pixel inside, and the differences are taken in 64 bits so they
        // cannot overflow an int.
        const int64_t dx = std::max({int64_t(r.left()) - point.x(), int64_t(point.x()) - r.right(), int64_t(0)});
        const int64_t dy = std::max({int64_t(r.top()) - point.y(), int64_t(point.y()) - r.bottom(), int64_t(0)});
        // The strict comparison keeps the earlier monitor on a tie. The result points into the
        // caller's vector, and is null when that is empty.
        if (dx * dx + dy * dy < best) {
            best = dx * dx + dy * dy;
            nearest = &monitor;
        }
    }
    return nearest;
}

void PlacePopover(PopoverEntry &entry, const PlacementDesktop &desktop)
{
    const double s = desktop.scale;
    const double margin = kPopoverMargin * s, gap = kPopoverGap * s;
    const QRectF a = entry.hasAnchor ? entry.anchor : desktop.mainClient;
    const double ax = a.x(), ay = a.y(), aw = a.width();
    double ah = a.height();
    const double ar = ax + aw;

    QRect work(0, 0, desktop.primarySize.width(), desktop.primarySize.height());
    if (const MonitorArea *monitor =
            NearestMonitor(desktop.monitors, QPoint(NearestPixel(ax + aw / 2), NearestPixel(ay + ah / 2))))
        work = monitor->work;
    // The far edges come from position plus size, as QRect::right() would be one pixel short.
    const double L = work.x() + margin, R = double(work.x()) + work.width() - margin;
    const double T = work.y() + margin, B = double(work.y()) + work.height() - margin;

    // Oversized requests shrink to the work area: 720 high in a 600 pixel area at scale 1 becomes
    // 584. The floor of 1 keeps the size positive, since W and H are divisors further down.
    const double W = std::max(1.0, std::min(entry.width * s, R - L));
    const double H = std::max(1.0, std::min(entry.height * s, B - T));
    // An entry can be placed again, so an arrow from an earlier placement must not survive. The
    // empty edge is also what the frame and the region take as "no arrow".
    entry.edge.clear();
    entry.tip = {};

    if (!entry.hasAnchor) {
        entry.body = QRectF(ClampPopover(ax + (aw - W) / 2, L, R - W), ClampPopover(ay + (ah - H) / 2, T, B - H), W, H);
    } else if (entry.anchorBottomRowHeight > 0) {
        // Puts the body's bottom right corner k beyond the anchor's centre on both axes, before
        // clamping. With the centre at x 120 and k 20, the right edge lands at 140.
        const double k = entry.anchorBottomRowHeight * s / 2;
        entry.body = QRectF(ClampPopover(ax + aw / 2 - W + k, L, R - W), ClampPopover(ay + ah / 2 - H + k, T, B - H), W, H);
    } else {
        const double spaceLeft = std::max(0.0, ax - L - gap), spaceRight = std::max(0.0, R - ar - gap);
        const double rightX = ClampPopover(ar + gap, L + gap, R - W);
        const double leftX = ClampPopover(ax - gap - W, L, R - W - gap);
        // Clamping may push the body back over the anchor. That is accepted while the tip still
        // lands on the anchor: with L 8, R 1000, W 412, gap 18 and an anchor from 100 to 700,
        // rightX is 588 and the tip at 570 is within the anchor.
        const bool fitsRight = rightX + W <= R && ax <= rightX - gap && rightX - gap <= ar && rightX - gap >= L;
        const bool fitsLeft = leftX >= L && ax <= leftX + W + gap && leftX + W + gap <= ar && leftX + W + gap <= R;

        enum class Side { right, left, vertical } side = Side::vertical;
        double x = 0;
        if (std::max(spaceLeft, spaceRight) >= W) {
            // Left is taken here when the right lacks room and the entry has no preference for it.
            const bool right = entry.preferRightOfAnchor || spaceRight >= W;
            side = right ? Side::right : Side::left;
            x = right ? rightX : leftX;
        } else if (entry.preferRightOfAnchor || fitsRight) {
            side = Side::right;
            x = rightX;
        } else if (fitsLeft) {
            side = Side::left;
            x = leftX;
        }
        bool below = false;
        if (side == Side::vertical) {
            // An anchor taller than 55 % of the usable height leaves little room above or below,
            // so just a strip at its top is used. The changed height also feeds the sideways
            // placement further down.
            if (ah > (B - T) * 0.55)
                ah = kTallAnchorHeight * s;
            const double spaceAbove = std::max(0.0, ay - T - gap);
            const double spaceBelow = std::max(0.0, B - (ay + ah) - gap);
            below = spaceBelow >= spaceAbove;
            // Compares the share of the body that would fit, not plain pixels. For a body of 412
            // by 720, 206 pixels beside the anchor (0.5) beat 300 below it (0.42).
            if (std::max(spaceLeft, spaceRight) / W > std::max(spaceAbove, spaceBelow) / H) {
                if (spaceRight >= spaceLeft) {
                    side = Side::right;
                    x = ClampPopover(ar, L, R) + gap;
                } else {
                    side = Side::left;
                    x = ClampPopover(ax, L, R) - gap - W;
                }
            }
        }
        if (side != Side::vertical) {
            entry.body = QRectF(x, ClampPopover(ay + (ah - H) / 2, T, B - H), W, H);
            // The edge names the body's own side, so it is the opposite of where the body stands:
            // a body right of the anchor carries its arrow on the left.
            entry.edge = side == Side::right ? "left" : "right";
            entry.tip = QPointF(side == Side::right ? x - gap : x + W + gap, ClampPopover(ay + ah / 2, T, B));
        } else {
            const double tipY = ClampPopover(below ? ay + ah : ay, T, B);
            const double bodyX = ClampPopover(ax + (aw - W) / 2, L, R - W);
            entry.body = QRectF(bodyX, below ? tipY + gap : tipY - gap - H, W, H);
            entry.edge = below ? "up" : "down";
            entry.tip = QPointF(ClampPopover(ax + aw / 2, L, R), tipY);
        }
    }

    entry.frame = entry.body;
    if (!entry.edge.empty()) {
        const QRectF &b = entry.body;
        // The tip lies one gap outside the body, so the frame is the smallest rectangle holding
        // both.
        const double left = std::min(b.x(), entry.tip.x()), top = std::min(b.y(), entry.tip.y());
        const double right = std::max(entry.tip.x(), b.x() + W), bottom = std::max(entry.tip.y(), b.y() + H);
        entry.frame = QRectF(left, top, right - left, bottom - top);
    }
}

QRegion BuildPopoverRegion(const PopoverEntry &entry, QPoint origin, double scale)
{
    const double ox = origin.x(), oy = origin.y();
    const QRectF &b = entry.body;
    const double W = b.width(), H = b.height();
    RowSpans rows;
    const int corner = NearestPixel(kPopoverCorner * scale);
    // The four edges are rounded one by one instead of rounding a width, so the arrow's base,
    // rounded from the same edge value, meets the body without a seam.
    addRoundedRect(rows, NearestPixel(b.x() - ox), NearestPixel(b.y() - oy), NearestPixel(b.x() + W - ox),
                   NearestPixel(b.y() + H - oy), corner, corner);
    if (!entry.edge.empty()) {
        const bool sideways = entry.edge == "left" || entry.edge == "right";
        // Limiting the inset to half the side keeps the clamp range below from inverting; on a
        // side of 40 at scale 1 it is 20, and the arrow sits in the middle.
        const double inset = std::min(kArrowInset * scale, (sideways ? H : W) / 2);
        const double half = kArrowHalfBase * scale;
        const auto at = [&](double x, double y) { return QPoint(NearestPixel(x - ox), NearestPixel(y - oy)); };
        const QPoint tip = at(entry.tip.x(), entry.tip.y());
        if (sideways) {
            const double baseX = entry.edge == "left" ? b.x() : b.x() + W;
            // The base follows the tip but stays clear of the corners, so near a corner the arrow
            // leans. At scale 1 the base starts at least 26 - 14 = 12 pixels in, just where the
            // rounding of radius 12 ends.
            const double centreY = ClampPopover(entry.tip.y(), b.y() + inset, b.y() + H - inset);
            const QPoint corners[3] = {tip, at(baseX, centreY - half), at(baseX, centreY + half)};
            addTriangle(rows, corners);
        } else {
            const double baseY = entry.edge == "up" ? b.y() : b.y() + H;
            const double centreX = ClampPopover(entry.tip.x(), b.x() + inset, b.x() + W - inset);
            const QPoint corners[3] = {tip, at(centreX - half, baseY), at(centreX + half, baseY)};
            addTriangle(rows, corners);
        }
    }
    return rows.region();
}

} // namespace runner

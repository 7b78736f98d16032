// DesktopPopoverGeometry::resolve over 10,000 random anchors, sizes and bounds
// (goal: under 1 µs a call), the in-window choice's placement over as many
// (goal: under 1 µs a call), and the arrow border's outer path (under 5 µs).

#include "shared/presentation/common/popover/desktop_choice_layout.h"
#include "shared/presentation/common/popover/desktop_popover_geometry.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {

struct PlacementCase {
    QRectF anchor;
    QSizeF size;
    QRectF bounds;
    bool preferRight;
};

// Windows of 400 to 2560 wide; anchors from a bare point to a whole day column,
// a few reaching outside the bounds; panel sizes of menus to the editor's.
std::vector<PlacementCase> placementCases(int count)
{
    std::mt19937 random(20);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<PlacementCase> cases;
    cases.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QRectF bounds(16, 16, 400 + unit(random) * 2160, 300 + unit(random) * 1140);
        const double w = unit(random) < 0.1 ? 0 : 8 + unit(random) * 300;
        const double h = unit(random) < 0.2 ? bounds.height() * (0.5 + unit(random) * 0.5) : 8 + unit(random) * 120;
        const QRectF anchor(bounds.left() - 40 + unit(random) * (bounds.width() + 80),
                            bounds.top() - 40 + unit(random) * (bounds.height() + 80), w, h);
        cases.push_back({anchor, QSizeF(120 + unit(random) * 600, 80 + unit(random) * 700), bounds, unit(random) < 0.1});
    }
    return cases;
}

void BM_ResolvePlacement(benchmark::State &state)
{
    const std::vector<PlacementCase> cases = placementCases(10'000);
    for (auto _ : state) {
        for (const PlacementCase &c : cases) {
            const DesktopPopoverGeometry g = DesktopPopoverGeometry::resolve(c.anchor, c.size, c.bounds, c.preferRight);
            benchmark::DoNotOptimize(g);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(cases.size()));
}
BENCHMARK(BM_ResolvePlacement)->Unit(benchmark::kMicrosecond);

struct ChoiceCase {
    QRectF bounds;
    QRectF anchor;
    std::optional<double> rowHeight;
    std::optional<QSizeF> menuSize;
    double arrow;
    double naturalHeight;
};

// Windows of 400 to 2560 wide; bare pointers (context menus of 2 to 12 rows),
// clicked controls (forms, with and without the arrow) and bottom rows, a few
// anchors reaching outside the bounds; content from a line to taller than the window.
std::vector<ChoiceCase> choiceCases(int count)
{
    std::mt19937 random(22);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<ChoiceCase> cases;
    cases.reserve(count);
    for (int i = 0; i < count; ++i) {
        const double margin = unit(random) < 0.2 ? 0 : 16;
        const QRectF bounds(margin, margin, 400 + unit(random) * 2160, 300 + unit(random) * 1140);
        const double kind = unit(random);
        const bool menu = kind < 0.4;
        const bool row = !menu && kind < 0.6;
        const double w = menu ? 0 : 24 + unit(random) * 200;
        const double h = menu ? 0 : 20 + unit(random) * 60;
        const QRectF anchor(bounds.left() - 40 + unit(random) * (bounds.width() + 80),
                            bounds.top() - 40 + unit(random) * (bounds.height() + 80), w, h);
        const std::optional<QSizeF> menuSize =
            menu ? std::optional<QSizeF>(QSizeF(180 + unit(random) * 120, (2 + int(unit(random) * 11)) * 36 + 8))
                 : std::nullopt;
        cases.push_back({bounds, anchor, row ? std::optional<double>(36) : std::nullopt, menuSize,
                         !menu && unit(random) < 0.5 ? 18.0 : 0.0, 20 + unit(random) * 900});
    }
    return cases;
}

void BM_DesktopChoiceLayout(benchmark::State &state)
{
    const std::vector<ChoiceCase> cases = choiceCases(10'000);
    for (auto _ : state) {
        for (const ChoiceCase &c : cases) {
            const DesktopChoiceLayout layout =
                DesktopChoiceLayout::make(c.bounds, c.anchor, c.rowHeight, c.menuSize, c.arrow);
            const DesktopChoiceLayout::Placement placed = layout.place(c.naturalHeight);
            benchmark::DoNotOptimize(placed);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(cases.size()));
}
BENCHMARK(BM_DesktopChoiceLayout)->Unit(benchmark::kMicrosecond);

void BM_BorderOuterPath(benchmark::State &state)
{
    // The editor's panel beside a date, each side in turn, the arrow near and far from the ends.
    const QRectF frame(100, 80, 430, 720);
    const DesktopPopoverBorder borders[] = {
        DesktopPopoverBorder(AxisDirection::left, 300), DesktopPopoverBorder(AxisDirection::right, 10),
        DesktopPopoverBorder(AxisDirection::up, 200), DesktopPopoverBorder(AxisDirection::down, 420)};
    size_t i = 0;
    for (auto _ : state) {
        const QPainterPath path = borders[i++ % 4].getOuterPath(frame);
        benchmark::DoNotOptimize(path);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BorderOuterPath)->Unit(benchmark::kMicrosecond);

// The rare outline that cannot be traced directly (a body shorter than the
// arrow's margins, a tip beyond the end of its edge) goes through the general union.
void BM_BorderOuterPathGeneralUnion(benchmark::State &state)
{
    const DesktopPopoverBorder border(AxisDirection::up, -30);
    const QRectF frame(100, 80, 430, 300);
    for (auto _ : state) {
        const QPainterPath path = border.getOuterPath(frame);
        benchmark::DoNotOptimize(path);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BorderOuterPathGeneralUnion)->Unit(benchmark::kMicrosecond);

} // namespace

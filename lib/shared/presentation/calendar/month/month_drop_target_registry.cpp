/*
 * Keeps the drop regions in registration order and puts each question about a drag to them in
 * turn. Regions are held weakly, so a destroyed one is skipped until a later unregister call
 * sweeps it out.
 */
#include "shared/presentation/calendar/month/month_drop_target_registry.h"

#include <algorithm>

void MonthDropTargetRegistry::registerRegion(QObject *region, DateAt dateAt, Hover hover)
{
    // Replacing in place keeps the region's rank, which decides who answers first in dateAt().
    for (Region &r : regions_) {
        if (r.region == region) {
            r.dateAt = std::move(dateAt);
            r.hover = std::move(hover);
            return;
        }
    }
    regions_.push_back(Region{region, std::move(dateAt), std::move(hover)});
}

void MonthDropTargetRegistry::unregisterRegion(QObject *region)
{
    // Entries of destroyed regions go too.
    std::erase_if(regions_, [region](const Region &r) { return r.region == region || !r.region; });
}

bool MonthDropTargetRegistry::contains(const QObject *region) const
{
    return std::any_of(regions_.begin(), regions_.end(), [region](const Region &r) { return r.region == region; });
}

std::optional<CivilDate> MonthDropTargetRegistry::dateAt(QPointF global) const
{
    // A copy: an answer may unregister a region.
    const std::vector<Region> regions = regions_;
    for (const Region &r : regions) {
        if (!r.region || !r.dateAt)
            continue;
        if (std::optional<CivilDate> date = r.dateAt(global))
            return date;
    }
    return std::nullopt;
}

void MonthDropTargetRegistry::hover(std::optional<QPointF> global) const
{
    // Copied so that a callback changing the registry cannot invalidate this loop.
    const std::vector<Region> regions = regions_;
    for (const Region &r : regions)
        if (r.region && r.hover)
            r.hover(global);
}

MonthDropTargetRegistry *MonthDropTargetScope::maybeOf(QWidget *from)
{
    const auto *value = Scope::maybeOf(from);
    // Null when there is no scope.
    return value ? *value : nullptr;
}

#pragma once

#include "shared/app/scope.h"
#include "shared/utils/civil_date.h"

#include <QPointF>
#include <QPointer>
#include <functional>
#include <optional>
#include <vector>

// Where the week rows of a month view accept a dragged event when the view
// tracks the drag itself (phone hosts): each row registers its drop region
// with the date under a global position and its hover feedback, and the view
// asks them while the drag runs.
class MonthDropTargetRegistry {
public:
    // A global position to the day under it, or none.
    using DateAt = std::function<std::optional<CivilDate>(QPointF)>;
    // The dragged event is at this global position; none: it left.
    using Hover = std::function<void(std::optional<QPointF>)>;

    // Registering a region again replaces its functions.
    void registerRegion(QObject *region, DateAt dateAt, Hover hover);
    void unregisterRegion(QObject *region);
    bool contains(const QObject *region) const;
    int size() const { return int(regions_.size()); }

    // The first region's answer that names a day.
    std::optional<CivilDate> dateAt(QPointF global) const;
    // Tells every region where the drag is.
    void hover(std::optional<QPointF> global) const;

private:
    struct Region {
        QPointer<QObject> region;
        DateAt dateAt;
        Hover hover;
    };
    std::vector<Region> regions_;
};

// Publishes a registry to the rows below a month view.
class MonthDropTargetScope : public ui::Scope<MonthDropTargetScope, MonthDropTargetRegistry *> {
public:
    MonthDropTargetScope(QWidget *host, MonthDropTargetRegistry *registry) : Scope(host, registry) {}

    // The nearest registry (a dependency of the nearest view), or none.
    static MonthDropTargetRegistry *maybeOf(QWidget *from);
};

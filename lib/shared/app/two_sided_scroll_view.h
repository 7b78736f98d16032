#pragma once

#include "shared/app/scroll_position.h"
#include "shared/app/view.h"
#include "shared/utils/observable.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace ui {

class DragRecognizer;

// An item of a TwoSidedScrollView that builds only the part of itself the view
// shows or holds in its cache extent. After placing it, the view tells it that
// part, in the item's own coordinates; the item builds what overlaps it, drops
// the rest and says by how much its height changed (rows measured for the first
// time) above the view's top and below its bottom, so the view keeps still
// what shows.
class PartialItem {
public:
    struct Window {
        double low = 0;
        double high = 0;
        double viewTop = 0;
        double viewBottom = 0;
    };
    struct Growth {
        double aboveView = 0;
        double belowView = 0;
    };
    virtual ~PartialItem() = default;
    virtual Growth showPart(const Window &window) = 0;
};
class GestureDetector;
class PointerListener;

// A vertical list that grows lazily on both sides of an anchor item: index 0 is
// the anchor, at offset 0 the top of the view (below `leadingInset`); indices
// 1, 2, ... follow it downwards and -1, -2, ... lie above it, reached by
// scrolling to negative offsets. Both sides are bounded (`setItemCounts`). Items
// are widgets of any height (their height for the view's width), built on
// demand while they lie within the view or `cacheExtent` beyond either edge, and
// dropped (their heights remembered) once they leave it. A change of height of
// an item that lies wholly between the anchor and the view corrects the offset,
// so what shows does not move. A new identity gives a fresh viewport: no items,
// no remembered heights, a new scroll position at 0 (the old one is disposed
// after the next frame). Layout and painting run as frame phases, so
// `FrameScheduler::isInFrame()` tells code called from inside them to wait.
// Wheels scroll it (a wheel stream per position); touch and stylus drags too.
// An item widget that is also a `PartialItem` builds only its own part within
// the extent (a long item: a day with a hundred rows).
class TwoSidedScrollView : public View {

public:
    // Builds the widget of an item (parented by the view).
    using Builder = std::function<QWidget *(qint64 index, QWidget *parent)>;

    explicit TwoSidedScrollView(QWidget *parent = nullptr, Clock &clock = Clock::instance());
    ~TwoSidedScrollView() override;

    // Items from the anchor on (the anchor included), and before it.
    void setItemCounts(qint64 fromAnchor, qint64 beforeAnchor);
    qint64 itemsFromAnchor() const { return fromAnchor_; }
    qint64 itemsBeforeAnchor() const { return beforeAnchor_; }
    void setBuilder(Builder builder);
    // Space above the anchor item at offset 0 (below the items before it).
    void setLeadingInset(double inset);
    double leadingInset() const { return inset_; }
    void setCacheExtent(double extent);
    double cacheExtent() const { return cacheExtent_; }

    // A different identity starts a fresh viewport (see above).
    void setIdentity(const QString &identity);
    const QString &identity() const { return identity_; }
    // A fresh viewport under the same identity.
    void resetViewport();

    // The position of the current viewport. Replaced with the identity.
    ScrollPosition &position() const { return *position_; }
    std::shared_ptr<ScrollPosition> positionHandle() const { return position_; }

    // Builds every built item again, and lays out (on the next turn).
    void invalidate() { markNeedsRebuild(); }
    // Lays out now: builds what came into the extent, drops what left it.
    void layoutItems();

    // The laid-out items, in index order.
    QList<qint64> builtIndices() const;
    QWidget *itemWidget(qint64 index) const;
    // A laid-out item's box in the view's coordinates.
    std::optional<QRectF> itemRect(qint64 index) const;
    // The range of items laid out now and its boxes: walk it for tracking.
    struct Placed {
        qint64 index = 0;
        QRectF rect;
    };
    QList<Placed> placedItems() const;

    // How many item widgets were built since the view was made (benchmarks).
    quint64 buildCount() const { return buildCount_; }

    // Whether wheels and touch drags scroll it (on by default).
    void setUserScrollEnabled(bool enabled) { userScroll_ = enabled; }
    // What a touch drag across the axis scrolls instead (a row that scrolls
    // sideways under the press, at a point of the view), or none.
    using CrossAxisTarget = std::function<std::shared_ptr<ScrollPosition>(QPointF at)>;
    void setCrossAxisDragTarget(CrossAxisTarget target) { crossAxis_ = std::move(target); }

    // After every layout pass.
    [[nodiscard]] Subscription listenLayout(std::function<void()> listener) { return laidOut_.listen(std::move(listener)); }

    QSize sizeHint() const override { return QSize(320, 480); }

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Item {
        QPointer<QWidget> widget;
        double top = 0;
        double height = 0;
    };
    struct LayoutSignal : Observable {
        void fire() { notifyListeners(); }
    };

    void attachPosition();
    double measure(QWidget *widget) const;
    // Lets a partial item build its part; its height again.
    double showPart(QWidget *widget, double top, double height, double offset, double low, double high,
                    PartialItem::Growth &growth) const;
    QWidget *build(qint64 index);
    void release(Item &item);
    void onWheel(double delta);

    Clock *clock_;
    Builder builder_;
    qint64 fromAnchor_ = 1;
    qint64 beforeAnchor_ = 0;
    double inset_ = 0;
    double cacheExtent_ = 250;
    QString identity_;
    std::shared_ptr<ScrollPosition> position_;
    Subscription offsetListener_;
    // Remembered heights of items measured once, laid out or not.
    QHash<qint64, double> heights_;
    std::map<qint64, Item> items_;
    bool layingOut_ = false;
    bool userScroll_ = true;
    CrossAxisTarget crossAxis_;
    quint64 buildCount_ = 0;
    PointerListener *wheelListener_ = nullptr;
    GestureDetector *drags_ = nullptr;
    LayoutSignal laidOut_;
};

} // namespace ui

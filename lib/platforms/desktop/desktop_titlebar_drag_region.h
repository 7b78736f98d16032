#pragma once

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>

namespace ui {
class GestureDetector;
class PointerListener;
struct PointerEvent;
} // namespace ui

namespace app {

// The part of a title bar that moves the window. A mouse press of the primary
// button alone that travels 4 or more moves it, also when it went down on a
// control of the child (whose press is then cancelled, so it does not act); a
// touch, pen or trackpad pan moves it as soon as it is a pan. A double click
// and a secondary click where the child takes no press itself give
// `onDoubleTap` and `onSecondaryTap`. The host counts the whole area as a
// control. Given `onRegionChanged` when it is made, it reports its rectangle in
// the view's coordinates after each drawn frame in which that changed, and none
// when it is hidden or goes after a report.
class DesktopTitlebarDragRegion : public QWidget {
    Q_OBJECT

public:
    using RegionChanged = std::function<void(std::optional<QRectF>)>;
    struct Callbacks {
        std::function<void()> onDragStart;
        std::function<void()> onDoubleTap;
        std::function<void()> onSecondaryTap;
        RegionChanged onRegionChanged;
    };

    // A press moves the window once it has travelled this far.
    static constexpr double kDragDistance = 4;

    DesktopTitlebarDragRegion(QWidget *child, Callbacks callbacks, QWidget *parent = nullptr);
    ~DesktopTitlebarDragRegion() override;

    QWidget *child() const { return child_; }
    // New callbacks. Reporting runs only when asked for at creation, and stops
    // for good once `onRegionChanged` is none.
    void setCallbacks(Callbacks callbacks);
    const std::optional<QRectF> &reportedRegion() const { return reported_; }

protected:
    bool event(QEvent *event) override;

private:
    void pointerMoved(const ui::PointerEvent &event);
    // Whether the child takes the press itself (one of its controls lies under it).
    bool childTakes(const ui::PointerEvent &down) const;
    void watchRegion();
    void checkRegion();
    void report(std::optional<QRectF> region);

    QWidget *child_;
    Callbacks callbacks_;
    ui::PointerListener *listener_;
    ui::GestureDetector *taps_;
    ui::GestureDetector *pans_;
    std::optional<int> tracked_;
    QPointF downAt_;
    std::optional<QRectF> reported_;
};

} // namespace app

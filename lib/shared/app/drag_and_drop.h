#pragma once

#include "shared/app/gesture_recognizers.h"
#include "shared/app/pointer_router.h"
#include "shared/utils/clock.h"

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace ui {

class Overlay;
class DragSession;

// What travels with an in-app drag: one value of any type. Targets ask for the
// type they take (`as<T>()` answers nullptr for any other), so a date cell
// never mistakes a dragged colour for a dragged event.
class DragData {
public:
    DragData() = default;
    template <typename T> static DragData of(T value)
    {
        DragData data;
        data.value_ = std::move(value);
        return data;
    }
    template <typename T> const T *as() const { return std::any_cast<T>(&value_); }
    template <typename T> bool is() const { return as<T>() != nullptr; }
    bool isEmpty() const { return !value_.has_value(); }

private:
    std::any value_;
};

// How a drag ended, as its source hears it.
enum class DragOutcome : quint8 {
    accepted, // dropped on a target that took it
    rejected, // released where no target took it
    cancelled, // the pointer was cancelled (Escape, a touch cancel, the window went)
};

struct DragStartDetails {
    // Where the pointer is when the drag starts, in view coordinates.
    QPointF position;
    // Where the source was grabbed, in the source's coordinates.
    QPointF grabPoint;
    // The pointer's place within the feedback (the feedback's top left is
    // position - feedbackOffset).
    QPointF feedbackOffset;
    PointerDevice device = PointerDevice::mouse;
    int pointer = 0;
};

struct DragEndDetails {
    QPointF position; // the last pointer position, view coordinates
    DragOutcome outcome = DragOutcome::rejected;
};

// Makes a widget a drag source. A press on it (or inside it) becomes a drag
// once it moves beyond the drag slop (pointer devices) or once it has been
// held for `holdMs` within the touch slop (touch); it competes in the press's
// gesture arena like any recogniser, so a tap beside it still wins a tap.
// The drag itself (DragSession) follows the pointer from then on, even if the
// source widget goes meanwhile (a list rebuilt under the drag): the callbacks
// of the configuration the drag started with are kept and called to the end,
// so they must not capture the source widget itself (capture a QPointer).
class DragSource : public QObject {
    Q_OBJECT

public:
    struct Config {
        // The payload, asked for when the drag starts. Required.
        std::function<DragData()> data;
        // The floating image, built when the drag starts; the session puts it
        // into the overlay (it lets every press through) and deletes it at the end.
        std::function<QWidget *()> feedback;
        // The pointer's place within the feedback, from the grab point; by
        // default the grab point itself, so the feedback covers the source.
        std::function<QPointF(QPointF grabPoint)> feedbackOffset;
        // Whether this press starts on movement; else after the hold. By
        // default movement for every device but touch.
        std::function<bool(const PointerEvent &down)> startsOnMove;
        qint64 holdMs = kLongPressTimeoutMs;
        // No drag starts while this answers false.
        std::function<bool()> enabled;
        // Where the feedback goes; by default the outermost overlay above the host.
        std::function<Overlay *()> overlay;

        std::function<void(const DragStartDetails &)> onStarted;
        // Every move, with the pointer's position in view coordinates.
        std::function<void(QPointF)> onUpdate;
        std::function<void(const DragEndDetails &)> onEnd;
    };

    DragSource(QWidget *host, Config config, Clock &clock = Clock::instance());
    ~DragSource() override;

    QWidget *host() const { return host_; }
    void setConfig(Config config) { config_ = std::move(config); }
    const Config &config() const { return config_; }
    // A drag this source started runs.
    bool isDragging() const;
    // Starts this source's drag for a press that is already down but went down
    // elsewhere (another widget saw the drag begin and hands it over, as the
    // month's overflow popover does): the session takes that pointer from here
    // exactly as if the press had been this source's. `event` is the pointer's
    // latest event (its position is where the drag starts), `origin` where the
    // press went down, both in view coordinates. False, and nothing starts,
    // when a drag runs, there is no payload or the pointer is no longer down.
    bool startDrag(const PointerEvent &event, QPointF origin);
    // Starts this source's drag for a pointer the window system carries
    // outside the application's windows (a macOS popover's native pointer
    // drag): no pointer of the gesture kit follows it, so the caller moves
    // it (`DragSession::update`) and ends it (`drop`, `cancel`). `view` is
    // the view its positions lie in, `position` where it starts (the grab
    // point too). False, and nothing starts, when a drag runs or there is
    // no payload.
    bool startDetachedDrag(ViewId view, QPointF position);

signals:
    // The drag this source started began (true) or ended (false).
    void draggingChanged(bool dragging);

private:
    friend class DragSession;
    class Recognizer;
    void begin(const PointerEvent &event, QPointF origin);

    QWidget *host_;
    Config config_;
    QPointer<GestureDetector> detector_;
};

// Makes a widget a place to drop on. While a drag runs, the targets under the
// pointer are looked up innermost first (Qt's hit test: hidden widgets and
// widgets transparent for mouse events are passed by); entering one asks
// `willAccept`, and the first that says yes is the drag's target: it hears
// `onMove` on every move (also the first), `onLeave` when the pointer leaves
// it or the drag is cancelled, `onAccept` when the drag is dropped on it. A
// target that said no hears nothing more until the drag leaves it and comes
// back. Positions are in view coordinates (`host()->mapFrom(host()->window(), p)`
// gives the host's own).
class DropTarget : public QObject {
    Q_OBJECT

public:
    struct Config {
        // Asked when the drag enters; missing: any payload is taken.
        std::function<bool(const DragData &, QPointF position)> willAccept;
        std::function<void(const DragData &, QPointF position)> onMove;
        std::function<void(const DragData &)> onLeave;
        std::function<void(const DragData &, QPointF position)> onAccept;
    };

    // A target that takes payloads of type T only (others pass it by as if it
    // said no), its handlers given the value.
    template <typename T> struct For {
        std::function<bool(const T &, QPointF)> willAccept;
        std::function<void(const T &, QPointF)> onMove;
        std::function<void(const T &)> onLeave;
        std::function<void(const T &, QPointF)> onAccept;
        operator Config() const;
    };

    DropTarget(QWidget *host, Config config);
    ~DropTarget() override;

    QWidget *host() const { return host_; }
    void setConfig(Config config) { config_ = std::move(config); }
    // The running drag has this target.
    bool isActive() const;

private:
    friend class DragSession;
    QWidget *host_;
    Config config_;
};

// The one running drag, from its start to its end. It follows its pointer
// through the gesture kit's route of that pointer: cancelling the pointer
// (`PointerRouter::cancelPointer`, as DesktopEventDragCancellation does on
// Escape) ends it as cancelled, and the rest of that press is dropped.
class DragSession final : public PointerHandler {
public:
    // The running drag, or nullptr.
    static DragSession *current();

    const DragData &data() const { return data_; }
    int pointer() const { return pointer_; }
    ViewId view() const { return view_; }
    QPointF position() const { return position_; }
    QPointF grabPoint() const { return grabPoint_; }
    QPointF feedbackOffset() const { return feedbackOffset_; }
    QWidget *feedback() const { return feedback_; }
    // The source's widget while it stands (nullptr once it went).
    DragSource *source() const { return source_; }
    DropTarget *target() const { return target_; }

    // Ends the drag as cancelled (through the pointer, as Escape does).
    void cancel();
    // A drag no pointer of the kit follows (`DragSource::startDetachedDrag`):
    // its caller moves it and drops it where it is.
    bool isDetached() const { return detached_; }
    void update(QPointF position);
    void drop();
    // Looks for the target under the pointer again: the content moved under a
    // pointer that did not (an automatic scroll).
    void refresh();

    void handlePointerEvent(const PointerEvent &event) override;

private:
    friend class DragSource;
    DragSession(DragSource *source, const PointerEvent &event, QPointF origin, bool detached = false);
    ~DragSession() = default;
    void start(QWidget *host);
    void moveTo(QPointF position);
    void placeFeedback();
    void retarget();
    std::vector<DropTarget *> targetsAt(QPointF position) const;
    void finish(DragOutcome outcome);

    DragSource::Config config_;
    QPointer<DragSource> source_;
    DragData data_;
    int pointer_ = 0;
    bool detached_ = false;
    PointerDevice device_ = PointerDevice::mouse;
    ViewId view_ = nullptr;
    QPointF position_;
    QPointF grabPoint_;
    QPointF feedbackOffset_;
    QPointer<Overlay> overlay_;
    QPointer<QWidget> feedback_;
    std::shared_ptr<QPoint> feedbackAt_ = std::make_shared<QPoint>();
    QPointer<DropTarget> target_;
    // The targets under the pointer that said no (asked again only once the
    // pointer has left them).
    std::vector<QPointer<DropTarget>> declined_;
};

template <typename T> DropTarget::For<T>::operator DropTarget::Config() const
{
    Config config;
    config.willAccept = [accept = willAccept](const DragData &data, QPointF p) {
        const T *value = data.as<T>();
        return value && (!accept || accept(*value, p));
    };
    if (onMove)
        config.onMove = [move = onMove](const DragData &data, QPointF p) {
            if (const T *value = data.as<T>())
                move(*value, p);
        };
    if (onLeave)
        config.onLeave = [leave = onLeave](const DragData &data) {
            if (const T *value = data.as<T>())
                leave(*value);
        };
    if (onAccept)
        config.onAccept = [take = onAccept](const DragData &data, QPointF p) {
            if (const T *value = data.as<T>())
                take(*value, p);
        };
    return config;
}

} // namespace ui

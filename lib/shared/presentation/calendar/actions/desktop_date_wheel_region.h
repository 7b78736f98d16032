#pragma once

#include "shared/app/view.h"
#include "shared/utils/clock.h"

#include <QPointer>
#include <functional>
#include <memory>

namespace ui {
class PointerListener;
struct PointerEvent;
} // namespace ui

// Turns one wheel gesture into at most one date step: the wheel events of a
// stream (none 250 ms apart) add up their vertical travel, a reversal starts
// the sum over, and the stream steps once when the sum reaches 36 (or at its
// first event, when stepping at once). Its timer runs on the clock it was made with.
class DesktopDateWheelController {
public:
    static constexpr double stepDistance = 36;
    static constexpr qint64 quietMs = 250;

    explicit DesktopDateWheelController(Clock &clock = Clock::instance());
    ~DesktopDateWheelController();
    DesktopDateWheelController(const DesktopDateWheelController &) = delete;
    DesktopDateWheelController &operator=(const DesktopDateWheelController &) = delete;

    // A wheel event that an outer listener hears and the region does not (the
    // month view's horizontal pager): keeps a stream that has stepped running.
    void trackScrollStream(const ui::PointerEvent &event);

    // One counted wheel event of `dy` (positive: down, forward).
    void scroll_(const std::function<void(int)> &onStep, bool immediate, double dy);
    void reset_();

    bool isIdle() const { return !quiet_.isActive() && accumulated_ == 0 && !stepped_; }
    bool hasStepped() const { return stepped_; }
    double accumulated() const { return accumulated_; }

private:
    void extendStream();

    ClockTimer quiet_;
    double accumulated_ = 0;
    bool stepped_ = false;
};

// The mouse wheel pages the calendar on desktop hosts: a wheel gesture over
// the region moves one date step (`onStep` with +1 for down, -1 for up). In
// overlay mode (`mouseWheelOnly`, over the day and week content) only a plain
// mouse wheel counts, with no button held and neither Alt nor Shift, and it
// steps on its first notch; a trackpad, a modifier or a held button leave the
// wheel to the content, which scrolls. Of nested regions only the innermost
// under the pointer takes a wheel event, and one it takes goes no further.
class DesktopDateWheelRegion : public ui::View {
    Q_OBJECT

public:
    struct Config {
        std::function<void(int step)> onStep;
        // Asked before every use; false turns the region off and ends its stream.
        std::function<bool()> enabled;
        // Shared between regions (the month pages); none: the region's own.
        DesktopDateWheelController *controller = nullptr;
        bool mouseWheelOnly = false;
    };

    DesktopDateWheelRegion(QWidget *child, Config config, QWidget *parent = nullptr);
    // Ends its own stream; a shared controller is its owner's.
    ~DesktopDateWheelRegion() override;

    QWidget *child() const { return child_; }
    const Config &config() const { return config_; }
    void setConfig(Config config) { config_ = std::move(config); }
    DesktopDateWheelController &controller() { return config_.controller ? *config_.controller : own_; }

protected:
    void rebuild() override {}

private:
    void signal(const ui::PointerEvent &event);
    bool isEnabled_() const { return !config_.enabled || config_.enabled(); }

    QWidget *child_;
    Config config_;
    DesktopDateWheelController own_;
    ui::PointerListener *listener_ = nullptr;
};

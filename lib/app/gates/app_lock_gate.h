#pragma once

#include "app/gates/gate_view.h"
#include "shared/app/frame_scheduler.h"
#include "shared/utils/observable.h"

#include <functional>

// Never locks: relays the lifecycle to the reminder service, so that reminder
// activations are held back while the application is not resumed.
class AppLockGate : public GateView {
    Q_OBJECT

public:
    using PresentationCallback = std::function<void(bool allowed)>;

    AppLockGate(PresentationCallback onPresentationAllowed, QWidget *child, QWidget *parent = nullptr);
    ~AppLockGate() override;

    // The parent rebuilt the gate: presentation is allowed again after the next frame.
    void setPresentationCallback(PresentationCallback onPresentationAllowed);

private:
    void allowAfterFrame();

    PresentationCallback callback_;
    Subscription lifecycle_;
    ui::FrameRequest allow_;
};

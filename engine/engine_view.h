#pragma once

// The widget the host owns and the application module draws into. The module
// puts its root widget in a layout that fills the view.

#include <QEvent>
#include <QWidget>
#include <functional>
#include <vector>

namespace engine {

class EngineView : public QWidget {
    Q_OBJECT

public:
    explicit EngineView(QWidget *parent = nullptr);
    ~EngineView() override;

    // Runs `callback` once, after the next paint of the view or of anything in
    // it. A request when none is pending asks for a repaint so that the frame
    // comes; frames only come while the view is visible.
    void requestNextFrame(std::function<void()> callback);
    int pendingFrameCallbacks() const { return int(pending_.size()); }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static QEvent::Type frameCheckEvent();
    void runFrameCallbacks();

    std::vector<std::function<void()>> pending_;
    bool watching_ = false;
    bool runQueued_ = false;
};

} // namespace engine

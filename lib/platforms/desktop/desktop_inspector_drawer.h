#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

namespace app {

// The inspector as the workspace's end drawer, over everything else: the
// panel along the right edge, below the toolbar block's height, and a scrim
// over the rest that closes the drawer when pressed.
class InspectorDrawer final : public QWidget {
public:
    static constexpr double kScrimOpacity = 0.28;

    InspectorDrawer(std::function<void()> onDismiss, QWidget *parent);

    // The inspector view it holds, the panel's width and the room kept above the view.
    void setPanel(QWidget *view, int width, int topPadding);
    QWidget *view() const { return view_; }
    QRect panelRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void place();

    std::function<void()> onDismiss_;
    QPointer<QWidget> view_;
    int width_ = 0;
    int topPadding_ = 0;
};

} // namespace app

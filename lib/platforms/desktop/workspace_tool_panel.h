#pragma once

#include "platforms/desktop/workspace_tool.h"
#include "shared/app/navigator.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

namespace ui {
class Animation;
}

namespace app {

// The routes pushed on a tool panel's navigator and not popped yet, in push
// order. Removals and replacements are not followed.
class ToolRoutes final : public ui::NavigatorObserver {
public:
    const QList<QPointer<ui::Route>> &pushedRoutes() const { return pushed_; }
    // The last pushed route still there; none.
    ui::Route *last() const;

    void didPush(ui::Route *route, ui::Route *previous) override;
    void didPop(ui::Route *route, ui::Route *previous) override;

private:
    QList<QPointer<ui::Route>> pushed_;
};

// One shown tool of the tool column: its own navigator (so the tool keeps
// its pages while another lies on top), the slide that brings it in from the
// left, and its place in the stacking order.
class ToolPanel {
public:
    static constexpr qint64 kSlideMs = 240;

    ToolPanel(WorkspaceTool tool, int order);
    ~ToolPanel();
    ToolPanel(const ToolPanel &) = delete;
    ToolPanel &operator=(const ToolPanel &) = delete;

    WorkspaceTool tool() const { return tool_; }
    int panelOrder() const { return order_; }
    void setPanelOrder(int order) { order_ = order; }
    ui::Animation &slideController() const { return *slide_; }
    const ToolRoutes &routeObserver() const { return routes_; }
    // None until the column built the panel, and after it went.
    ui::Navigator *navigator() const { return navigator_; }
    QWidget *slideWidget() const { return widget_; }

    // Builds the panel's page stack in `column`: a panel scope for the
    // platform, the navigator, and the root route `root` made for it.
    void build(QWidget *column, bool macOS, ui::Route *root);

private:
    WorkspaceTool tool_;
    int order_;
    std::unique_ptr<ui::Animation> slide_;
    ToolRoutes routes_;
    QPointer<QWidget> widget_;
    QPointer<ui::Navigator> navigator_;
};

// The tool column's content: the panels stacked by their order, each shifted
// by its slide, clipped to the column. Only the top panel takes input and runs
// its animations; the one below stays drawn while the top one slides in, and
// panels leaving are drawn until they are gone. Every other panel keeps its
// pages without being laid out or drawn.
class ToolColumn final : public QWidget {
    Q_OBJECT

public:
    struct Entry {
        ToolPanel *panel = nullptr;
        bool exiting = false;
    };

    explicit ToolColumn(QWidget *parent = nullptr);

    // The open panels in their order (the last is the top) and the leaving ones.
    void setEntries(QList<ToolPanel *> open, QList<ToolPanel *> exiting);
    // Places the panels again (a slide moved).
    void relayout();
    // How often the column placed its panels, for the benchmarks.
    int layouts() const { return layouts_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QList<ToolPanel *> open_;
    QList<ToolPanel *> exiting_;
    int layouts_ = 0;
};

} // namespace app

/*
 * Builds the sliding tool panels and places them in their column. build() gives a panel a hidden
 * slide widget with a navigator whose pushes and pops are recorded; setEntries() then hands the
 * panels to the column, and relayout() decides which are shown, which one is live and how far each
 * has slid in. The column reads the slide animations without listening to them, so relayout() has
 * to be called whenever one moves. It keeps plain pointers and owns no panel.
 */
#include "platforms/desktop/workspace_tool_panel.h"

#include "shared/app/animation.h"
#include "shared/app/inert.h"
#include "shared/app/ticker_mode.h"
#include "shared/presentation/common/popover/desktop_panel_scope.h"

#include <QResizeEvent>
#include <algorithm>
#include <cmath>

namespace app {

namespace {

// A panel of the column: its navigator fills it, and Tab never leaves it.
class ToolSlide final : public QWidget {
public:
    explicit ToolSlide(QWidget *parent) : QWidget(parent) {}
    void setNavigator(QWidget *navigator)
    {
        navigator_ = navigator;
        navigator_->setGeometry(rect());
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (navigator_)
            navigator_->setGeometry(rect());
    }
    // When no other widget qualifies, the walk comes back to its start and still returns true:
    // focus stays put and Tab is used up here.
    bool focusNextPrevChild(bool next) override
    {
        // The focus chain runs through the whole window: walk it, but stay inside.
        QWidget *start = focusWidget();
        if (!start || !isAncestorOf(start))
            return QWidget::focusNextPrevChild(next);
        QWidget *w = start;
        do {
            w = next ? w->nextInFocusChain() : w->previousInFocusChain();
            if (w != start && isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this)
                && w->isEnabled()) {
                w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        } while (w != start);
        return true;
    }

private:
    QPointer<QWidget> navigator_;
};

} // namespace

ui::Route *ToolRoutes::last() const
{
    // Newest first, skipping routes destroyed without a pop, whose guarded pointers are now null.
    for (auto it = pushed_.rbegin(); it != pushed_.rend(); ++it)
        if (*it)
            return *it;
    return nullptr;
}

void ToolRoutes::didPush(ui::Route *route, ui::Route *)
{
    pushed_.append(route);
}

void ToolRoutes::didPop(ui::Route *route, ui::Route *)
{
    pushed_.removeAll(route);
}

ToolPanel::ToolPanel(WorkspaceTool tool, int order)
    : tool_(tool), order_(order), slide_(std::make_unique<ui::Animation>(kSlideMs, ui::Curve::easeInOut))
{
}

ToolPanel::~ToolPanel()
{
    // Detached first, because routes_ dies with this object while the navigator could still report
    // to it. Both widget pointers are guarded, so they are null if the column has already deleted
    // its children.
    if (navigator_)
        navigator_->removeObserver(&routes_);
    delete widget_.data();
}

void ToolPanel::build(QWidget *column, bool macOS, ui::Route *root)
{
    auto *slide = new ToolSlide(column);
    slide->setObjectName(QStringLiteral("macos-tool-slide-") + workspace_tool::name(tool_));
    new DesktopPanelScope(slide, {macOS ? TargetPlatform::macOS : TargetPlatform::windows, false});
    auto *navigator = new ui::Navigator(slide);
    navigator->setObjectName(QStringLiteral("macos-tool-navigator-") + workspace_tool::name(tool_));
    slide->setNavigator(navigator);
    // Added before the root is pushed, so that push is observed like the later ones.
    navigator->addObserver(&routes_);
    widget_ = slide;
    navigator_ = navigator;
    slide->setGeometry(column->rect());
    slide->hide();
    navigator->pushRoute(root);
}

ToolColumn::ToolColumn(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("macos-tool-panel"));
}

void ToolColumn::setEntries(QList<ToolPanel *> open, QList<ToolPanel *> exiting)
{
    open_ = std::move(open);
    exiting_ = std::move(exiting);
    relayout();
}

void ToolColumn::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void ToolColumn::relayout()
{
    ++layouts_;
    ToolPanel *top = open_.isEmpty() ? nullptr : open_.last();
    ToolPanel *below = open_.size() >= 2 ? open_[open_.size() - 2] : nullptr;
    const bool topSliding = top && top->slideController().progress() < 1;
    QList<ToolPanel *> all = open_ + exiting_;
    // Ascending, so the raise() ending each turn leaves the highest order on top. With equal
    // orders, leaving panels lie over open ones.
    std::stable_sort(all.begin(), all.end(),
                     [](const ToolPanel *a, const ToolPanel *b) { return a->panelOrder() < b->panelOrder(); });
    for (ToolPanel *panel : all) {
        QWidget *slide = panel->slideWidget();
        if (!slide)
            continue;
        const bool shown = panel == top || exiting_.contains(panel) || (panel == below && topSliding);
        const bool isTop = panel == top;
        // Inert must be the opposite of top, so equal values mean the flag is out of date.
        if (ui::isInert(slide) == isTop)
            ui::setInert(slide, !isTop);
        if (ui::tickersEnabled(slide) != isTop)
            ui::setTickersEnabled(slide, isTop);
        if (!shown) {
            slide->hide();
            continue;
        }
        // At value 0 the panel is one full width to the left, at 1 in place: 0.25 in a column of
        // 400 gives -300.
        const double offset = -(1.0 - panel->slideController().value()) * width();
        slide->setGeometry(int(std::lround(offset)), 0, width(), height());
        slide->show();
        slide->raise();
    }
}

} // namespace app

#pragma once

#include "shared/app/animation.h"
#include "shared/app/view.h"

#include <QPointer>
#include <QRect>
#include <QRectF>
#include <functional>
#include <memory>
#include <optional>

class MacOSSectionFrame;

namespace app {

class DesktopWindowBrand;
class MacOSWindowChrome;

// What the macOS shell's layout follows (logical pixels).
struct MacOSShellLayoutInputs {
    // The shell's whole width and height.
    QSizeF size;
    // The window width added for the tool panel (E).
    double toolWindowExpansion = 0;
    // The calendar's width held while the window grows for the inspector (F).
    std::optional<double> fixedContentWidth;
    bool inlineInspector = false;
    bool toolPanelPresent = false;
    // The eased progress of the inspector and the tool panel, 0 to 1.
    double inspectorProgress = 0;
    double toolProgress = 0;
    double titlebarHeight = 28;
    // The toolbar's height at its width.
    double toolbarHeight = 44;
    double minimumToolbarWidth = 0;
    double brandPreferredWidth = 0;
};

// The widths of the macOS shell and where every region lies, in the shell's
// coordinates; the row's regions are measured from the body's rest (right of
// the rail), which clips them.
struct MacOSShellGeometry {
    double available = 0; // W: the width without the tool window expansion
    double content = 0; // the calendar's width
    double inspector = 0; // i: how far the inspector is uncovered, 0 to 1
    double trailing = 0; // f
    double inset = 0; // g: the brand's inline width
    double titlebar = 0; // h
    QRectF block, titlebarRow, toolbarRow, controlsInset, toolbar, trailingBox, brand, backdrop;
    QRectF body, sidebar, rest;
    QRectF row, toolReveal, contentBox, inspectorReveal;
};
MacOSShellGeometry macOSShellGeometry(const MacOSShellLayoutInputs &in);
// The width without the tool window expansion, never below 0.
double macOSShellAvailableWidth(double width, double toolWindowExpansion);
// From 900 the inspector lies inline, or whenever forced.
bool macOSShellInlineInspector(double available, bool forced);

// The frame of the desktop workspace on macOS: under the native title bar
// row the toolbar block over the header art (the whole block moves the
// window), and below it the rail, then a row of the tool panel, the calendar
// and the inspector, each pane revealed from its left edge as the window
// grows for it. It lays out and animates; the workspace owns the state and
// hands it views, which become its children (one no longer named is deleted).
class MacOSCalendarShell : public ui::View {
    Q_OBJECT

public:
    static constexpr double kRailWidth = 52;
    static constexpr double kPaneWidth = 320;
    static constexpr double kInlineBreakpoint = 900;
    static constexpr double kLeastTitlebarHeight = 28;
    static constexpr double kToolbarRowMinimum = 46;
    static constexpr double kToolbarSlotHeight = 44;
    static constexpr double kBlockGap = 10;
    static constexpr double kBackdropWidth = 224;
    static constexpr qint64 kRevealMs = 240;

    struct Inputs {
        QWidget *content = nullptr;
        QWidget *rail = nullptr;
        // None while no tool is open or closing.
        QWidget *toolPanel = nullptr;
        QWidget *inspector = nullptr;
        QWidget *toolbar = nullptr;
        // The inspector toggle, or an empty box.
        QWidget *toolbarTrailing = nullptr;
        QWidget *headerBackground = nullptr;
        DesktopWindowBrand *brand = nullptr;
        double brandPreferredWidth = 0;
        double minimumToolbarWidth = 0;
        bool toolPanelVisible = false;
        bool inspectorVisible = false;
        bool inlineInspectorForced = false;
        // Once the tool panel has fully collapsed.
        std::function<void()> onToolPanelHidden;
        double toolWindowExpansion = 0;
        std::optional<double> fixedContentWidth;
        double titlebarHeight = kLeastTitlebarHeight;
        // Moves and zooms the window through the toolbar block; none: the block as it is.
        MacOSWindowChrome *chrome = nullptr;
    };

    explicit MacOSCalendarShell(Inputs inputs, QWidget *parent = nullptr);
    ~MacOSCalendarShell() override;

    const Inputs &inputs() const { return inputs_; }
    // The workspace's new build with the shell's new geometry, laid out once.
    void setInputs(Inputs inputs, const QRect &geometry);
    void setInputs(Inputs inputs);

    double availableWidth() const { return macOSShellAvailableWidth(width(), inputs_.toolWindowExpansion); }
    bool inlineInspector() const;
    bool inspectorShown() const { return inlineInspector() && inputs_.inspectorVisible; }
    bool toolPanelShown() const { return inputs_.toolPanel && inputs_.toolPanelVisible; }
    MacOSShellGeometry geometryNow() const;
    const ui::Animation &inspectorProgress() const { return *inspectorProgress_; }
    const ui::Animation &toolProgress() const { return *toolProgress_; }
    // The toolbar block as placed: its drag region, or the frame itself.
    QWidget *blockHolder() const { return blockHolder_; }

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void takeInputs(Inputs inputs);
    void updateInspectorProgress(const Inputs &before, bool inlineBefore);
    void updateToolProgress(bool shownBefore);
    void wrapBlock();
    double toolbarHeight(double width) const;
    void layoutAll();
    void layoutBlock(const MacOSShellGeometry &g);
    void layoutBody(const MacOSShellGeometry &g);
    void gatePanes(const MacOSShellGeometry &g);
    void scheduleToolPanelHidden();

    Inputs inputs_;
    std::unique_ptr<ui::Animation> inspectorProgress_;
    std::unique_ptr<ui::Animation> toolProgress_;
    bool hiddenScheduled_ = false;
    // The inline decision the progress last followed.
    bool lastInline_ = false;
    bool blockResizeSync_ = false;
    std::optional<bool> toolTicking_;
    std::optional<bool> inspectorTicking_;
    MacOSWindowChrome *wrappedFor_ = nullptr;

    QWidget *block_;
    MacOSSectionFrame *blockFrame_;
    QWidget *blockHolder_;
    QWidget *backdrop_;
    QWidget *titlebarRow_;
    QWidget *toolbarRow_;
    QWidget *controlsInset_;
    QWidget *trailing_;
    QWidget *brandHolder_;
    QWidget *sidebar_;
    MacOSSectionFrame *sidebarFrame_;
    QWidget *rest_;
    QWidget *row_;
    QWidget *toolReveal_;
    QWidget *toolBox_;
    MacOSSectionFrame *toolFrame_;
    QWidget *contentBox_;
    MacOSSectionFrame *contentFrame_;
    QWidget *inspectorReveal_;
    QWidget *inspectorBox_;
    MacOSSectionFrame *inspectorFrame_;
};

} // namespace app

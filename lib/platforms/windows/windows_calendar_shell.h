#pragma once

#include "shared/app/animation.h"
#include "shared/app/view.h"

#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <functional>
#include <memory>
#include <optional>

namespace app {

class DesktopWindowBrand;
class WindowsCaptionButtons;

// What the Windows shell's widths follow (logical pixels).
struct WindowsShellWidthInputs {
    // The most the shell may take (W).
    double width = 0;
    bool inspectorOpen = true;
    // Kept free right of the content while the inspector is closed.
    double reservedInspectorWidth = 0;
    // Reserved for the tool panel left of the content.
    double toolPanelExpansion = 0;
    // The content's width while the window is resized for a pane; none: what is left.
    std::optional<double> contentWidth;
    double minimumToolbarWidth = 0;
    double brandPreferredWidth = 0;
};

// The widths of the Windows shell, each named by what it measures.
struct WindowsShellWidths {
    double rail = 0;          // R = min(W, 52)
    double area = 0;          // A = W - R, right of the rail
    double inspectorSlot = 0; // Imax: at most 288, leaving 260
    double inspector = 0;     // I: the slot when open, else the reserve within it
    double rest = 0;          // V = A - I, for the tool panel and the content
    double toolPanel = 0;     // T = min(V, 320), the panel's full width
    double toolReserve = 0;   // P: the tool panel's reserve, never squeezing the content below 260
    double content = 0;       // C
    double inspectorLeft = 0; // X = P + C, from the rail's right edge
    double trailing = 0;      // G: the toolbar's trailing area over the inspector column, at least 44
    double brandSlot = 0;     // B: within 54 and the brand's preferred width
};
WindowsShellWidths windowsShellWidths(const WindowsShellWidthInputs &in);

// Where every region of the shell lies, in the shell's coordinates. Regions
// drawn clipped (the content row, the inspector, the tool panel) have their
// laid-out rectangles; what shows of them is the part inside their holder.
struct WindowsShellGeometry {
    QRectF band, titleRow, titleLeading, captionArea;
    QRectF toolbarRow, brandSlot, toolbar, trailing;
    QRectF brand;
    QRectF body, sidebar, calendarArea;
    QRectF contentRow, content;
    QRectF inspectorPane, inspector;
    QRectF toolBox, toolPanel;
};
// `toolbarHeight`: the toolbar's height at its width; `toolValue`: the tool
// panel's eased progress (0 hidden, 1 fully open).
WindowsShellGeometry windowsShellGeometry(const WindowsShellWidths &widths, QSizeF size, double toolbarHeight,
                                          bool captionButtons, double toolValue);

// The frame of the desktop workspace on Windows: the band of the title bar
// row (caption buttons at the right) and the toolbar row with the brand over
// the header art, and below it the rail, the content, the inspector and the
// tool panel sliding in from the left over the content. It lays out and
// animates; the workspace owns the state and hands it views. The views it is
// given become its children; one that later inputs no longer name is deleted.
class WindowsCalendarShell : public ui::View {
    Q_OBJECT

public:
    static constexpr double kTitleBarHeight = 28;
    static constexpr double kCaptionWidth = 138;
    static constexpr double kToolbarRowMinimum = 46;
    static constexpr double kToolbarSlotHeight = 44;
    static constexpr double kBandGap = 10;
    static constexpr double kBackdropWidth = 224;
    static constexpr double kInspectorLayoutWidth = 288;
    static constexpr qint64 kToolSlideMs = 200;

    struct Inputs {
        QWidget *content = nullptr;
        QWidget *rail = nullptr;
        QWidget *inspector = nullptr;
        QWidget *toolbar = nullptr;
        QWidget *toolbarTrailing = nullptr;
        // None while no tool panel exists.
        QWidget *toolPanel = nullptr;
        QWidget *headerBackground = nullptr;
        // Wraps the band (a title bar drag region where the chrome exists); none: the band as it is.
        std::function<QWidget *(QWidget *band)> wrapToolbar;
        DesktopWindowBrand *brand = nullptr;
        // None without the window chrome: the caption area is then 0 wide.
        WindowsCaptionButtons *captionButtons = nullptr;
        double brandPreferredWidth = 0;
        double minimumToolbarWidth = 0;
        bool toolPanelOpen = false;
        bool inspectorOpen = true;
        double toolPanelExpansion = 0;
        std::optional<double> contentWidth;
        double reservedInspectorWidth = 0;
        // Once a closed tool panel has finished leaving.
        std::function<void()> onToolHidden;
    };

    // How often each part was laid out, for the benchmarks and tests.
    struct LayoutCounts {
        int band = 0;
        int brand = 0;
        int rail = 0;
        int contentRow = 0;
        int inspector = 0;
        int toolBox = 0;
    };

    explicit WindowsCalendarShell(Inputs inputs, QWidget *parent = nullptr);
    ~WindowsCalendarShell() override;

    const Inputs &inputs() const { return inputs_; }
    // The workspace's new build: re-lays out, and slides the tool panel when
    // whether it shows changed.
    void setInputs(Inputs inputs);
    // The same with the shell's new geometry, laid out once for both.
    void setInputs(Inputs inputs, const QRect &geometry);

    bool toolPanelShown() const { return inputs_.toolPanelOpen && inputs_.toolPanel; }
    WindowsShellWidths widths() const;
    WindowsShellGeometry geometryNow() const;
    const ui::Animation &toolProgress() const { return *toolProgress_; }
    const LayoutCounts &layoutCounts() const { return counts_; }

    // The band as placed: the wrapper's result, or the band itself.
    QWidget *bandHolder() const { return bandHolder_; }

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void takeInputs(Inputs inputs);
    void wrapBand();
    double toolbarHeight(double width) const;
    void layoutAll();
    void layoutBand(const WindowsShellGeometry &g);
    void layoutBrand(const WindowsShellGeometry &g);
    void layoutBody(const WindowsShellGeometry &g);
    void layoutToolBox();
    void scheduleToolHiddenCheck();
    void runToolHiddenCheck();

    Inputs inputs_;
    bool wrapped_ = false;
    std::unique_ptr<ui::Animation> toolProgress_;
    bool toolHiddenCheckScheduled_ = false;
    LayoutCounts counts_;

    QWidget *band_;
    QWidget *bandHolder_;
    QWidget *backdrop_;
    QWidget *titleRow_;
    QWidget *titleLeading_;
    QWidget *captionArea_;
    QWidget *toolbarRow_;
    QWidget *brandSlot_;
    QWidget *trailing_;
    QWidget *brandHolder_;
    QWidget *sidebar_;
    QWidget *sidebarLines_;
    QWidget *area_;
    QWidget *contentRow_;
    QWidget *contentLines_;
    QWidget *inspectorPane_;
    QWidget *inspectorLines_;
    QWidget *toolBox_;
    QWidget *toolLines_;
};

} // namespace app

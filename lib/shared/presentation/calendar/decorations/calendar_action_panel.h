#pragma once

#include "shared/app/view.h"
#include "shared/utils/observable.h"

#include <QMargins>
#include <QPointer>
#include <QSize>
#include <QSizeF>
#include <QTransform>
#include <QWidget>
#include <optional>

// Bounds on a widget's size.
struct SizeLimits {
    QSize minimum{0, 0};
    QSize maximum{QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    bool operator==(const SizeLimits &) const = default;
};

// The box of the action bar a calendar view shows at its bottom while the user
// paints date colours or chooses an export range. On a desktop host the bar is
// exactly 480 wide and at most 240 high, with 16 around it but above (512 wide
// in all); elsewhere it keeps to the compact limits inside the compact padding.
class CalendarActionPanel : public ui::View {
    Q_OBJECT

public:
    static constexpr int desktopChildWidth = 480;
    static constexpr int desktopChildMaxHeight = 240;
    static constexpr QMargins desktopPadding{16, 0, 16, 16};

    CalendarActionPanel(QWidget *child, QMargins compactPadding, SizeLimits compactConstraints,
                        QWidget *parent = nullptr);

    QWidget *child() const { return child_; }
    // The limits off the desktop, when the bar follows the room it is given.
    void setCompactConstraints(SizeLimits constraints);

protected:
    bool event(QEvent *event) override;
    void rebuild() override;

private:
    QPointer<QWidget> child_;
    QMargins compactPadding_;
    SizeLimits compactConstraints_;
};

// The content of the overlay entry that holds a calendar view's action bar.
// Given where the calendar view lies, on a desktop host the bar (as wide as it
// wants, up to the wider of the overlay and 512) is centred on the view and
// rests on its bottom edge; otherwise it sits at the bottom centre of the
// overlay, on Windows of the application's main rectangle in the popover
// surface. Only the bar takes pointer input: the rest of the overlay lets it through.
class CalendarActionOverlay : public ui::View {
    Q_OBJECT

public:
    static constexpr int desktopMinimumWidth = 512;

    // The calendar view's size and the transform that takes it into the overlay's coordinates.
    struct LayoutInfo {
        QSizeF size;
        QTransform transform;
        bool operator==(const LayoutInfo &) const = default;
    };

    CalendarActionOverlay(QWidget *child, std::optional<LayoutInfo> layoutInfo, QWidget *parent = nullptr);

    QWidget *child() const { return child_; }
    // The calendar view moved or changed size: the bar is placed again.
    void setLayoutInfo(std::optional<LayoutInfo> layoutInfo);

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void place_();

    QPointer<QWidget> child_;
    std::optional<LayoutInfo> layoutInfo_;
    bool desktop_ = false;
    bool windows_ = false;
    Subscription service_;
};

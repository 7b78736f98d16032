#pragma once

#include "shared/app/view.h"
#include "shared/presentation/common/popover/native_popover_layout.h"
#include "shared/utils/async.h"

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>

// What a panel, choice window, hover popover or dialog puts in its place to be
// a native popover of the host program: WindowsNativePopoverHost on the
// Windows host's popover surface, MacOSNativePopoverHost in the macOS host's
// popover views. Either draws the content its owner builds at the layout the
// host placed, keeps the host in step while the anchor moves, shows the
// popover once the content is ready, and draws the owner's in-window
// replacement where the host has no popovers.
class NativePopoverHost : public ui::View {
    Q_OBJECT

public:
    // Builds the content below `parent`; the content puts the popover's body at
    // the layout's body and may draw the arrow from its edge and tip. Views that
    // follow later layouts read `layoutOf`.
    using Builder = std::function<QWidget *(QWidget *parent, const NativePopoverLayout &layout)>;
    // Builds the in-window replacement below `parent`.
    using FallbackBuilder = std::function<QWidget *(QWidget *parent)>;
    // The rectangle the popover points at, read again at every sync: in root
    // (surface) coordinates on Windows, in global coordinates on macOS.
    using AnchorGetter = std::function<std::optional<QRectF>()>;

    struct Config {
        // The requested size of the popover body.
        QSizeF size;
        // The kind the host is told: "event", "settings", "panel", "dateMenu",
        // "selection", "pointerMenu", "hover", "update".
        QString kind;
        // Runs when the host asks to dismiss the popover; the host hears back when it ends.
        std::function<Task<>()> onDismiss;
        Builder builder;
        FallbackBuilder fallbackBuilder;
        // None: the popover has no anchor.
        AnchorGetter anchor;
        std::optional<double> anchorBottomRowHeight;
        bool preferRightOfAnchor = false;
        // The owner wants the popover hidden without closing it.
        bool suspended = false;
        // The owner's content can be shown (a choice window once measured).
        bool ready = true;

        bool readyToPresent() const { return ready && !suspended; }
    };

    // The nearest host above the widget (the content of its popover included), or none.
    static NativePopoverHost *maybeOf(const QWidget *context);
    // Hides the nearest host's popover at once and answers true, so that its
    // owner removes its route without animating it out; false without a host,
    // when it draws the replacement, and before its popover exists.
    static bool prepareForClose(QWidget *context);
    // The layout the host placed the nearest popover at (registering a dependency:
    // the reader rebuilds when the host places it again); none outside popover content.
    static const NativePopoverLayout *layoutOf(QWidget *context);

    bool isFallback() const { return fallback_; }
    bool isShown() const { return shown_; }
    bool isClosing() const { return closing_; }
    // The widget that holds the content; none until the popover is there.
    QWidget *contentEntry() const { return entry_; }

protected:
    explicit NativePopoverHost(QWidget *parent) : View(parent) {}

    // Whether the host shows the popover itself (not the replacement, and not before it exists).
    virtual bool presentsNatively_() const = 0;
    // Hides the popover at once; from then on the host is closing.
    virtual void hide_() = 0;
    // Gives the content below the entry the layout it was placed at.
    void publishLayout_(const NativePopoverLayout &layout);
    // The entry's layout is gone with it.
    void forgetLayout_() { layoutScope_ = nullptr; }

    QPointer<QWidget> entry_;
    bool fallback_ = false;
    bool shown_ = false;
    bool closing_ = false;

private:
    class LayoutScope;
    LayoutScope *layoutScope_ = nullptr;
};

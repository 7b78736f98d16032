#pragma once

#include "shared/app/pointer_router.h"
#include "shared/app/scope.h"
#include "shared/models/calendar_event.h"
#include "shared/utils/async.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/lifetime.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <functional>
#include <list>
#include <memory>
#include <optional>

class CalendarEditorAnchorRegistry;

namespace ui {
class PointerListener;
}

// Where a date or an event is drawn, so that the editor and the date menus open
// beside it: every date cell, event card and selection preview attaches one to
// its widget, and it registers with the registry of the nearest
// CalendarEditorAnchorScope. Every press on the widget stamps it with the
// registry's activation number, so among several anchors of one date the one
// pressed last wins. Goes with its widget.
class CalendarEditorAnchor : public QObject {
    Q_OBJECT

public:
    // The priorities the views register.
    // Event rows in lists and the month agenda; the day timeline's whole-day column.
    static constexpr int eventRowPriority = 0;
    // Day cells of the compact month grid and of the year overview.
    static constexpr int compactCellPriority = 10;
    // Date gesture regions, event bars and cards, day cells of the year weeks.
    static constexpr int datePriority = 100;
    // Date headers of the grouped day view; the timelines' selection preview.
    static constexpr int headerPriority = 200;

    struct Config {
        // Only its year, month and day are compared.
        CivilDate date;
        // Set for an event anchor (a card or row); none for a date anchor.
        std::optional<CalendarEvent> event;
        // Among overlapping anchors the higher wins.
        int priority = 0;
        // The date's context menu at a global position; date anchors only.
        std::function<void(QPointF)> onContextMenu;
    };

    CalendarEditorAnchor(QWidget *host, Config config);
    ~CalendarEditorAnchor() override;

    QWidget *host() const { return host_; }
    const Config &config() const { return config_; }
    void setConfig(Config config) { config_ = std::move(config); }

    // The registry it is registered with; none outside any scope.
    CalendarEditorAnchorRegistry *registry() const { return registry_; }
    int activation() const { return activation_; }

    // The rectangle it is seen at, in its view's coordinates; none when it is
    // not on screen: unmounted, hidden (itself or an ancestor, a page of a
    // stack that is not the current one), under an opacity of 0, in a subtree
    // whose tickers are off, or clipped away by its ancestors (scroll viewports).
    std::optional<QRectF> visibleRect() const;
    // The view that shows it; none when unmounted.
    ui::ViewId viewId() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class CalendarEditorAnchorRegistry;
    void updateRegistry();
    bool isEventAnchor() const { return config_.event.has_value(); }

    QWidget *host_;
    Config config_;
    CalendarEditorAnchorRegistry *registry_ = nullptr;
    std::list<CalendarEditorAnchor *>::iterator entry_;
    int activation_ = 0;
    ui::PointerListener *listener_ = nullptr;
};

// The live answer of a resolution: every read first looks again (the anchor
// moved, scrolled away, another anchor of the date or the event's own card
// became visible) and keeps the last rectangle and view while nothing is seen.
// Stays usable after its anchor and its registry have gone.
class CalendarEditorAnchorSource {
public:
    // In root (view) coordinates.
    QRectF rect() const;
    ui::ViewId viewId() const;

private:
    friend class CalendarEditorAnchorRegistry;
    struct State;
    explicit CalendarEditorAnchorSource(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// The anchors below one scope, asked by the editor (where to open, on every
// layout), the date menus (`contextMenuAt`) and the panels' outside test
// (`containsDateAt`). Positions and rectangles are in view coordinates.
class CalendarEditorAnchorRegistry {
public:
    CalendarEditorAnchorRegistry();
    ~CalendarEditorAnchorRegistry();
    CalendarEditorAnchorRegistry(const CalendarEditorAnchorRegistry &) = delete;
    CalendarEditorAnchorRegistry &operator=(const CalendarEditorAnchorRegistry &) = delete;

    // Brings a date that is off screen into view; set by the desktop workspace,
    // called by the editor, never by the registry.
    std::function<Task<>(CivilDate)> revealDate;

    // Where an event (on its own card when one is visible, else on its date) or
    // a date is seen now; none when no anchor of it is visible.
    std::optional<CalendarEditorAnchorSource> resolveSource(CivilDate date, const CalendarEvent *event = nullptr);
    // The source's rectangle getter; empty when there is no source.
    std::function<QRectF()> resolve(CivilDate date, const CalendarEvent *event = nullptr);
    // Whether a visible date anchor of that view holds the position (left and
    // top edges in, right and bottom out).
    bool containsDateAt(QPointF position, ui::ViewId view) const;
    // Opens the context menu of the date under the position, at the position it
    // is given; empty over an event, or where no date with a menu lies.
    std::function<void(QPointF)> contextMenuAt(QPointF position, ui::ViewId view);

    int anchorCount() const { return int(anchors_.size()); }
    int sequence() const { return sequence_; }

private:
    friend class CalendarEditorAnchor;
    friend class CalendarEditorAnchorSource;
    void add(CalendarEditorAnchor *anchor);
    void remove(CalendarEditorAnchor *anchor);
    // One number per press, however many anchors lie under it.
    int activate(const ui::PointerEvent &down);
    CalendarEditorAnchor *sourceFor(const CivilDate &date, const CalendarEvent *event) const;

    std::list<CalendarEditorAnchor *> anchors_;
    int sequence_ = 0;
    struct Press {
        int pointer = 0;
        ui::ViewId view = nullptr;
        quint64 timestamp = 0;
        QPointF position;
        bool operator==(const Press &) const = default;
    };
    std::optional<Press> lastPress_;
    Lifetime lifetime_;
};

// Makes one registry for the anchors below its host and keeps it for its whole
// life. The application root puts one above every route on desktop hosts, the
// desktop workspace one of its own only where none lies above it, and the
// settings preview its own, so that its dates never anchor the real editor.
class CalendarEditorAnchorScope : public ui::Scope<CalendarEditorAnchorScope, CalendarEditorAnchorRegistry *> {
public:
    explicit CalendarEditorAnchorScope(QWidget *host);
    ~CalendarEditorAnchorScope() override;

    CalendarEditorAnchorRegistry *registry() const { return value(); }

    // The nearest scope's registry (registering a dependency), or none.
    static CalendarEditorAnchorRegistry *maybeOf(QWidget *from);
    // The registry of the scope above `host`, installing one on `host` where
    // there is none (the desktop workspace).
    static CalendarEditorAnchorRegistry *ensure(QWidget *host);
};

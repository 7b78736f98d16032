/*
 * Tracks where dates and events are drawn on screen, so that a popup can open beside one and keep
 * following it. Anchors join the registry of the scope around their host; a press stamps them with
 * the registry's running number, and lookups weigh that number, the priority and present
 * visibility. A resolved source searches again when read and keeps the last rectangle while
 * nothing is visible. Anchors and registry point at each other without owning, so whichever goes
 * first unhooks itself from the other.
 */
#include "shared/presentation/calendar/dates/calendar_editor_anchor.h"

#include "shared/app/ticker_mode.h"
#include "shared/app/view.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QStackedLayout>
#include <QWidget>
#include <cmath>

namespace {

// Half-open, so adjoining cells never share a point: with cells at 0..50 and 50..100, x = 50 lies
// in the second alone.
bool containsPoint(const QRectF &r, QPointF p)
{
    return r.left() <= p.x() && p.x() < r.right() && r.top() <= p.y() && p.y() < r.bottom();
}

bool transparent(const QWidget *w)
{
    const QGraphicsEffect *effect = w->graphicsEffect();
    if (!effect || !effect->isEnabled())
        return false;
    const auto *opacity = qobject_cast<const QGraphicsOpacityEffect *>(effect);
    return opacity && opacity->opacity() == 0;
}

bool finite(const QRectF &r)
{
    return std::isfinite(r.left()) && std::isfinite(r.top()) && std::isfinite(r.right()) && std::isfinite(r.bottom());
}

// The widget's rectangle in its window, cut by every ancestor (each clips what
// it holds); none where it is hidden, transparent, a page behind the current
// one of a stack, or cut away. Says nothing of mounting and tickers.
std::optional<QRectF> clippedRect(const QWidget *w)
{
    if (!w->isVisible() || w->width() <= 0 || w->height() <= 0 || transparent(w))
        return std::nullopt;
    QRectF r(QPointF(0, 0), QSizeF(w->size()));
    // r moves up by one parent per round and ends in window coordinates. The widget's own opacity
    // was tested above; the loop tests its parents'. Hidden ancestors already made isVisible()
    // false.
    for (const QWidget *child = w; !child->isWindow();) {
        const QWidget *parent = child->parentWidget();
        if (!parent)
            return std::nullopt;
        r.translate(child->pos());
        if (transparent(parent))
            return std::nullopt;
        // A stack in StackAll mode leaves covered pages visible to Qt, so isVisible() alone would
        // let them through.
        if (const auto *stack = qobject_cast<const QStackedLayout *>(parent->layout());
            stack && stack->currentWidget() != child)
            return std::nullopt;
        // A child at y = 80 and 40 high in a parent 100 high keeps 80..100; at y = 100 nothing
        // remains.
        r = r.intersected(QRectF(QPointF(0, 0), QSizeF(parent->size())));
        if (r.isEmpty() || !finite(r))
            return std::nullopt;
        child = parent;
    }
    return r;
}

bool shown(const QWidget *w) { return ui::isMounted(w) && ui::tickersEnabled(w); }

bool matchesEvent(const CalendarEditorAnchor &anchor, const CalendarEvent &event)
{
    const std::optional<CalendarEvent> &own = anchor.config().event;
    return own && own->id() == event.id() && own->occurrenceKey() == event.occurrenceKey();
}

// An event anchor carries a date too but never answers for it, so date lookups land on date
// anchors.
bool matchesDate(const CalendarEditorAnchor &anchor, const CivilDate &date)
{
    return !anchor.config().event && anchor.config().date == date;
}

} // namespace

// Anchor --------------------------------------------------------------------

CalendarEditorAnchor::CalendarEditorAnchor(QWidget *host, Config config)
    : QObject(host), host_(host), config_(std::move(config))
{
    listener_ = new ui::PointerListener(host);
    // Reads registry_ at press time, because updateRegistry() can replace or clear it after the
    // listener is set up.
    listener_->onDown = [this](const ui::PointerEvent &down) {
        if (registry_)
            activation_ = registry_->activate(down);
    };
    host->installEventFilter(this);
    updateRegistry();
}

CalendarEditorAnchor::~CalendarEditorAnchor()
{
    // Null when the registry went first, since its destructor clears the pointer; entry_ would
    // then refer to a destroyed list.
    if (registry_)
        registry_->remove(this);
}

bool CalendarEditorAnchor::eventFilter(QObject *watched, QEvent *event)
{
    // Its place changed: a new parent, or shown again after a move (a widget
    // moved to another parent is hidden until shown).
    if (watched == host_ && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        updateRegistry();
    return false;
}

// Runs on each reparenting and showing. Leaving early for an unchanged registry keeps the anchor's
// place in the list, which decides ties between equal anchors.
void CalendarEditorAnchor::updateRegistry()
{
    auto *const *found = CalendarEditorAnchorScope::maybeRead(host_);
    CalendarEditorAnchorRegistry *registry = found ? *found : nullptr;
    if (registry == registry_)
        return;
    if (registry_)
        registry_->remove(this);
    registry_ = registry;
    if (registry_)
        registry_->add(this);
}

std::optional<QRectF> CalendarEditorAnchor::visibleRect() const
{
    std::optional<QRectF> r = clippedRect(host_);
    if (r && !shown(host_))
        return std::nullopt;
    return r;
}

ui::ViewId CalendarEditorAnchor::viewId() const { return ui::isMounted(host_) ? host_->window() : nullptr; }

// Source --------------------------------------------------------------------

struct CalendarEditorAnchorSource::State {
    State(CalendarEditorAnchorRegistry *registry, Lifetime::Watch alive)
        : registry(registry), registryAlive(std::move(alive))
    {
    }

    // Not owned and possibly dangling: update() dereferences it only while registryAlive holds.
    CalendarEditorAnchorRegistry *registry;
    Lifetime::Watch registryAlive;
    CivilDate date;
    std::optional<CalendarEvent> event;
    QPointer<CalendarEditorAnchor> chosen;
    QRectF rect;
    ui::ViewId viewId = nullptr;

    // Keeps the chosen anchor while it still matches and is visible. The match is tested anew
    // because setConfig() can give a living anchor another date or event. With nothing visible,
    // rect and viewId stay as they were.
    void update()
    {
        CalendarEditorAnchor *anchor = chosen.data();
        std::optional<QRectF> candidate;
        if (anchor) {
            const bool stillMatches
                = anchor->config().event ? event && matchesEvent(*anchor, *event) : anchor->config().date == date;
            if (stillMatches)
                candidate = anchor->visibleRect();
        }
        // The second half lets an event that was resolved to its date switch to its own card once
        // that becomes visible.
        if ((!candidate || (event && (!anchor || !anchor->config().event))) && registryAlive) {
            if (CalendarEditorAnchor *found = registry->sourceFor(date, event ? &*event : nullptr)) {
                chosen = found;
                anchor = found;
                candidate = found->visibleRect();
            }
        }
        if (!candidate || !anchor)
            return;
        rect = *candidate;
        if (const ui::ViewId view = anchor->viewId())
            viewId = view;
    }
};

QRectF CalendarEditorAnchorSource::rect() const
{
    state_->update();
    return state_->rect;
}

ui::ViewId CalendarEditorAnchorSource::viewId() const
{
    state_->update();
    return state_->viewId;
}

// Registry ------------------------------------------------------------------

CalendarEditorAnchorRegistry::CalendarEditorAnchorRegistry() = default;

CalendarEditorAnchorRegistry::~CalendarEditorAnchorRegistry()
{
    // Ended first, so that sources and menu callbacks held elsewhere stop using this registry; the
    // anchors then forget it and will not call remove() on it.
    lifetime_.end();
    for (CalendarEditorAnchor *anchor : anchors_)
        anchor->registry_ = nullptr;
}

void CalendarEditorAnchorRegistry::add(CalendarEditorAnchor *anchor)
{
    // List iterators survive other inserts and erases, so the stored position lets remove() work
    // without a search.
    anchor->entry_ = anchors_.insert(anchors_.end(), anchor);
}

void CalendarEditorAnchorRegistry::remove(CalendarEditorAnchor *anchor) { anchors_.erase(anchor->entry_); }

int CalendarEditorAnchorRegistry::activate(const ui::PointerEvent &down)
{
    const Press press{down.pointer, down.view, down.timestamp, down.position};
    // One press over nested anchors arrives here several times. With sequence_ at 4, the first
    // call returns 5 and its repeats 5 as well, leaving priority to decide.
    if (lastPress_ && *lastPress_ == press)
        return sequence_;
    lastPress_ = press;
    return ++sequence_;
}

CalendarEditorAnchor *CalendarEditorAnchorRegistry::sourceFor(const CivilDate &date, const CalendarEvent *event) const
{
    // The last pressed first, then the higher priority; ties keep registration order.
    const auto pick = [this](auto &&matches) -> CalendarEditorAnchor * {
        CalendarEditorAnchor *best = nullptr;
        for (CalendarEditorAnchor *anchor : anchors_) {
            if (!matches(*anchor))
                continue;
            // Activation 5 at priority 0 beats activation 3 at priority 200; at equal activation,
            // priority 100 beats 10. Losers are skipped before their rectangle is worked out.
            if (best
                && (anchor->activation_ < best->activation_
                    || (anchor->activation_ == best->activation_
                        && anchor->config_.priority <= best->config_.priority)))
                continue;
            // An anchor pressed last but scrolled away must not displace a visible one, so
            // visibility is tested before replacing.
            if (anchor->visibleRect())
                best = anchor;
        }
        return best;
    };
    if (event)
        if (CalendarEditorAnchor *card
            = pick([event](const CalendarEditorAnchor &a) { return matchesEvent(a, *event); }))
            return card;
    return pick([&date](const CalendarEditorAnchor &a) { return matchesDate(a, date); });
}

std::optional<CalendarEditorAnchorSource> CalendarEditorAnchorRegistry::resolveSource(CivilDate date,
                                                                                      const CalendarEvent *event)
{
    CalendarEditorAnchor *chosen = sourceFor(date, event);
    if (!chosen)
        return std::nullopt;
    auto state = std::make_shared<CalendarEditorAnchorSource::State>(this, lifetime_.watch());
    state->date = date;
    if (event)
        state->event = *event;
    state->chosen = chosen;
    state->rect = chosen->visibleRect().value_or(QRectF());
    state->viewId = chosen->viewId();
    return CalendarEditorAnchorSource(std::move(state));
}

std::function<QRectF()> CalendarEditorAnchorRegistry::resolve(CivilDate date, const CalendarEvent *event)
{
    std::optional<CalendarEditorAnchorSource> source = resolveSource(date, event);
    if (!source)
        return {};
    return [source = *source] { return source.rect(); };
}

bool CalendarEditorAnchorRegistry::containsDateAt(QPointF position, ui::ViewId view) const
{
    for (CalendarEditorAnchor *anchor : anchors_) {
        if (anchor->config_.event || anchor->host_->window() != view)
            continue;
        const std::optional<QRectF> r = clippedRect(anchor->host_);
        if (r && containsPoint(*r, position) && shown(anchor->host_))
            return true;
    }
    return false;
}

std::function<void(QPointF)> CalendarEditorAnchorRegistry::contextMenuAt(QPointF position, ui::ViewId view)
{
    const auto under = [&](const CalendarEditorAnchor *anchor) -> std::optional<QRectF> {
        if (anchor->host_->window() != view)
            return std::nullopt;
        std::optional<QRectF> r = clippedRect(anchor->host_);
        if (!r || !containsPoint(*r, position) || !shown(anchor->host_))
            return std::nullopt;
        return r;
    };
    // The event's own menu takes a press over an event.
    for (CalendarEditorAnchor *anchor : anchors_)
        if (anchor->config_.event && under(anchor))
            return {};
    CalendarEditorAnchor *best = nullptr;
    double bestArea = 0;
    for (CalendarEditorAnchor *anchor : anchors_) {
        if (anchor->config_.event || !anchor->config_.onContextMenu)
            continue;
        const std::optional<QRectF> r = under(anchor);
        if (!r)
            continue;
        // At equal priority the smaller area wins: a 40 by 40 cell (1600) beats a 280 by 40 region
        // (11200) around it.
        const double area = r->width() * r->height();
        if (best
            && (anchor->config_.priority < best->config_.priority
                || (anchor->config_.priority == best->config_.priority && area >= bestArea)))
            continue;
        best = anchor;
        bestArea = area;
    }
    if (!best)
        return {};
    return [alive = lifetime_.watch(), registry = this, chosen = QPointer<CalendarEditorAnchor>(best), position,
            view](QPointF at) {
        // The callback may run long after it was made, so alive is tested before the registry is
        // touched and chosen before the anchor is.
        if (!alive || !chosen || chosen->viewId() != view)
            return;
        const std::optional<QRectF> r = chosen->visibleRect();
        // Tests the position first asked about, in view coordinates; at is global and cannot be
        // compared with this rectangle.
        if (!r || !containsPoint(*r, position))
            return;
        // Counts as a press, so a later lookup of this date prefers the anchor whose menu was
        // used.
        chosen->activation_ = ++registry->sequence_;
        // Called through a copy, which stays valid if the handler replaces the config or deletes
        // the anchor.
        const auto open = chosen->config_.onContextMenu;
        if (open)
            open(at);
    };
}

// Scope ---------------------------------------------------------------------

CalendarEditorAnchorScope::CalendarEditorAnchorScope(QWidget *host) : Scope(host, new CalendarEditorAnchorRegistry) {}

CalendarEditorAnchorScope::~CalendarEditorAnchorScope() { delete value(); }

CalendarEditorAnchorRegistry *CalendarEditorAnchorScope::maybeOf(QWidget *from)
{
    auto *const *registry = Scope::maybeOf(from);
    return registry ? *registry : nullptr;
}

// An anchor already built below host joins a registry made here only at its next ParentChange or
// Show, when it looks up its scope again.
CalendarEditorAnchorRegistry *CalendarEditorAnchorScope::ensure(QWidget *host)
{
    if (auto *const *registry = Scope::maybeRead(host))
        return *registry;
    return (new CalendarEditorAnchorScope(host))->registry();
}

#pragma once

#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <initializer_list>

namespace ui {

class ScopeBase;

// A widget whose content is derived from state it looks up (scopes, services).
// When something it depends on changes, it is marked for a rebuild; marks made
// before the event loop turns coalesce into one `rebuild()` on the next turn
// (before the next paint), so several scopes changing at once rebuild it once.
class View : public QWidget {
    Q_OBJECT

public:
    explicit View(QWidget *parent = nullptr);
    ~View() override;

    // Asks for one rebuild on the next event-loop turn.
    void markNeedsRebuild();
    bool needsRebuild() const { return dirty_; }
    // Runs a pending rebuild now (the queued one then does nothing).
    void rebuildIfNeeded();

    // Runs `callback` once no view of the program has a rebuild pending: at
    // once when none has, else after the rebuild that leaves none (rebuilds
    // that ask for others, on later turns, are waited for too).
    static void whenRebuildsSettle(std::function<void()> callback);

protected:
    // Refresh the content from the current state. The default only repaints.
    virtual void rebuild();

private:
    friend class ScopeBase;

    bool dirty_ = false;
    // Inside the rebuild that rebuildIfNeeded runs: scope reads then last until the next one.
    bool building_ = false;
    QSet<ScopeBase *> dependencies_;
};

// Whether a widget still stands in the interface: it exists, and neither it nor
// an ancestor (or the place a scope parent names) was taken out (a closed route
// or overlay entry whose deletion is still pending counts as gone).
bool isMounted(const QWidget *widget);
// Takes a widget out of the interface ahead of its deletion.
void markUnmounted(QWidget *widget);

// Puts the given siblings (null ones skipped) over all the others, the last on
// top. Nothing moves when they stand so already: a raise repaints the whole of
// a widget it moves, and a layer raised at every layout would draw its whole
// area again each time.
void raiseInOrder(std::initializer_list<QWidget *> widgets);

// The check after each co_await in a view, or in a callback that may run
// after the view is gone, typed so that the view is reached through it:
//   ViewGuardOf guard(this);
//   auto value = co_await something();
//   if (!guard) co_return;
//   guard->show(value);
// It fails once the view is destroyed or taken out of the interface.
template <class T> class ViewGuardOf {
public:
    explicit ViewGuardOf(T *view) : view_(view) {}
    bool mounted() const { return isMounted(view_.data()); }
    explicit operator bool() const { return mounted(); }
    // The view while it is mounted, else none.
    T *view() const { return mounted() ? view_.data() : nullptr; }
    // Only after the guard passed.
    T *operator->() const { return view_.data(); }

private:
    QPointer<T> view_;
};

using ViewGuard = ViewGuardOf<QWidget>;

} // namespace ui

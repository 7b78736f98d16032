/*
 * Follows the focus inside a host widget. The application's focus signal records the latest
 * focused descendant, which `requestFocus` restores if it can still take the focus, falling back
 * to the host. Autofocus is a dynamic property on the widget, read by one recursive search that
 * both candidate functions share.
 */
#include "shared/app/focus_scope.h"

#include "shared/app/scope.h"
#include "shared/app/view.h"

#include <QApplication>

namespace ui {

namespace {

constexpr const char *kAutofocus = "mirvo.autofocus";

bool liesIn(const QWidget *widget, const QWidget *host)
{
    return widget && host && (widget == host || host->isAncestorOf(widget));
}

// Depth-first in child order, the order focus traversal and painting follow.
void collectCandidates(const QWidget *widget, int depth, QWidget *&best, int &bestDepth)
{
    for (QObject *child : widget->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        // Skipping a child window leaves out everything below it too.
        if (!w || w->isWindow())
            continue;
        // Only a strictly deeper widget replaces the best one, so the first of equals wins: depths
        // 2, 3, 3 give the first at 3.
        if (FocusScope::asksForAutofocus(w) && FocusScope::canTakeFocus(w) && depth + 1 > bestDepth) {
            best = w;
            bestDepth = depth + 1;
        }
        collectCandidates(w, depth + 1, best, bestDepth);
    }
}

} // namespace

FocusScope::FocusScope(QWidget *host, QString debugLabel)
    : QObject(host), host_(host), debugLabel_(std::move(debugLabel))
{
    setObjectName(debugLabel_);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // Focus on the host itself is not recorded, so falling back to the host does not erase the
        // remembered child.
        if (now && now != host_ && host_->isAncestorOf(now))
            focused_ = now;
    });
    // The signal reports only later changes, so a descendant that already has the focus is picked
    // up here.
    if (QWidget *now = QApplication::focusWidget(); now && now != host_ && host_->isAncestorOf(now))
        focused_ = now;
}

bool FocusScope::hasFocus() const { return liesIn(QApplication::focusWidget(), host_); }

QWidget *FocusScope::focusedChild() const
{
    // The QPointer covers a deleted child, the ancestry check one that was moved out of the host.
    return focused_ && host_->isAncestorOf(focused_) ? focused_.data() : nullptr;
}

void FocusScope::requestFocus()
{
    if (QWidget *child = focusedChild(); child && canTakeFocus(child)) {
        child->setFocus(Qt::OtherFocusReason);
        return;
    }
    host_->setFocus(Qt::OtherFocusReason);
}

QWidget *FocusScope::autofocusCandidate() const { return autofocusCandidateIn(host_); }

QWidget *FocusScope::autofocusCandidateIn(const QWidget *root)
{
    QWidget *best = nullptr;
    int bestDepth = 0;
    collectCandidates(root, 0, best, bestDepth);
    return best;
}

FocusScope *FocusScope::maybeOf(const QWidget *from)
{
    for (const QWidget *w = from; w; w = scopeParent(w))
        for (QObject *child : w->children())
            if (auto *scope = qobject_cast<FocusScope *>(child))
                return scope;
    return nullptr;
}

void FocusScope::setAutofocus(QWidget *widget, bool on) { widget->setProperty(kAutofocus, on); }

bool FocusScope::asksForAutofocus(const QWidget *widget) { return widget->property(kAutofocus).toBool(); }

bool FocusScope::canTakeFocus(const QWidget *widget)
{
    // Visibility is asked relative to the window, so a widget in a window not yet shown qualifies
    // unless it or something between them is hidden.
    return widget && isMounted(widget) && widget->focusPolicy() != Qt::NoFocus && widget->isEnabled()
           && widget->isVisibleTo(widget->window());
}

} // namespace ui

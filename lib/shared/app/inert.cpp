/*
 * Switches a widget subtree between usable and merely drawn. `setInert` marks the root with a
 * property, which `isInert` reads back, and lets the mouse pass through. It then walks the
 * descendants, storing each focus policy on the widget itself or restoring it from there.
 */
#include "shared/app/inert.h"

#include <QApplication>
#include <QVariant>
#include <QWidget>

namespace ui {

namespace {

constexpr const char *kInertProperty = "ui.inert";
// The focus policy a widget had before its subtree became inert.
constexpr const char *kSavedFocusPolicy = "ui.inertFocusPolicy";

void excludeFromFocus(QWidget *w)
{
    // Nothing is saved for `NoFocus`, so restoring leaves such widgets alone; `StrongFocus` is
    // stored as 11.
    if (w->focusPolicy() == Qt::NoFocus || w->property(kSavedFocusPolicy).isValid())
        return;
    w->setProperty(kSavedFocusPolicy, int(w->focusPolicy()));
    w->setFocusPolicy(Qt::NoFocus);
}

void restoreFocusPolicy(QWidget *w)
{
    const QVariant saved = w->property(kSavedFocusPolicy);
    if (!saved.isValid())
        return;
    w->setFocusPolicy(Qt::FocusPolicy(saved.toInt()));
    // An invalid value removes the property, so the next exclusion saves the policy afresh.
    w->setProperty(kSavedFocusPolicy, QVariant());
}

} // namespace

void setInert(QWidget *subtree, bool inert)
{
    if (!subtree || isInert(subtree) == inert)
        return;
    subtree->setProperty(kInertProperty, inert);
    subtree->setAttribute(Qt::WA_TransparentForMouseEvents, inert);
    QList<QWidget *> widgets = subtree->findChildren<QWidget *>();
    widgets.prepend(subtree);
    for (QWidget *w : widgets) {
        if (inert)
            excludeFromFocus(w);
        else
            restoreFocusPolicy(w);
    }
    if (inert) {
        // Changing the policy does not take away a focus already held.
        QWidget *focused = QApplication::focusWidget();
        if (focused && (focused == subtree || subtree->isAncestorOf(focused)))
            focused->clearFocus();
    }
}

bool isInert(const QWidget *subtree) { return subtree && subtree->property(kInertProperty).toBool(); }

} // namespace ui

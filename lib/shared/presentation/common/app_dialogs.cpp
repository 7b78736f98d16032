/*
 * Walks up from the content to the nearest navigator above it and pops the current route only if
 * that route's content is, or contains, the given widget; otherwise nothing closes.
 */
#include "shared/presentation/common/app_dialogs.h"

#include "shared/app/navigator.h"

void closeDialogOf(QWidget *content, std::any result)
{
    for (QWidget *w = content; w; w = w->parentWidget()) {
        auto *nav = qobject_cast<ui::Navigator *>(w->parentWidget());
        if (!nav)
            continue;
        ui::Route *top = nav->currentRoute();
        if (top && top->content() && (top->content() == content || top->content()->isAncestorOf(content)))
            nav->pop(std::move(result));
        return;
    }
}

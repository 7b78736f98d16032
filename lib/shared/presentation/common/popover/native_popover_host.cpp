/*
 * Links popover content to the host above it: climbs to the nearest host, hides that host before
 * its owner closes, and passes the placed layout down through a scope on the content's entry.
 */
#include "shared/presentation/common/popover/native_popover_host.h"

#include "shared/app/scope.h"

class NativePopoverHost::LayoutScope : public ui::Scope<LayoutScope, NativePopoverLayout> {
public:
    LayoutScope(QWidget *host, NativePopoverLayout layout) : Scope(host, layout) {}
};

void NativePopoverHost::publishLayout_(const NativePopoverLayout &layout)
{
    // The first layout creates the scope and later ones update it. Once the entry goes,
    // forgetLayout_ has to clear the pointer before the next publish.
    if (!layoutScope_)
        layoutScope_ = new LayoutScope(entry_, layout);
    else
        layoutScope_->setValue(layout);
}

NativePopoverHost *NativePopoverHost::maybeOf(const QWidget *context)
{
    for (const QWidget *w = context; w; w = ui::scopeParent(w))
        if (auto *host = qobject_cast<const NativePopoverHost *>(w))
            return const_cast<NativePopoverHost *>(host);
    return nullptr;
}

bool NativePopoverHost::prepareForClose(QWidget *context)
{
    NativePopoverHost *host = maybeOf(context);
    if (!host || !host->presentsNatively_())
        return false;
    host->hide_();
    return true;
}

const NativePopoverLayout *NativePopoverHost::layoutOf(QWidget *context) { return LayoutScope::maybeOf(context); }

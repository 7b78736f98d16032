#pragma once

#include "shared/app/navigator.h"

#include <QPointer>

// The handle through which the gates reach the root navigator: made with the
// root view, set once the navigator exists, empty before and after.
class NavigatorKey {
public:
    ui::Navigator *navigator() const { return navigator_.data(); }
    void attach(ui::Navigator *navigator) { navigator_ = navigator; }

private:
    QPointer<ui::Navigator> navigator_;
};

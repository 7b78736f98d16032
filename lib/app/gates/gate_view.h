#pragma once

#include "shared/app/view.h"

// A gate of the root view's chain: shows its child unchanged, filling it, and
// does its work only through listeners, lifecycle callbacks and routes.
class GateView : public ui::View {
    Q_OBJECT

public:
    explicit GateView(QWidget *child, QWidget *parent = nullptr);
    QWidget *child() const { return child_; }

protected:
    bool mounted() const { return ui::isMounted(this); }

private:
    QWidget *child_;
};

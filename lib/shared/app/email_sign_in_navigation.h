#pragma once

#include "shared/app/value_notifier.h"

#include <QList>
#include <QPair>
#include <functional>

// Where an e-mail sign-in is shown: the desktop workspace's data-sync panel
// when it has bound itself as presenter, else a data-sync page that is visible
// and can take the request.
class EmailSignInNavigation {
public:
    using Callback = std::function<void()>;
    using Presenter = std::function<void(bool importGuestsOnLogin, Callback onReady)>;
    using CanShow = std::function<bool()>;

    // Stores the presenter; binding none also finishes a presentation in progress.
    void bind(Presenter presenter);
    bool hasPresenter() const { return bool(presenter_); }

    // With a presenter: keeps `onClosed` for `finish`, sets the in-progress flag
    // and presents; true. Without one: true at the first registered page that
    // can take the request (nothing else changes), false when none can.
    bool show(bool importGuestsOnLogin = true, Callback onClosed = {}, Callback onReady = {});
    // Ends the presentation: clears the flag, then runs the kept callbacks once, in order.
    void finish();

    // A data-sync page that can take requests itself; a later registration replaces its function.
    void registerPage(const void *page, CanShow canShow);
    void unregisterPage(const void *page);

    ui::ValueNotifier<bool> &inProgress() { return inProgress_; }
    bool isInProgress() const { return inProgress_.value(); }

private:
    Presenter presenter_;
    QList<QPair<const void *, CanShow>> pages_;
    QList<Callback> waiters_;
    ui::ValueNotifier<bool> inProgress_{false};
};

/*
 * Routes a sign-in request to the bound presenter or, without one, to the first registered page
 * whose function accepts it. Close callbacks gather in one list across repeated `show` calls and
 * are released together by `finish`, which also runs when an empty presenter is bound.
 */
#include "shared/app/email_sign_in_navigation.h"

void EmailSignInNavigation::bind(Presenter presenter)
{
    presenter_ = std::move(presenter);
    if (!presenter_)
        finish();
}

bool EmailSignInNavigation::show(bool importGuestsOnLogin, Callback onClosed, Callback onReady)
{
    if (!presenter_) {
        // A page's answer may unregister pages; ask over a copy.
        const auto pages = pages_;
        for (const auto &[page, canShow] : pages)
            if (canShow && canShow())
                return true;
        return false;
    }
    if (onClosed)
        waiters_.append(std::move(onClosed));
    inProgress_.setValue(true);
    // Copy: the presenter may rebind.
    const Presenter presenter = presenter_;
    presenter(importGuestsOnLogin, std::move(onReady));
    return true;
}

void EmailSignInNavigation::finish()
{
    // The list is emptied before any waiter runs, so one that calls `show` or `finish` again
    // neither repeats a callback nor changes the list being walked.
    const QList<Callback> waiters = std::exchange(waiters_, {});
    inProgress_.setValue(false);
    for (const Callback &waiter : waiters)
        waiter();
}

void EmailSignInNavigation::registerPage(const void *page, CanShow canShow)
{
    for (auto &entry : pages_) {
        if (entry.first == page) {
            entry.second = std::move(canShow);
            return;
        }
    }
    pages_.append({page, std::move(canShow)});
}

void EmailSignInNavigation::unregisterPage(const void *page)
{
    pages_.removeIf([page](const auto &entry) { return entry.first == page; });
}

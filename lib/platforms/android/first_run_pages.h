#pragma once

#include "shared/app/view.h"

class FilledButton;

namespace app {

// The first-run calendar preferences: the calendar settings page with a Done
// button that marks the initial setup complete and closes the page.
class SetupPreferencesPage : public ui::View {
    Q_OBJECT

public:
    explicit SetupPreferencesPage(QWidget *parent = nullptr);
    FilledButton *doneButton() const { return done_; }

protected:
    void rebuild() override;

private:
    FilledButton *done_ = nullptr;
};

// The first-run toolbar page: not available in this version yet; Continue
// marks the menu setup complete and closes the page.
class SetupToolbarPage : public ui::View {
    Q_OBJECT

public:
    explicit SetupToolbarPage(QWidget *parent = nullptr);
    FilledButton *continueButton() const { return continue_; }

protected:
    void rebuild() override;

private:
    FilledButton *continue_ = nullptr;
};

} // namespace app

#pragma once

#include "shared/app/view.h"
#include "shared/utils/async.h"

class PageHeader;
class QVBoxLayout;

// The page listing the user's calendars (each with its colour and name), for
// the calendar picker of the editor. It follows the app scope; it changes nothing.
class CalendarManagementScreen : public ui::View {
    Q_OBJECT

public:
    explicit CalendarManagementScreen(QWidget *parent = nullptr);

    // Pushes the page on the nearest navigator; completes when it has gone.
    static Task<> push(QWidget *context);

protected:
    void rebuild() override;

private:
    PageHeader *header_;
    QVBoxLayout *rows_;
};

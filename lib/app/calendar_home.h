#pragma once

#include "shared/app/view.h"
#include "shared/utils/observable.h"

#include <QSet>
#include <QString>
#include <memory>

class CalendarSurface;
class CalendarWorkspaceController;

namespace app {

// The desktop home: the calendar surface over the workspace's view state,
// with the month, day and week screens in their slots. The agenda stays
// inside the month grid until the shell has a sidebar of its own.
class CalendarHome : public ui::View {
    Q_OBJECT

public:
    explicit CalendarHome(QWidget *parent = nullptr);
    ~CalendarHome() override;

    // The real month, day and week screens in the surface's slots.
    static void installScreens();

    CalendarWorkspaceController *workspace() const { return workspace_.get(); }
    CalendarSurface *surface() const { return surface_; }

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void sync();
    // Tells once of every series no view can show (which, and why), with its editor a click away.
    void tellUnshownSeries();
    void scheduleUnshownSeries();

    std::unique_ptr<CalendarWorkspaceController> workspace_;
    CalendarSurface *surface_ = nullptr;
    Subscription workspaceListener_;
    Subscription repositoryListener_;
    Subscription accountListener_;
    // The series told of: data identity, id and error.
    QSet<QString> toldSeries_;
    bool unshownScheduled_ = false;
};

} // namespace app

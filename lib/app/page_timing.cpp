#include "app/page_timing.h"

#include "shared/app/navigator.h"

#include <QtGlobal>
#include <cstdio>

namespace app {

bool PageTiming::requested() { return !qEnvironmentVariableIsEmpty(environmentVariable); }

void PageTiming::install()
{
    if (!requested())
        return;
    ui::Navigator::setPushTimingHook([](const QString &name, ui::Route::Kind kind, double ms) {
        // Menus, dialogs and panels' frames are not pages; a panel's page is pushed on its own navigator.
        if (kind != ui::Route::Kind::page)
            return;
        QString word = name;
        word.replace(u' ', u'_');
        std::printf("page-open-ms %s %.1f\n", word.toUtf8().constData(), ms);
        std::fflush(stdout);
    });
}

} // namespace app

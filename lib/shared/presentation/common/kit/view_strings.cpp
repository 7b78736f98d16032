/*
 * Finds the texts and settings for a view in the scopes above it, with fallbacks outside them.
 */
#include "shared/presentation/common/kit/view_strings.h"

#include "shared/app/app_scope.h"

AppStrings viewStrings(QWidget *from)
{
    const AppServices *services = AppScope::maybeRead(from);
    // Both services must be present; otherwise one empty table fills both table arguments.
    if (services && services->language && services->repository)
        return MirvoContext::strings(from);
    auto none = std::make_shared<const AppStrings::Table>();
    return AppStrings(QStringLiteral("en"), none, none);
}

const AppSettings &viewSettings(QWidget *from)
{
    if (const AppSettings *settings = AppStringsScope::maybeOf(from))
        return *settings;
    return AppSettings::defaults();
}

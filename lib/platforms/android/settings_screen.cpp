/*
 * Shows a scrolling column with one tile per id of rowIds, and pushes a page when a tile is
 * tapped. The tiles in rows_ carry no id of their own: row and rebuild match them to ids by index,
 * so rowIds must give the same order on each call. Section pages come from the desktop settings,
 * while the time zone has its own screen; both slide in through the same transition.
 */
#include "platforms/android/settings_screen.h"

#include "platforms/android/horizontal_page_transitions_builder.h"
#include "platforms/desktop/desktop_settings_screen.h"
#include "shared/app/app_scope.h"
#include "shared/app/navigator.h"
#include "shared/presentation/common/kit/settings_tiles.h"
#include "shared/presentation/settings/settings_routes.h"
#include "shared/presentation/settings/timezone_settings_screen.h"
#include "shared/services/text/app_strings.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace app {

namespace {

const QString timezoneRow = QStringLiteral("timezone");

// The time zone is no desktop section, so its title key is given here and the other ids are passed
// on.
QString titleKeyOf(const QString &id)
{
    if (id == timezoneRow)
        return QStringLiteral("settings.timezone");
    return desktop_settings::titleKeyOf(id);
}

} // namespace

SettingsScreen::SettingsScreen(QWidget *parent) : ui::View(parent)
{
    setObjectName(QStringLiteral("settings-screen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(16, 8, 16, 16);
    column_->setSpacing(0);
    for (const QString &id : rowIds()) {
        SettingsValueTile::Config config;
        const QString shown = id;
        config.onTap = [this, shown] { open(shown); };
        auto *tile = new SettingsValueTile(std::move(config), content);
        tile->setObjectName(QStringLiteral("settings-row-") + id);
        column_->addWidget(tile);
        rows_.append(tile);
    }
    // Takes the height left over, so a short list stays at the top instead of spreading its tiles.
    column_->addStretch(1);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    markNeedsRebuild();
}

// The fixed rows follow the sections: with sections a and b the result is a, b, timezone, about.
QStringList SettingsScreen::rowIds()
{
    QStringList ids;
    for (const SettingsSectionInfo &section : desktop_settings::sections())
        ids.append(section.id);
    ids.append(timezoneRow);
    ids.append(desktop_settings::about);
    return ids;
}

SettingsValueTile *SettingsScreen::row(const QString &id) const
{
    // An unknown id has index -1 and gives null.
    const qsizetype index = rowIds().indexOf(id);
    return index >= 0 ? rows_.value(index) : nullptr;
}

void SettingsScreen::open(const QString &id)
{
    ui::Navigator *nav = ui::Navigator::maybeOf(this);
    if (!nav)
        return;
    if (id == timezoneRow) {
        nav->pushRoute(HorizontalPageTransitionsBuilder::apply(
            ui::pageRoute(settings_routes::timezone, [](QWidget *parent) { return new TimezoneSettingsScreen(parent); })));
        return;
    }
    // The route's builder may run when this screen is gone; it then passes the page's parent in
    // its place.
    const QPointer<SettingsScreen> self(this);
    nav->pushRoute(HorizontalPageTransitionsBuilder::apply(
        ui::pageRoute(QStringLiteral("/settings/") + id, [self, id](QWidget *parent) -> QWidget * {
            return DesktopSettingsScreen::sectionPage(id, TargetPlatform::other, self ? self.data() : parent, parent);
        })));
}

void SettingsScreen::rebuild()
{
    const AppStrings strings = MirvoContext::strings(this);
    const QStringList ids = rowIds();
    for (qsizetype i = 0; i < ids.size() && i < rows_.size(); ++i)
        rows_[i]->setTitle(strings.t(titleKeyOf(ids[i])));
}

} // namespace app

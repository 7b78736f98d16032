/*
 * Shows the theme choice as three segments and writes the picked one to the settings. A tap goes
 * from the segmented control to choose, which writes through live_; the controller's listener
 * marks the page, and rebuild reads the selection back from the settings.
 */
#include "shared/presentation/settings/theme_settings_screen.h"

#include "shared/app/app_scope.h"
#include "shared/controllers/live_settings_controller.h"
#include "shared/presentation/common/kit/page_header.h"
#include "shared/presentation/common/kit/segmented_control.h"
#include "shared/presentation/common/kit/settings_tiles.h"
#include "shared/utils/json.h"

#include <QVBoxLayout>

namespace {
// These strings are the stored values, the segments' keys and the ends of their object names, so
// changing one touches all three.
const QStringList kThemeChoices{QStringLiteral("light"), QStringLiteral("dark"), QStringLiteral("system")};

QString themeChoiceLabel(const AppStrings &strings, const QString &theme)
{
    if (theme == u"dark")
        return strings.t(QStringLiteral("settings.theme.dark"));
    if (theme == u"system")
        return strings.t(QStringLiteral("settings.theme.system"));
    return strings.t(QStringLiteral("settings.theme.light"));
}
} // namespace

ThemeSettingsScreen::ThemeSettingsScreen(bool macOS, QWidget *parent)
    : SettingsPage(QStringLiteral("theme-settings"), parent), macOS_(macOS),
      live_(std::make_unique<LiveSettingsController>(*AppScope::read(this).repository))
{
    liveListener_ = live_->listen([this] { markNeedsRebuild(); });
    choice_ = new SegmentedControl(this);
    choice_->setObjectName(QStringLiteral("settings-theme-choice"));
    QList<SegmentedControl::Option> options;
    for (const QString &theme : kThemeChoices)
        options.append({theme, QString()});
    // The labels are still empty here; rebuild fills them in, so a new language needs no new
    // segments.
    choice_->setOptions(options);
    for (const QString &theme : kThemeChoices)
        choice_->segment(theme)->setObjectName(QStringLiteral("settings-theme-") + theme);
    choice_->onSelected = [this](const QString &theme) { runDetached(choose(theme)); };
    auto *box = new QVBoxLayout;
    box->setContentsMargins(4, 16, 4, 0);
    box->addWidget(choice_);
    column()->addLayout(box);
    column()->addStretch(1);
    rebuild();
}

ThemeSettingsScreen::~ThemeSettingsScreen()
{
    // The listener goes first, so that disposing the controller cannot call back into a page that
    // is being destroyed.
    liveListener_.reset();
    live_->dispose();
}

void ThemeSettingsScreen::rebuild()
{
    const AppStrings strings = MirvoContext::strings(this);
    header()->setTitle(strings.t(QStringLiteral("settings.theme")));
    for (const QString &theme : kThemeChoices)
        choice_->setLabel(theme, themeChoiceLabel(strings, theme));
    choice_->setSelected(live_->settings().theme());
}

Task<> ThemeSettingsScreen::choose(QString theme)
{
    // An unknown key, or the theme already stored, writes nothing: tapping "dark" while "dark" is
    // set ends here.
    if (!kThemeChoices.contains(theme) || theme == live_->settings().theme())
        co_return;
    // Both keys travel in one change, so there is no moment between two writes when the new theme
    // stands beside the old switch.
    auto writing = writeSettings(
        this, *live_, Json{{"theme", theme.toStdString()}, {"japan", {{"enableLightModeTimeSettings", false}}}});
    co_await std::move(writing);
}

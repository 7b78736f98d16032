/*
 * Builds the two first-run pages, each a body widget over a footer button, and ties each button to
 * a flag in the stored settings. A click starts a detached coroutine that writes the flag and pops
 * the page's route only after the write has gone through. The constructors leave the buttons
 * without text and ask for a rebuild, where the label is read in the current language.
 */
#include "platforms/android/first_run_pages.h"

#include "shared/app/app_scope.h"
#include "shared/app/navigator.h"
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/settings/preferences_screen.h"
#include "shared/presentation/settings/settings_page.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/app_strings.h"
#include "shared/utils/json.h"

#include <QPointer>
#include <QVBoxLayout>

namespace app {

namespace {

// Stores the flag, then closes the page; a failed write leaves it open to try again.
Task<> completeSetup(QPointer<QWidget> page, QString flag)
{
    // The page is held weakly, since it can be deleted while the write is suspended. It is tested
    // here before its repository is looked up, and again before the pop.
    if (!page)
        co_return;
    WorkspaceRepository &repository = MirvoContext::repo(page);
    try {
        // The flag's name becomes the inner key: the setup page sends {"japan":
        // {"hasCompletedInitialSetup": true}}.
        auto saving = repository.updateSettings(Json{{"japan", {{flag.toStdString(), true}}}});
        co_await std::move(saving);
    } catch (const std::exception &) {
        co_return;
    }
    if (page)
        ui::popRouteOf(page);
}

// The page is the connection's context object, so the handler goes when the page does. The button
// is returned without text because the caller's rebuild sets it.
FilledButton *footerButton(QWidget *page, QVBoxLayout *layout, const char *key, const QString &flag)
{
    auto *button = new FilledButton(QString(), page);
    button->setObjectName(QString::fromLatin1(key));
    const QPointer<QWidget> held(page);
    QObject::connect(button, &QAbstractButton::clicked, page, [held, flag] { runDetached(completeSetup(held, flag)); });
    auto *row = new QHBoxLayout;
    row->setContentsMargins(16, 8, 16, 16);
    row->addWidget(button);
    layout->addLayout(row);
    return button;
}

} // namespace

SetupPreferencesPage::SetupPreferencesPage(QWidget *parent) : ui::View(parent)
{
    setObjectName(QStringLiteral("setup-preferences"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const AppServices *services = AppScope::maybeRead(parent);
    const AppSettings defaults =
        services && services->repository ? services->repository->defaultSettings() : AppSettings::defaults();
    // The stretch of 1 gives the body all the spare height and keeps the button at the bottom.
    layout->addWidget(new PreferencesScreen(SettingsSection::calendar, false, defaults, this), 1);
    done_ = footerButton(this, layout, "setup-done", QStringLiteral("hasCompletedInitialSetup"));
    markNeedsRebuild();
}

void SetupPreferencesPage::rebuild() { done_->setText(MirvoContext::strings(this).t(QStringLiteral("common.done"))); }

SetupToolbarPage::SetupToolbarPage(QWidget *parent) : ui::View(parent)
{
    setObjectName(QStringLiteral("setup-toolbar"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new SettingsUnavailablePage(QStringLiteral("setup-toolbar-page"),
                                                  QStringLiteral("settings.toolbar.style"), this),
                      1);
    continue_ = footerButton(this, layout, "setup-continue", QStringLiteral("hasCompletedMenuSetup"));
    markNeedsRebuild();
}

void SetupToolbarPage::rebuild()
{
    continue_->setText(MirvoContext::strings(this).t(QStringLiteral("common.continue")));
}

} // namespace app

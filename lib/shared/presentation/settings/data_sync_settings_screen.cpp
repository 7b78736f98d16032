#include "shared/presentation/settings/data_sync_settings_screen.h"

#include "shared/app/email_sign_in_navigation.h"
#include "shared/app/navigator.h"
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/settings/calendar_conflicts_screen.h"
#include "shared/presentation/settings/settings_routes.h"

#include <QVBoxLayout>

namespace {

QLabel *heading(QWidget *parent) { return new Heading(ui::TextTheme::titleLarge, {}, parent); }

} // namespace

DataSyncSettingsScreen::DataSyncSettingsScreen(DataSyncService &service, bool importGuestsOnLogin,
                                               EmailSignInNavigation *navigation,
                                               ui::ValueNotifier<bool> *guestImportChoice,
                                               std::function<void()> onReady, QWidget *parent)
    : ui::View(parent), service_(service), importGuestsOnLogin_(importGuestsOnLogin), navigation_(navigation),
      onReady_(std::move(onReady)), sessionAtOpen_(service.session())
{
    Q_UNUSED(guestImportChoice)
    setObjectName(QStringLiteral("data-sync-settings"));
    setAutoFillBackground(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    title_ = heading(this);
    status_ = new PlainLabel(this);
    status_->setWordWrap(true);
    conflicts_ = new PlainLabel(this);
    resolve_ = new FilledButton({}, this);
    resolve_->setObjectName(QStringLiteral("data-sync-resolve-conflicts"));
    column->addWidget(title_);
    column->addWidget(status_);
    column->addWidget(conflicts_);
    column->addWidget(resolve_, 0, Qt::AlignLeft);
    column->addStretch(1);
    connect(resolve_, &QPushButton::clicked, this, [this] {
        auto *nav = ui::Navigator::maybeOf(this);
        if (!nav)
            return;
        nav->pushRoute(CalendarConflictsScreen::route(service_.engine()));
    });
    listener_ = service_.listen([this] {
        markNeedsRebuild();
        checkReady();
    });
    if (navigation_)
        navigation_->registerPage(this, [self = QPointer<DataSyncSettingsScreen>(this)] {
            return self && self->canTakeSignIn();
        });
    rebuild();
}

DataSyncSettingsScreen::~DataSyncSettingsScreen()
{
    listener_.reset();
    if (navigation_)
        navigation_->unregisterPage(this);
}

bool DataSyncSettingsScreen::canTakeSignIn() const
{
    if (!ui::isMounted(this) || !isVisible())
        return false;
    ui::Route *route = ui::Route::of(this);
    return route && route->isCurrent();
}

bool DataSyncSettingsScreen::accountReady() const
{
    const SessionPtr session = service_.session();
    if (!session || session->isExpired() || session == sessionAtOpen_)
        return false;
    const CalendarSyncEngine &engine = service_.engine();
    QString user;
    try {
        user = DataSyncSession::parseUserId(session->userId());
    } catch (const FormatError &) {
        return false;
    }
    return engine.userId() == user && engine.phase() == QLatin1String("COMPLETED") && engine.baselineReady();
}

void DataSyncSettingsScreen::checkReady()
{
    if (readyCalled_ || !onReady_ || !canTakeSignIn() || !accountReady())
        return;
    readyCalled_ = true;
    // The callback usually closes this page; run it as the last step.
    const auto ready = onReady_;
    ready();
}

void DataSyncSettingsScreen::rebuild()
{
    const AppStrings strings = viewStrings(this);
    title_->setText(strings.t(QStringLiteral("settings.data.sync")));
    const SessionPtr session = service_.session();
    status_->setText(session && service_.hasEmailSession() ? session->email()
                                                           : strings.t(QStringLiteral("core.api.email_sign_in_required")));
    const int conflicts = service_.engine().conflictCount();
    conflicts_->setVisible(conflicts > 0);
    resolve_->setVisible(conflicts > 0);
    conflicts_->setText(strings.t(QStringLiteral("settings.data.sync.conflicts")));
    resolve_->setText(strings.t(QStringLiteral("settings.data.sync.conflicts.alert.resolve")));
}

/*
 * Puts together the about page from a logo header, a services block without height, a version
 * footer and an update button. The constructors build the widgets with empty texts, and each
 * rebuild() fills them from the current strings. The version arrives later: the footer starts an
 * asynchronous read, stays blank until it answers, then rebuilds itself.
 */
#include "shared/presentation/settings/settings_about_page.h"

#include "shared/app/app_scope.h"
#include "shared/presentation/common/kit/app_logo.h"
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/page_header.h"
#include "shared/presentation/update/windows_update_dialog.h"
#include "shared/services/platform/platform_service.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

SettingsAppHeader::SettingsAppHeader(QWidget *parent) : View(parent)
{
    setObjectName(QStringLiteral("settings-app-header"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 16, 0, 8);
    column->setSpacing(12);
    column->addWidget(new AppLogo(AppLogo::bundledPath(), kLogoSize, this), 0, Qt::AlignHCenter);
    name_ = new Heading(ui::TextTheme::titleLarge, {}, this);
    name_->setObjectName(QStringLiteral("settings-app-name"));
    name_->setAlignment(Qt::AlignHCenter);
    column->addWidget(name_);
    rebuild();
}

void SettingsAppHeader::rebuild()
{
    name_->setText(MirvoContext::strings(this).t(QStringLiteral("core.app.full_name")));
}

SettingsServicesGrid::SettingsServicesGrid(QWidget *parent) : QWidget(parent)
{
    // Hidden and of zero height, it keeps its place in the page's column without showing anything.
    setObjectName(QStringLiteral("settings-services-grid"));
    setFixedHeight(0);
    hide();
}

SettingsVersionFooter::SettingsVersionFooter(QWidget *parent) : View(parent)
{
    setObjectName(QStringLiteral("settings-version-footer"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    label_ = new PlainLabel(this);
    label_->setObjectName(QStringLiteral("settings-version"));
    label_->setTextStyle(ui::TextTheme::bodySmall);
    label_->setAlignment(Qt::AlignHCenter);
    column->addWidget(label_);
    // Started once label_ exists, because the answer leads to a rebuild that writes to it.
    runDetached(readVersion());
    rebuild();
}

Task<> SettingsVersionFooter::readVersion()
{
    ui::ViewGuard guard(this);
    auto reading = PlatformService::appVersion();
    const QString version = co_await std::move(reading);
    // The footer may be destroyed before the answer comes; its members must not be touched then.
    if (!guard)
        co_return;
    version_ = version;
    markNeedsRebuild();
}

void SettingsVersionFooter::rebuild()
{
    QString text;
    // An empty version leaves the label blank instead of showing the format with a gap in it.
    if (!version_.isEmpty()) {
        text = MirvoContext::strings(this).t(QStringLiteral("welcome.version.format"));
        // The placeholder is "%@", which QString::arg does not fill, so it is replaced as plain
        // text. A format "v%@" with version "2.1" gives "v2.1".
        text.replace(QLatin1String("%@"), version_);
    }
    label_->setText(text);
}

MacOSAboutPage::MacOSAboutPage(QWidget *parent) : SettingsPage(QStringLiteral("settings-about-page"), parent)
{
    auto *list = column();
    list->setContentsMargins(24, 8, 24, 32);
    // The name goes to the widget that carries the column's layout, not to the page itself.
    list->parentWidget()->setObjectName(QStringLiteral("macos-settings-about"));
    list->addWidget(new SettingsAppHeader(this));
    list->addWidget(new SettingsServicesGrid(this));
    list->addWidget(new SettingsVersionFooter(this));
    list->addSpacing(12);
    // The button's own text stays empty; a glyph and a label laid out inside it stand in for it.
    update_ = new OutlinedButton(QString(), this);
    update_->setObjectName(QStringLiteral("windows-check-for-updates"));
    auto *inside = new QHBoxLayout(update_);
    inside->setContentsMargins(20, 0, 24, 0);
    inside->setSpacing(8);
    inside->addWidget(new GlyphView(Glyph::sync, 18, update_));
    updateLabel_ = new PlainLabel(update_);
    inside->addWidget(updateLabel_);
    connect(update_, &QAbstractButton::clicked, this, [this] { runDetached(checkForWindowsUpdate(this)); });
    list->addWidget(update_, 0, Qt::AlignHCenter);
    list->addStretch(1);
    rebuild();
}

void MacOSAboutPage::rebuild()
{
    const AppStrings strings = MirvoContext::strings(this);
    header()->setTitle(strings.t(QStringLiteral("ui.macos.settings.about_mirvo_calendar")));
    updateLabel_->setText(strings.t(QStringLiteral("update.check")));
    // With no text of its own, the button needs the label's words as its accessible name. It is
    // set after the label, from which it is read.
    update_->setAccessibleName(updateLabel_->text());
    // A new language can change the label's width, so the surrounding layout is told to ask for
    // the button's size again.
    update_->updateGeometry();
}

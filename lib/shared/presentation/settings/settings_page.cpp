/*
 * Builds the frame that settings pages fill, a page that carries only a message, and a shared way
 * to write settings. The frame's constructor lays out the header and the scrolled column once, and
 * a page's rebuild then changes texts in place. writeSettings hands the change to the live
 * controller and lets runMutation await its outcome.
 */
#include "shared/presentation/settings/settings_page.h"

#include "shared/app/app_scope.h"
#include "shared/controllers/live_settings_controller.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/page_header.h"
#include "shared/presentation/common/kit/settings_tiles.h"

#include "shared/utils/json.h"

#include <QScrollArea>
#include <QVBoxLayout>

SettingsPage::SettingsPage(const QString &key, QWidget *parent) : View(parent)
{
    setObjectName(key);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    header_ = new PageHeader(this);
    outer->addWidget(header_);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(key + QStringLiteral("-scroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget;
    body->setAutoFillBackground(false);
    column_ = new QVBoxLayout(body);
    column_->setContentsMargins(16, 8, 16, 24);
    column_->setSpacing(0);
    scroll_->setWidget(body);
    outer->addWidget(scroll_, 1);
}

SettingsUnavailablePage::SettingsUnavailablePage(const QString &key, QString titleKey, QWidget *parent)
    : SettingsPage(key, parent), titleKey_(std::move(titleKey))
{
    // A virtual call in a constructor stops at this class, so this runs the rebuild below and the
    // page has its texts from the start.
    rebuild();
}

void SettingsUnavailablePage::rebuild()
{
    const AppStrings strings = MirvoContext::strings(this);
    const QString title = strings.t(titleKey_);
    header()->setTitle(title);
    // Set on the first run, from the constructor; later runs only relabel what is there.
    if (state_) {
        state_->titleLabel()->setText(title);
        if (state_->messageLabel())
            state_->messageLabel()->setText(strings.t(QStringLiteral("common.feature.not_available_yet")));
        return;
    }
    state_ = new EmptyState(Glyph::info, title, strings.t(QStringLiteral("common.feature.not_available_yet")), nullptr,
                            this);
    state_->setObjectName(objectName() + QStringLiteral("-unavailable"));
    column()->addWidget(state_, 1);
}

Task<> writeSettings(QWidget *context, LiveSettingsController &live, Json changes)
{
    // The task sits behind a shared_ptr so that copies of the lambda share it. It is awaited as an
    // rvalue, so the step is good for one run.
    auto writing = live.update(std::move(changes));
    auto reported = runMutation(context, [running = std::make_shared<Task<>>(std::move(writing))]() -> Task<> {
        co_await std::move(*running);
    });
    co_await std::move(reported);
}

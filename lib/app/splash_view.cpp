/*
 * Builds the start-up screen once, then only relabels its widgets and switches their visibility.
 * The constructor creates the labels and the button without text and ends in the loading state;
 * the owner supplies the words through setTexts and moves between the states through setState. A
 * click on Retry changes nothing here: it is passed on as retryRequested, and the owner has to
 * start the load and set the state.
 */
#include "app/splash_view.h"

#include "shared/app/theme.h"
#include "shared/presentation/common/kit/app_logo.h"
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/busy_indicator.h"
#include "shared/presentation/common/kit/labels.h"

#include <QPainter>
#include <QVBoxLayout>

namespace app {

SplashView::SplashView(const QString &logoPath, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("splash"));
    // Paints every pixel itself, so nothing beneath needs drawing first.
    setAttribute(Qt::WA_OpaquePaintEvent);

    logo_ = new AppLogo(logoPath, kLogoSize, this);
    logo_->setObjectName(QStringLiteral("splash-logo"));
    name_ = new Heading(ui::TextTheme::headlineSmall, {}, this);
    name_->setObjectName(QStringLiteral("splash-name"));
    name_->setAlignment(Qt::AlignCenter);
    progress_ = new BusyIndicator(36, this);
    progress_->setObjectName(QStringLiteral("splash-progress"));
    failure_ = new PlainLabel(this);
    failure_->setObjectName(QStringLiteral("splash-failure"));
    failure_->setAlignment(Qt::AlignCenter);
    failure_->setWordWrap(true);
    retry_ = new FilledButton({}, this);
    retry_->setObjectName(QStringLiteral("splash-retry"));
    connect(retry_, &QPushButton::clicked, this, &SplashView::retryRequested);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    // This stretch and its equal below the button centre the column vertically. Hidden widgets
    // take no room in the layout, so the column centres itself again when the state changes.
    layout->addStretch(1);
    layout->addWidget(logo_, 0, Qt::AlignHCenter);
    layout->addWidget(name_, 0, Qt::AlignHCenter);
    layout->addWidget(progress_, 0, Qt::AlignHCenter);
    layout->addWidget(failure_); // the full width, so the text wraps only where it must
    layout->addWidget(retry_, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    // The member already starts as loading, but only this call hides the failure text and Retry.
    setState(State::loading);
}

SplashView::~SplashView() = default;

bool SplashView::hasLogo() const { return logo_->hasLogo(); }

// In this view's coordinates, and meaningful only once the layout has placed the logo.
QRect SplashView::logoRect() const { return logo_->geometry(); }

// Read from the theme scope on each call and not cached, so the next paint picks up a changed
// theme.
QColor SplashView::surfaceColor() const { return ui::roleColor(ui::Theme::read(this).theme.pageBackground); }

void SplashView::setTexts(const QString &displayName, const QString &failure, const QString &retry)
{
    name_->setText(displayName);
    failure_->setText(failure);
    retry_->setText(retry);
}

void SplashView::setState(State state, bool retryEnabled)
{
    state_ = state;
    const bool failed = state == State::failed;
    progress_->setVisible(!failed);
    failure_->setVisible(failed);
    retry_->setVisible(failed);
    // A failed state with retryEnabled false shows the button greyed out; in the loading state it
    // is disabled as well as hidden, whatever the argument.
    retry_->setEnabled(failed && retryEnabled);
}

void SplashView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The opaque-paint attribute obliges this fill to cover the whole widget; a pixel left out
    // would keep stale content.
    painter.fillRect(rect(), surfaceColor());
}

} // namespace app

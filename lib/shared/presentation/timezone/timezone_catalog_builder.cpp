/*
 * Feeds a content callback with zone names for the current language and a clock that is renewed
 * each minute while it can be seen. Each rebuild picks up a changed language, starts a background
 * load for it and calls the content with what is at hand; the finished load asks for another
 * rebuild. Lifecycle, show, hide and navigator events all lead to synchronizeClock, which alone
 * decides whether the timer should run.
 */
#include "shared/presentation/timezone/timezone_catalog_builder.h"

#include "shared/app/app_lifecycle.h"
#include "shared/app/ticker_mode.h"
#include "shared/models/app_settings.h"
#include "shared/presentation/common/kit/view_strings.h"

#include <QVBoxLayout>

TimezoneCatalogBuilder::TimezoneCatalogBuilder(Content content, QWidget *parent)
    : ui::View(parent), content_(std::move(content))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const ui::AppLifecycleState state = ui::AppLifecycle::instance().state();
    // Detached counts as foreground only here; in the listener below, resumed alone does.
    foreground_ = state == ui::AppLifecycleState::detached || state == ui::AppLifecycleState::resumed;
    lifecycle_ = ui::AppLifecycle::instance().listen([this] {
        foreground_ = ui::AppLifecycle::instance().state() == ui::AppLifecycleState::resumed;
        synchronizeClock();
        // Back in the app, the times are brought up to date at once.
        refreshNow();
    });
    markNeedsRebuild();
}

TimezoneCatalogBuilder::~TimezoneCatalogBuilder()
{
    lifecycle_.reset();
    timer_.stop();
}

void TimezoneCatalogBuilder::setBody(QWidget *body)
{
    body->setParent(this);
    layout()->addWidget(body);
}

void TimezoneCatalogBuilder::rebuild()
{
    const AppStrings strings = viewStrings(this);
    const bool use24Hour = viewSettings(this).use24Hour();
    const QString tag = strings.localeTag();
    if (tag != tag_) {
        // Set before the load starts, so later rebuilds in the same language don't load again and
        // a late result can be checked against it.
        tag_ = tag;
        catalog_ = TimezoneCatalog::instance().cached(tag);
        loadCatalog(tag);
    }
    followNavigator();
    synchronizeClock();

    const Instant now = Clock::instance().now();
    const QString locale = strings.intlLocale();
    // The key changes once a minute: with locale "en", 24-hour time and now at 125,000 ms it is
    // "en:true:2". Rebuilds within that minute keep the same clock object.
    const QString key = locale + u':' + (use24Hour ? QStringLiteral("true") : QStringLiteral("false")) + u':'
        + QString::number(Instant::floorDiv(now.millis(), 60'000));
    if (key != clockKey_ || !clock_) {
        clockKey_ = key;
        clock_ = std::make_shared<const TimezoneClock>(now, locale, use24Hour);
    }
    if (content_)
        content_(catalog_, clock_);
}

void TimezoneCatalogBuilder::loadCatalog(QString tag)
{
    auto run = [](ui::ViewGuardOf<TimezoneCatalogBuilder> self, QString tag) -> Task<> {
        TimezoneCatalog::Catalog loaded;
        try {
            auto load = TimezoneCatalog::instance().load(tag);
            loaded = co_await std::move(load);
        } catch (...) {
            co_return; // the bare ids stay
        }
        // The view may be gone, or may have moved to another language, by the time the names
        // arrive; such a result is dropped.
        if (!self || self->tag_ != tag)
            co_return;
        self->catalog_ = std::move(loaded);
        self->markNeedsRebuild();
    };
    runDetached(run(ui::ViewGuardOf(this), std::move(tag)));
}

void TimezoneCatalogBuilder::refreshNow()
{
    if (!ui::isMounted(this))
        return;
    // With the key emptied, the next rebuild makes a new clock even if the minute is still the
    // same.
    clockKey_.clear();
    markNeedsRebuild();
}

bool TimezoneCatalogBuilder::shouldRefresh() const
{
    if (!foreground_ || !ui::tickersEnabled(this) || !isVisible())
        return false;
    const ui::Route *route = ui::Route::of(this);
    return !route || route->isCurrent();
}

void TimezoneCatalogBuilder::synchronizeClock()
{
    if (!shouldRefresh()) {
        timer_.stop();
        return;
    }
    // A running timer is left alone; restarting it on each rebuild or event would keep pushing the
    // next tick back.
    if (!timer_.isActive())
        timer_.start(kRefreshMs, [this] { onTick(); });
}

// A tick that finds the list out of sight ends the chain, and synchronizeClock starts a new one
// later.
void TimezoneCatalogBuilder::onTick()
{
    // Periodic: the next tick is armed before this one rebuilds.
    if (!shouldRefresh())
        return;
    timer_.start(kRefreshMs, [this] { onTick(); });
    refreshNow();
}

void TimezoneCatalogBuilder::showEvent(QShowEvent *event)
{
    ui::View::showEvent(event);
    followNavigator();
    synchronizeClock();
}

void TimezoneCatalogBuilder::hideEvent(QHideEvent *event)
{
    ui::View::hideEvent(event);
    synchronizeClock();
}

// The widget can be moved under another navigator, so the event filter moves along with it. Called
// on each rebuild and show.
void TimezoneCatalogBuilder::followNavigator()
{
    ui::Navigator *navigator = ui::Navigator::maybeOf(this);
    if (navigator == navigator_)
        return;
    if (navigator_)
        navigator_->removeEventFilter(this);
    navigator_ = navigator;
    if (navigator_)
        navigator_->installEventFilter(this);
}

bool TimezoneCatalogBuilder::eventFilter(QObject *watched, QEvent *event)
{
    // A route's layer comes or goes: whether this page is current may have
    // changed. Looked at once the navigator has finished the change. (An
    // event filter, not a navigator observer: it cannot outlive either side.)
    if (watched == navigator_ && (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved))
        QMetaObject::invokeMethod(this, [this] { synchronizeClock(); }, Qt::QueuedConnection);
    return ui::View::eventFilter(watched, event);
}

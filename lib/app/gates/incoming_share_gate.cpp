/*
 * Turns invitation links into a screen on the root navigator. A query at start and the channel
 * handler both feed capture(), which keeps one waiting link in pending_. showPending(), run by a
 * frame request, moves that link out, records its identity in openIdentity_ and pushes the screen;
 * once the route closes, watchScreen() clears the identity and schedules again. The screen itself
 * waits for the service, then swaps its content between loading, guest and account.
 */
#include "app/gates/incoming_share_gate.h"

#include "app/app_routes.h"
#include "app/gates/links_channel.h"
#include "shared/presentation/common/kit/busy_indicator.h"
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/settings/data_sync_settings_screen.h"
#include "shared/presentation/sharing/calendar_sharing_screen.h"
#include "shared/services/platform/method_channel_client.h"

#include <QPointer>
#include <QVBoxLayout>

IncomingShareGate::IncomingShareGate(NavigatorKey &navigatorKey, SyncConflictNavigatorObserver &observer,
                                     DataSyncService &service, QWidget *child, QWidget *parent)
    : GateView(child, parent), key_(navigatorKey), observer_(observer), service_(service), show_([this] {
          showPending();
      })
{
    observerListener_ = observer_.listen([this] { schedule(); });
    // The handler is kept in process-wide storage, so it holds a guarded pointer that turns null
    // with the gate.
    QPointer<IncomingShareGate> self(this);
    LinksChannel::setHandler([self](const QString &method, const QVariant &arguments) {
        if (self && method == QLatin1String(channels::links::incoming) && arguments.typeId() == QMetaType::QString)
            self->capture(arguments.toString());
    });
    runDetached(takeInitial());
}

IncomingShareGate::~IncomingShareGate()
{
    // Both sources are cut first, so neither a route change nor a host call reaches a gate whose
    // members are going.
    observerListener_.reset();
    LinksChannel::setHandler({});
}

QString IncomingShareGate::identityOf(const CalendarShareLink &link)
{
    // The token is part of the identity: the same invitation with a new token counts as another
    // link. Id "a" and token "b" give "a#b".
    return link.invitationId() + QLatin1Char('#') + link.token();
}

Task<> IncomingShareGate::takeInitial()
{
    ui::ViewGuard guard(this);
    QVariant answer;
    try {
        auto call = MethodChannelClient::invoke(LinksChannel::name, QString::fromLatin1(channels::links::takeInitial));
        answer = co_await std::move(call);
    } catch (const PlatformChannelError &) {
        // A host that reports an error or has no such channel simply gives no initial link; later
        // calls can still bring one.
        co_return;
    } catch (const MissingChannelHandlerError &) {
        co_return;
    }
    if (guard && answer.typeId() == QMetaType::QString)
        capture(answer.toString());
}

void IncomingShareGate::capture(const QString &text)
{
    if (!mounted() || service_.configuration().backend() == MirvoBackend::lan)
        return;
    const std::optional<CalendarShareLink> link = CalendarShareLink::parse(text);
    // Unparsable text is dropped, and so is a repeat of the invitation on screen. With no screen
    // open openIdentity_ is empty and equals no string, so a valid link passes.
    if (!link || identityOf(*link) == openIdentity_)
        return;
    // Replaces a link still waiting: when A and then B arrive before the frame, only B is shown.
    pending_ = link;
    schedule();
}

void IncomingShareGate::schedule()
{
    if (!mounted() || show_.isPending() || !pending_ || openIdentity_)
        return;
    show_.request();
}

void IncomingShareGate::showPending()
{
    // Tested again because things may have changed between the request and its frame.
    if (!mounted() || !pending_ || openIdentity_)
        return;
    // The observer's next change schedules again once the resolver has closed.
    if (observer_.resolverOpen())
        return;
    // Without a navigator the link stays in pending_ for a later schedule().
    ui::Navigator *navigator = key_.navigator();
    if (!navigator)
        return;
    // The link leaves pending_ and its identity is set before the push, because the push makes the
    // observer notify and schedule() must then find a screen open.
    const CalendarShareLink link = *std::exchange(pending_, std::nullopt);
    openIdentity_ = identityOf(link);
    // The page builder takes the service's address and a copy of the link, so it needs nothing
    // from the gate.
    DataSyncService *service = &service_;
    auto *route = ui::pageRoute(app_routes::shareInvitation, [service, link](QWidget *parent) {
        return new IncomingShareScreen(*service, link, parent);
    });
    runDetached(watchScreen(navigator, route));
}

Task<> IncomingShareGate::watchScreen(ui::Navigator *navigator, ui::Route *route)
{
    ui::ViewGuard guard(this);
    auto closed = navigator->pushAndWait(route);
    co_await std::move(closed);
    if (!guard)
        co_return;
    // Cleared before schedule(), which returns at once while an identity is set. A link B that
    // arrived while A was open gets its turn here.
    openIdentity_.reset();
    schedule();
}

IncomingShareScreen::IncomingShareScreen(DataSyncService &service, CalendarShareLink link, QWidget *parent)
    : ui::View(parent), service_(service), link_(std::move(link))
{
    setObjectName(QStringLiteral("incoming-share-screen"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    listener_ = service_.listen([this] { markNeedsRebuild(); });
    runDetached(waitForService());
    rebuild();
}


QWidget *IncomingShareScreen::sharingPage() const
{
    // The prefix must match the key made in rebuild(); it sets the account page apart from the
    // loading and guest content.
    return contentKey_.startsWith(QLatin1String("invitation-account-")) ? content_ : nullptr;
}

Task<> IncomingShareScreen::waitForService()
{
    ui::ViewGuard guard(this);
    std::exception_ptr failure;
    try {
        auto started = service_.initialize();
        co_await std::move(started);
    } catch (...) {
        // Kept until loading_ is cleared, so a failed start leaves the progress indicator behind;
        // the error then goes on to whoever runs the task.
        failure = std::current_exception();
    }
    if (guard) {
        loading_ = false;
        markNeedsRebuild();
    }
    if (failure)
        std::rethrow_exception(failure);
}

void IncomingShareScreen::rebuild()
{
    QString user;
    if (const SessionPtr session = service_.session(); session && !loading_) {
        try {
            // A session whose user id cannot be read is treated as a guest.
            user = DataSyncSession::parseUserId(session->userId());
        } catch (const FormatError &) {
            user.clear();
        }
    }
    // A session alone is not enough: until the engine works for the same user, the guest content
    // is shown instead of a page on another account's engine.
    const bool signedIn = !user.isEmpty() && service_.engine().userId() == user;
    const QString key = signedIn ? QStringLiteral("invitation-account-") + user
                                 : (loading_ ? QStringLiteral("invitation-loading") : QStringLiteral("invitation-guest"));
    // An unchanged key keeps the current widget, so service notifications do not reset the page in
    // use. Going from user "7" to "8" changes the key and builds a new page.
    if (key == contentKey_ && content_)
        return;
    if (content_) {
        // Deletion waits for the event loop, so the old content is marked unmounted now for code
        // that checks this in between.
        ui::markUnmounted(content_);
        content_->hide();
        content_->deleteLater();
    }
    contentKey_ = key;
    if (signedIn) {
        CalendarSharingScreen::Options options;
        options.incoming = link_;
        content_ = new CalendarSharingScreen(service_.engine(), std::move(options), this);
    } else {
        const AppStrings strings = viewStrings(this);
        content_ = new QWidget(this);
        auto *column = new QVBoxLayout(content_);
        column->setContentsMargins(24, 24, 24, 24);
        auto *title = new Heading(ui::TextTheme::titleLarge,
                                  strings.t(QStringLiteral("ui.incoming.share.gate.accept_sharing")), content_);
        column->addWidget(title);
        column->addStretch(1);
        if (loading_) {
            auto *progress = new BusyIndicator(36, content_);
            column->addWidget(progress, 0, Qt::AlignHCenter);
        } else {
            auto *text = new PlainLabel(
                strings.t(QStringLiteral("ui.incoming.share.gate.sign_in_to_preview_and_accept_this_invitation")),
                content_);
            text->setWordWrap(true);
            text->setAlignment(Qt::AlignCenter);
            auto *button = new FilledButton(strings.t(QStringLiteral("settings.data.sync.sign.in")), content_);
            button->setObjectName(QStringLiteral("invitation-sign-in"));
            connect(button, &QPushButton::clicked, this, [this] { openSignIn(); });
            column->addWidget(text);
            column->addSpacing(16);
            column->addWidget(button, 0, Qt::AlignHCenter);
        }
        column->addStretch(1);
    }
    content_->setObjectName(key);
    layout()->addWidget(content_);
    content_->show();
}

void IncomingShareScreen::openSignIn()
{
    auto *navigator = ui::Navigator::maybeOf(this);
    if (!navigator)
        return;
    DataSyncService *service = &service_;
    // The page's callback needs the route, which exists only after pageRoute() returns. The shared
    // holder is filled afterwards, and its guarded pointer turns null if the route is deleted.
    auto route = std::make_shared<QPointer<ui::Route>>();
    auto *page = ui::pageRoute(app_routes::shareInvitationSignIn, [service, route](QWidget *parent) {
        return new DataSyncSettingsScreen(*service, /*importGuestsOnLogin=*/false, nullptr, nullptr, [route] {
            if (ui::Route *r = route->data(); r && r->isActive())
                r->navigator()->removeRoute(r);
        }, parent);
    });
    *route = page;
    navigator->pushRoute(page);
}

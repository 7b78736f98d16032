/*
 * Shows and changes calendar and event shares in one of three modes: a received link, one
 * resource, or the list of owned or received shares. load reads the data for the mode into d_, and
 * rebuild turns that into a body or lets extendList_ grow the built list. Changes pass through
 * action and runChange_, which lock the page with busy_, report the outcome and may load again.
 * Since the account, the page or a newer load can overtake a waiting coroutine, each wait is
 * followed by checks of the guard, valid() or a generation number.
 */
#include "shared/presentation/sharing/calendar_sharing_screen.h"

#include "shared/app/app_lifecycle.h"
#include "shared/app/app_scope.h"
#include "shared/app/backdrop.h"
#include "shared/app/email_sign_in_navigation.h"
#include "shared/app/gesture_recognizers.h"
#include "shared/app/navigator.h"
#include "shared/app/paint_effect.h"
#include "shared/presentation/common/dialogs/app_alert_dialog.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/busy_indicator.h"
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/card.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/lazy_column.h"
#include "shared/presentation/common/kit/page_header.h"
#include "shared/presentation/common/kit/segmented_control.h"
#include "shared/presentation/common/kit/settings_tiles.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/presentation/settings/data_sync_settings_screen.h"
#include "shared/presentation/settings/email_sign_in_alert.h"
#include "shared/services/account/calendar_sharing_requests.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/calendar_sync/account_calendar_sync_engine.h"
#include "shared/services/platform/platform_service.h"
#include "shared/utils/icu_date_format.h"
#include "shared/utils/json.h"
#include "shared/utils/tz_database.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <array>

namespace sr = sharing_requests;

namespace {

// Joins type and id, as in "CALENDAR-42", so that a calendar and an event with the same id stay
// apart. The key marks the row being left, filters a left item out of the list and ends the rows'
// object names.
QString resourceKeyOf(const Json &item)
{
    return sr::textOr(item, "resourceType") + QLatin1Char('-') + sr::textOr(item, "resourceId");
}

// A CalendarSyncFailure's refusal when the engine holds no account.
AccountCalendarSyncEngine &requireAccount(AccountCalendarSyncEngine *account)
{
    // The pointer is null when the page was given another kind of engine, and also when a change
    // finds its page gone. Thrown inside load or a change, the refusal is caught there and becomes
    // the page's error text.
    if (!account)
        throw CalendarSyncFailure::signInRequired();
    return *account;
}

// The dim layer over the page while a received share is being left.
class LeaveLayer : public ui::Themed<QWidget> {
public:
    explicit LeaveLayer(QWidget *parent) : ui::Themed<QWidget>(parent)
    {
        setObjectName(QStringLiteral("sharing-leave-layer"));
        auto *column = new QVBoxLayout(this);
        card_ = new Card(this);
        auto *inner = new QHBoxLayout(card_);
        inner->setContentsMargins(20, 16, 20, 16);
        inner->addWidget(new BusyIndicator(20, card_));
        label_ = new PlainLabel(card_);
        inner->addWidget(label_);
        // Equal stretches above and below the card hold it in the middle at any height.
        column->addStretch(1);
        column->addWidget(card_, 0, Qt::AlignCenter);
        column->addStretch(1);
    }
    void setText(const QString &text) { label_->setText(text); }

protected:
    void applyTheme(const ui::ThemeData &theme) override
    {
        // The scheme's scrim (black) at 28 %.
        barrier_ = QColor::fromRgba(theme.scheme().scrim);
        // Set after the colour, because fromRgba brings an alpha of its own. The result is about
        // 71 of 255.
        barrier_.setAlphaF(0.28);
        update();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), barrier_);
    }

private:
    Card *card_;
    PlainLabel *label_;
    QColor barrier_ = Qt::transparent;
};

// A status line in the primary colour.
class ToneLabel : public PlainLabel {
public:
    ToneLabel(const QString &text, QWidget *parent) : PlainLabel(text, parent)
    {
        setTextFormat(Qt::PlainText);
        setTextStyle(ui::TextTheme::labelLarge);
    }

protected:
    void applyTheme(const ui::ThemeData &theme) override
    {
        // The base goes first, so that the primary colour set below has the last word.
        PlainLabel::applyTheme(theme);
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, QColor::fromRgba(theme.scheme().primary));
        setPalette(colours);
    }
};

PlainLabel *plain(const QString &text, QWidget *parent, ui::TextTheme::Style style = ui::TextTheme::bodyMedium)
{
    auto *label = new Heading(style, text, parent);
    // Without this, a text that looks like markup could be drawn as rich text instead of as typed.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Outside text (titles, names): plain, one elided line.
ElidedLabel *outside(const QString &text, QWidget *parent, const char *name = nullptr)
{
    auto *label = new ElidedLabel(text, 1, parent);
    if (name)
        label->setObjectName(QString::fromLatin1(name));
    return label;
}

// A received row slid from its end toward its start over an error-coloured
// backing that reads the leave label; at rest it has neither the shift nor
// the backing, so it draws as it always does.
class RowSwipe : public QObject {
public:
    // A swipe that ends past this share of the row's width asks to leave.
    static constexpr double threshold = 0.4;

    // The row owns this object as its QObject parent, so both go together. offset_ is signed:
    // negative means shifted to the left.
    RowSwipe(QWidget *row, QString label) : QObject(row), row_(row), label_(std::move(label)) {}

    double offset() const { return offset_; }
    // Toward the start: to the left, or to the right in right-to-left text.
    double direction() const { return row_->layoutDirection() == Qt::RightToLeft ? 1 : -1; }
    // Strictly past the threshold: on a row 300 wide, a shift of 120 does not ask to leave and one
    // of 121 does.
    bool passed() const { return std::abs(offset_) > row_->width() * threshold; }
    void moveBy(double dx)
    {
        // Multiplying by the direction turns the signed shift into a distance toward the start; it
        // is held between 0 and the row's width and turned back below. In left-to-right text the
        // direction is -1: from an offset of -50, a dx of -30 gives 80 and so -80. A dx of +70
        // gives -20, held at 0, so the row does not slide past its place toward the end.
        const double toward = std::clamp((offset_ + dx) * direction(), 0.0, double(row_->width()));
        setOffset(toward * direction());
    }
    void setOffset(double offset)
    {
        offset_ = offset;
        // A clamped 0 times -1 is -0.0, which also compares equal to 0 and so lands here. Removing
        // the effect and the backing returns the row to its plain drawing.
        if (offset_ == 0) {
            row_->setGraphicsEffect(nullptr);
            delete backing_.data();
            return;
        }
        // Made on the first move, and again if the old one has been deleted, which the QPointer
        // shows as null.
        if (!backing_)
            backing_ = new ui::Backdrop(row_, [this](QPainter &painter) { paintBacking(painter); });
        ui::PaintTransformEffect::on(row_)->set(1, 1, QPointF(offset_, 0));
        backing_->update();
    }

private:
    void paintBacking(QPainter &painter) const
    {
        const ui::ThemeData &theme = ui::Theme::read(row_);
        const ColorScheme &scheme = theme.scheme();
        const double radius = theme.theme.components.card.radius;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ui::roleColor(scheme.error));
        const QRectF box(QPointF(0, 0), QSizeF(row_->size()));
        painter.drawRoundedRect(box, radius, radius);
        painter.setPen(ui::roleColor(scheme.onError));
        painter.setFont(theme.font(ui::TextTheme::labelLarge));
        // The label stands at the row's end, the side uncovered as the row slides away: right in
        // left-to-right text, left otherwise.
        const Qt::Alignment end = direction() < 0 ? Qt::AlignRight : Qt::AlignLeft;
        painter.drawText(box.adjusted(20, 0, -20, 0), int(end | Qt::AlignVCenter), label_);
    }

    QWidget *row_;
    QString label_;
    double offset_ = 0;
    // Guarded: a row taken over by a rebuilt page leaves its backing in the old body.
    QPointer<ui::Backdrop> backing_;
};

} // namespace

// What the screen shows and what it reuses between bodies. The list is filled in list mode,
// preview when a link was received, and detail for a single resource or for a received link whose
// resource turns out to be the user's own.
struct CalendarSharingScreen::Data {
    sr::ShareList list{Json::array(), false, std::nullopt};
    std::optional<Json> detail;
    std::optional<Json> preview;
    // Row heights of the lazy lists, kept across rebuilds.
    std::shared_ptr<LazyColumn::Measures> measures = std::make_shared<LazyColumn::Measures>();
    // The rows of the body being replaced, for the new one to take over.
    std::shared_ptr<LazyColumn::Pool> pool = std::make_shared<LazyColumn::Pool>();
    // The share list as the body shows it, so that a page of more items
    // extends it in place when nothing else changed.
    struct Listed {
        // Only buildShareList_ sets this, and each new body starts with it cleared, so null means
        // that there is no built list to extend. The widgets are held by QPointer because they
        // belong to the body and go with it.
        QPointer<QWidget> content;
        QString state;
        bool hasMore = false;
        // The calendars' and the events' rows, and whether a section showed its empty card.
        std::array<std::shared_ptr<std::vector<Json>>, 2> sections;
        std::array<QPointer<LazyColumn>, 2> columns;
        std::array<bool, 2> emptyCards{};
        QPointer<QWidget> progress;
        QPointer<QWidget> switcher;
        QPointer<QWidget> more;
    } listed;
};

// Builds the fixed frame, subscribes to the engine and the app's lifecycle, and starts the first
// load; the body comes later, from rebuild. account_ is null when the engine is not an account
// engine, and sharing commands then fail in requireAccount. The engine is only referenced, so it
// must outlive the screen.
CalendarSharingScreen::CalendarSharingScreen(CalendarSyncEngine &engine, Options options, QWidget *parent)
    : ui::View(parent), engine_(engine), account_(dynamic_cast<AccountCalendarSyncEngine *>(&engine)),
      options_(std::move(options)), d_(std::make_unique<Data>())
{
    setObjectName(QStringLiteral("calendar-sharing-screen"));
    setAutoFillBackground(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    refresh_ = new IconButton(Glyph::sync, {}, this);
    refresh_->setObjectName(QStringLiteral("sharing-refresh"));
    connect(refresh_, &QAbstractButton::clicked, this, [this] {
        if (idle())
            runDetached(load());
    });
    if (!options_.embedded) {
        header_ = new PageHeader(this);
        header_->addAction(refresh_);
        column->addWidget(header_);
    } else {
        // An embedded screen has no header, so the refresh button gets a line of its own. rebuild
        // checks header_ for that reason.
        auto *top = new QHBoxLayout;
        top->setContentsMargins(8, 4, 8, 0);
        top->addStretch(1);
        top->addWidget(refresh_);
        column->addLayout(top);
    }
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(scroll_, 1);
    addPullToRefresh_();
    dim_ = new LeaveLayer(this);
    dim_->hide();

    // Noted before the listener is added, so that the first notification is compared with the
    // state the page began with.
    rememberedUser_ = engine_.userId();
    rememberedBaseline_ = engine_.baselineReady();
    engineListener_ = engine_.listen([this] { engineChanged_(); });
    lifecycleListener_ = ui::AppLifecycle::instance().listen([this] {
        // Others may have changed the shares while the app was in the background, so coming back
        // to the front reads again.
        if (ui::AppLifecycle::instance().state() == ui::AppLifecycleState::resumed && idle())
            runDetached(load());
    });
    runDetached(load());

    // The automatic sign-in, once: after the first frame, when still without an account.
    if (!(options_.embedded && !isDesktopHost_()) && !rememberedUser_) {
        QPointer<CalendarSharingScreen> self(this);
        // Queued, so it runs from the event loop once the constructor has returned. By then the
        // page may be gone, unmounted, signed in or already prompted, so all of this is checked
        // again.
        QMetaObject::invokeMethod(this, [self] {
            if (!self || self->prompted_ || !ui::isMounted(self) || self->rememberedUser_)
                return;
            self->prompted_ = true;
            DataSyncService *service = nullptr;
            try {
                service = AppScope::read(self).dataSync;
            } catch (const std::exception &) {
                // Without the app's services the prompt is left out; the exception must not escape
                // into the event loop.
                return;
            }
            if (service && !service->hasEmailSession())
                runDetached(self->signIn());
        }, Qt::QueuedConnection);
    } else {
        // No automatic prompt is due: the screen is embedded outside a desktop host, or it already
        // has an account.
        prompted_ = true;
    }
    // Built before the first paint, once the page has its size: a narrow first
    // build would measure the lazy lists' rows at widths never shown.
    markNeedsRebuild();
}

// disposed_ is set and both generations are raised before the listeners go, so a callback that
// still arrives during the teardown finds itself out of date and does nothing.
CalendarSharingScreen::~CalendarSharingScreen()
{
    disposed_ = true;
    ++loadGeneration_;
    ++refreshGeneration_;
    engineListener_.reset();
    lifecycleListener_.reset();
}

// --- derived values

bool CalendarSharingScreen::valid() const { return rememberedUser_ && engine_.userId() == rememberedUser_; }

// A command still pending in the account blocks new changes until it is retried or discarded.
// Reading again needs only idle().
bool CalendarSharingScreen::canMutate() const { return idle() && !(account_ && account_->pendingSharing()); }

const Json &CalendarSharingScreen::items() const { return d_->list.items; }
const Json *CalendarSharingScreen::detail() const { return d_->detail ? &*d_->detail : nullptr; }
const Json *CalendarSharingScreen::preview() const { return d_->preview ? &*d_->preview : nullptr; }

// The options win over the preview, so a page opened for a resource keeps to it. The list page has
// neither and answers none.
std::optional<QString> CalendarSharingScreen::pageResourceId() const
{
    if (options_.resourceId)
        return options_.resourceId;
    if (d_->preview)
        return sr::textOr(*d_->preview, "resourceId");
    return std::nullopt;
}

// Follows the same order as pageResourceId. A preview that names no type counts as a calendar, and
// so does a page without any resource.
QString CalendarSharingScreen::pageResourceType() const
{
    if (options_.resourceId)
        return options_.resourceType;
    if (d_->preview)
        return sr::textOr(*d_->preview, "resourceType", QStringLiteral("CALENDAR"));
    return QStringLiteral("CALENDAR");
}

// A received link has a general title until its preview tells the type, and the list page keeps
// the management title. Everything else is named after a calendar or an event.
QString CalendarSharingScreen::titleKey() const
{
    if (receiving() && !d_->preview)
        return QStringLiteral("sharing.receive");
    if (!receiving() && !options_.resourceId)
        return QStringLiteral("sharing.management");
    return pageResourceType() == QLatin1String("CALENDAR") ? QStringLiteral("sharing.calendar.title")
                                                           : QStringLiteral("sharing.event.title");
}

bool CalendarSharingScreen::isDesktopHost_() const
{
    return DesktopPanelRoute::isDesktopHost(const_cast<CalendarSharingScreen *>(this));
}

// True while the load that took this generation may still write to the page: the account is the
// same and no later load has begun. With loadGeneration_ at 3, the reply to load 2 is dropped. It
// reads members, so a coroutine must test its guard first, as the page may be gone.
bool CalendarSharingScreen::current_(quint64 generation) const
{
    return !disposed_ && ui::isMounted(this) && valid() && generation == loadGeneration_;
}

QString CalendarSharingScreen::statusKey(const Json &object) const { return sr::statusKey(object, now()); }

QString CalendarSharingScreen::dateText(const Json &object, const char *key) const
{
    const std::optional<QDateTime> at = sr::instantOf(object, key);
    // A share without a readable time under this key shows a dash in place of a date.
    if (!at)
        return QStringLiteral("\u2014");
    // The instant is placed in the engine's display zone and not in the device's, so the expiry
    // fits the times shown in the calendar.
    const TimeZone &zone = TimeZoneDatabase::instance().zoneOrUtc(engine_.displayTimeZone);
    const ZonedDateTime zoned(Instant::fromMillis(at->toMSecsSinceEpoch()), zone);
    const QString locale = MirvoContext::strings(const_cast<CalendarSharingScreen *>(this)).intlLocale();
    // Date and time are formatted apart and joined by a space. The locale orders the parts of the
    // date, while the "Hm" skeleton asks for hours from 0 to 23.
    return IcuDateFormat::formatSkeleton(zoned.local(), locale, QStringLiteral("yMMMd")) + QLatin1Char(' ') +
           IcuDateFormat::formatSkeleton(zoned.local(), locale, QStringLiteral("Hm"));
}

void CalendarSharingScreen::setError_(const std::exception_ptr &failure)
{
    // Key and text are set together here and reset together elsewhere; error_ decides whether the
    // error card shows.
    errorKey_ = sr::errorKey(failure);
    error_ = MirvoContext::strings(this).t(*errorKey_);
}

// --- engine and account

void CalendarSharingScreen::engineChanged_()
{
    // The engine may notify while the page is being taken down, and nothing here should start a
    // load then.
    if (disposed_ || !ui::isMounted(this))
        return;
    // A first sign-in: the page takes on the account and loads. A page that already had a user
    // does not take on another one; it becomes invalid and is emptied further down.
    if (!rememberedUser_ && engine_.userId()) {
        rememberedUser_ = engine_.userId();
        rememberedBaseline_ = engine_.baselineReady();
        runDetached(load());
        markNeedsRebuild();
        return;
    }
    // True only on the step from not ready to ready. Ready followed by ready starts no further
    // load, however often the engine notifies.
    const bool justReady = !rememberedBaseline_ && engine_.baselineReady();
    rememberedBaseline_ = engine_.baselineReady();
    // While a change is running no load starts here, and the page is only marked for a rebuild.
    if (valid() && justReady && !busy_) {
        runDetached(load());
        return;
    }
    // The user signed out or changed, so what was read for the former account must leave the page.
    if (!valid())
        resetForAccount_();
    markNeedsRebuild();
}

// Drops what was read for the former user. Raising the generations also matters when that same
// user comes back: valid() is true again then, but a reply from before the reset still carries an
// old number and is refused. busy_ is left alone, because runChange_ clears it itself.
void CalendarSharingScreen::resetForAccount_()
{
    ++loadGeneration_;
    ++refreshGeneration_;
    d_->detail.reset();
    d_->preview.reset();
    d_->list = sr::ShareList{Json::array(), false, std::nullopt};
    hasMore_ = false;
    error_.reset();
    errorKey_.reset();
    notice_.reset();
    noticeKey_.reset();
    loading_ = false;
    accepted_ = false;
    ownResource_ = false;
}

// --- loading

Task<Json> CalendarSharingScreen::readDetail_(QString type, QString id)
{
    // Page members are not written in this coroutine. Storing the result is the caller's part,
    // since the caller can tell whether its load is still the current one.
    CalendarSyncEngine::RequestOptions read;
    read.method = QStringLiteral("GET");
    auto reading = engine_.request(sr::detailPath(type, id), read);
    Json detail = co_await std::move(reading);
    // The reply is held against the type and id that were asked for before a caller can store it.
    sr::validateDetail(detail, type, id);
    co_return detail;
}

// Reads what the page shows: the preview of a received link, one page of the list, or the detail
// of a single resource. Each load takes a new generation, and results reach d_ only if that is
// still the latest after the wait. With reset the list starts over; without it, the next page is
// added. preserveError keeps a text that a failed change has just set.
Task<> CalendarSharingScreen::load(bool reset, bool preserveError)
{
    ui::ViewGuard guard(this);
    if (!ui::isMounted(this) || disposed_ || !valid()) {
        // Without a valid account there is nothing to read, but loading_ must still fall and the
        // page must be drawn again to show its signed-out state.
        if (ui::isMounted(this) && !disposed_) {
            loading_ = false;
            markNeedsRebuild();
        }
        co_return;
    }
    // Asking for more while a load is running is dropped, as a second request would send the same
    // cursor again. A load with reset goes on and outdates the running one.
    if (!reset && loading_ && loadGeneration_ > 0)
        co_return;
    const quint64 generation = ++loadGeneration_;
    const QString direction = direction_;
    loading_ = true;
    if (!preserveError) {
        error_.reset();
        errorKey_.reset();
    }
    const bool listMode = !receiving() && !options_.resourceId;
    // Only the list is emptied at the start. A detail or preview already on the page stays there
    // while it is read again.
    if (reset && listMode) {
        d_->list = sr::ShareList{Json::array(), false, std::nullopt};
        hasMore_ = false;
    }
    markNeedsRebuild();
    std::exception_ptr failure;
    try {
        if (receiving()) {
            const CalendarShareLink &link = *options_.incoming;
            CalendarSyncEngine::RequestOptions post;
            post.body = shared_json::share(sr::previewBody(link));
            auto asking = engine_.request(sr::previewPath(), post);
            Json preview = co_await std::move(asking);
            if (!guard || !current_(generation))
                co_return;
            sr::validatePreview(preview, link);
            std::optional<Json> detail;
            try {
                // Reading the detail is how the page learns whether the link leads to the user's
                // own resource: the read succeeds for an owner and is refused to others.
                auto reading = readDetail_(sr::textOr(preview, "resourceType"), sr::textOr(preview, "resourceId"));
                detail = co_await std::move(reading);
            } catch (const CalendarSyncFailure &refused) {
                // Not the owner: the receiver sees the invitation itself.
                const int code = refused.code().value_or(0);
                // These two codes leave detail empty and let the load go on. Any other code, and a
                // failure without one, which counts as 0, is thrown on to the outer catch and
                // fails the whole load.
                if (code != 7102 && code != 403)
                    throw;
            }
            if (!guard || !current_(generation))
                co_return;
            // Preview, ownership and detail are stored in one go, with no wait in between, so a
            // rebuild cannot see the new preview beside the old owner.
            d_->preview = std::move(preview);
            ownResource_ = bool(detail);
            d_->detail = std::move(detail);
        } else if (listMode) {
            // A copy of the cursor that goes with this request, handed to mergePage together with
            // the reply. After a reset it is unset, which asks for the first page.
            const std::optional<sr::ShareCursor> sent = d_->list.cursor;
            CalendarSyncEngine::RequestOptions read;
            read.method = QStringLiteral("GET");
            auto asking = engine_.request(sr::listPath(direction, sent), read);
            const Json page = co_await std::move(asking);
            if (!guard || !current_(generation))
                co_return;
            sr::mergePage(d_->list, page, sent);
            hasMore_ = d_->list.hasMore;
        } else {
            // The engine prepares the resource before its detail is read. If there is no account
            // engine, the refusal ends in the catch below like any other failure.
            auto preparing = requireAccount(account_).prepareForSharing(options_.resourceType, *options_.resourceId);
            co_await std::move(preparing);
            if (!guard || !current_(generation))
                co_return;
            auto reading = readDetail_(options_.resourceType, *options_.resourceId);
            Json detail = co_await std::move(reading);
            if (!guard || !current_(generation))
                co_return;
            d_->detail = std::move(detail);
        }
    } catch (...) {
        // Only kept here and handled after the check below, so that an outdated load cannot put
        // its error over the result of a newer one.
        failure = std::current_exception();
    }
    if (!guard || !current_(generation))
        co_return;
    if (failure) {
        // The list keeps the items it has when a page of it fails. A detail or preview is dropped,
        // so the body shows the error without controls for data that could not be read.
        if (!listMode)
            d_->detail.reset();
        if (receiving())
            d_->preview.reset();
        setError_(failure);
    }
    loading_ = false;
    markNeedsRebuild();
}

// --- changes

Task<> CalendarSharingScreen::action(std::function<Task<>()> change, bool reload, std::optional<QString> success)
{
    // Tested when the method is called. A change asked for during another becomes an empty task,
    // so the caller can await it all the same; it learns nothing of the refusal.
    if (!idle())
        return []() -> Task<> { co_return; }();
    return runChange_(std::move(change), reload, std::move(success));
}

// Runs one change with the page locked. busy_ and onChanged(true) hold from the start until after
// the reload, and are undone whether the change worked or not, as long as the page stands. The
// change's failure does not reach the caller: it becomes the page's error text.
Task<> CalendarSharingScreen::runChange_(std::function<Task<>()> change, bool reload, std::optional<QString> success)
{
    ui::ViewGuard guard(this);
    busy_ = true;
    error_.reset();
    errorKey_.reset();
    notice_.reset();
    noticeKey_.reset();
    if (options_.onChanged)
        options_.onChanged(true);
    markNeedsRebuild();
    std::exception_ptr failure;
    try {
        auto running = change();
        co_await std::move(running);
    } catch (...) {
        // A catch block cannot contain co_await, and the failure path awaits a reload, so the
        // exception is carried out of the block first.
        failure = std::current_exception();
    }
    // A change that outlived its account reports neither success nor failure. The lock below is
    // lifted all the same.
    if (guard && !disposed_ && valid()) {
        if (!failure) {
            if (success) {
                noticeKey_ = success;
                notice_ = MirvoContext::strings(this).t(*success);
            }
            if (reload) {
                // load clears the error but leaves the notice alone, so the success text set above
                // stays through the reload.
                auto reloading = load();
                co_await std::move(reloading);
            }
        } else {
            setError_(failure);
            if (reload) {
                // The error is set before this reload, so load is told to keep it; otherwise it
                // would be wiped before anyone could read it.
                auto reloading = load(true, true);
                co_await std::move(reloading);
            }
        }
    }
    if (guard && !disposed_) {
        busy_ = false;
        if (options_.onChanged)
            options_.onChanged(false);
        markNeedsRebuild();
    }
}

// Asks only if a change could start now, and answers true only if one still can afterwards: while
// the question was open the page may have closed or another change may have begun. The guard is
// tested before any member, because the members go with the page.
Task<bool> CalendarSharingScreen::confirmChange_(QString messageKey)
{
    ui::ViewGuard guard(this);
    if (!canMutate())
        co_return false;
    const AppStrings strings = MirvoContext::strings(this);
    auto asking = confirmAction(this, strings.t(QStringLiteral("sharing.confirm.title")), strings.t(messageKey));
    const bool confirmed = co_await std::move(asking);
    co_return confirmed && guard && !disposed_ && canMutate();
}

// Starts a synchronisation that no caller waits for, so that the calendar data follows a change of
// sharing. Its outcome touches only the notice. With received set, success is announced and
// failure leaves the pending text standing; without it, success is silent and failure says that
// the data is still waiting.
void CalendarSharingScreen::refreshData_(bool received)
{
    const quint64 generation = ++refreshGeneration_;
    QPointer<CalendarSharingScreen> self(this);
    AccountCalendarSyncEngine *account = account_;
    // The lambda captures nothing and takes all it needs as parameters: a coroutine copies its
    // parameters into its frame, while captures would be gone with the temporary lambda at the
    // first wait.
    runDetached([](QPointer<CalendarSharingScreen> self, AccountCalendarSyncEngine *account, quint64 generation,
                   bool received) -> Task<> {
        bool ok = true;
        try {
            auto syncing = requireAccount(account).synchronizeSharingChanges();
            co_await std::move(syncing);
        } catch (...) {
            ok = false;
        }
        // Only the newest refresh may speak. If number 5 has begun, number 4 ends here and cannot
        // put its text over the later one.
        if (!self || self->disposed_ || !ui::isMounted(self) || !self->valid() ||
            generation != self->refreshGeneration_)
            co_return;
        std::optional<QString> key;
        if (ok && received)
            key = QStringLiteral("sharing.accepted");
        else if (!ok && !received)
            key = QStringLiteral("ui.calendar.sharing.sharing_updated_calendar_data_is_waiting_to_synchronize");
        if (key) {
            self->noticeKey_ = key;
            self->notice_ = MirvoContext::strings(self).t(*key);
            self->markNeedsRebuild();
        }
    }(self, account, generation, received));
}

// Invites others to the page's resource with the chosen role and number of places. Everything the
// request needs is read before the change starts, so it carries the choices as they were at the
// tap. The resource is prepared first, then the command is sent, and the calendar data is
// refreshed last.
Task<> CalendarSharingScreen::createLink()
{
    QPointer<CalendarSharingScreen> self(this);
    const QString type = pageResourceType();
    const std::optional<QString> id = pageResourceId();
    const QString role = role_;
    const int places = maxRecipients_;
    // The list page has no resource id, and a received link has none before its preview, so there
    // is nothing to share.
    if (!canMutate() || !id)
        return []() -> Task<> { co_return; }();
    return action([self, type, id = *id, role, places]() -> Task<> {
        if (!self)
            co_return;
        AccountCalendarSyncEngine &account = requireAccount(self->account_);
        const Json body = sr::createBody(type, id, role, places);
        auto preparing = account.prepareForSharing(type, id);
        co_await std::move(preparing);
        // The preparation may take a while; nothing is sent if the page has closed or its account
        // has changed meanwhile.
        if (!self || !ui::isMounted(self) || !self->valid())
            co_return;
        auto sending = account.sharingCommand(sr::createPath(), QStringLiteral("POST"), body);
        co_await std::move(sending);
        if (self && ui::isMounted(self) && self->valid())
            self->refreshData_(false);
    }, true, QStringLiteral("sharing.generated"));
}

// Takes the invitation by value, because the card it came from can be rebuilt while the question
// is open. The page is locked only once the user has agreed, since confirmChange_ would refuse to
// ask on a locked page.
Task<> CalendarSharingScreen::stopInvitation(Json invitation)
{
    ui::ViewGuard guard(this);
    auto asking = confirmChange_(QStringLiteral("sharing.stop.description"));
    if (!co_await std::move(asking) || !guard)
        co_return;
    QPointer<CalendarSharingScreen> self(this);
    const QString id = sr::textOr(invitation, "invitationId");
    auto running = action([self, id]() -> Task<> {
        // If the page is gone, the null pointer makes requireAccount throw and the command is not
        // sent.
        auto sending = requireAccount(self ? self->account_ : nullptr)
                           .sharingCommand(sr::stopPath(id), QStringLiteral("DELETE"), Json::object());
        co_await std::move(sending);
        if (self && ui::isMounted(self) && self->valid())
            self->refreshData_(false);
    }, true, QStringLiteral("sharing.updated"));
    co_await std::move(running);
}

// Picking the role the member already has sends nothing, so the menu may hand over any choice. The
// detail must be there, because the change names the version it starts from.
Task<> CalendarSharingScreen::changeRole(Json member, QString role)
{
    if (!canMutate() || sr::textOr(member, "role") == role || !d_->detail)
        return []() -> Task<> { co_return; }();
    QPointer<CalendarSharingScreen> self(this);
    Json body = Json::object();
    // The version goes along as last read by the page, or as null when the detail has none.
    body["baseVersion"] = d_->detail->contains("version") ? (*d_->detail)["version"] : Json();
    body["role"] = role.toStdString();
    const QString shareId = sr::textOr(member, "shareId");
    return action([self, shareId, body]() -> Task<> {
        auto sending = requireAccount(self ? self->account_ : nullptr)
                           .sharingCommand(sr::memberPath(shareId), QStringLiteral("PATCH"), body);
        co_await std::move(sending);
        if (self && ui::isMounted(self) && self->valid())
            self->refreshData_(false);
    }, true, QStringLiteral("sharing.updated"));
}

// Needs an answer to its question and then sends the member's share id with the detail's version.
// Like the other changes it takes its argument by value, so a rebuild during the question does no
// harm.
Task<> CalendarSharingScreen::removeMember(Json member)
{
    ui::ViewGuard guard(this);
    auto asking = confirmChange_(QStringLiteral("sharing.remove.description"));
    // The detail is looked at after the question, because a load that failed in the meantime may
    // have dropped it, and the base version below comes from it.
    if (!co_await std::move(asking) || !guard || !d_->detail)
        co_return;
    QPointer<CalendarSharingScreen> self(this);
    Json body = Json::object();
    body["baseVersion"] = d_->detail->contains("version") ? (*d_->detail)["version"] : Json();
    const QString shareId = sr::textOr(member, "shareId");
    auto running = action([self, shareId, body]() -> Task<> {
        auto sending = requireAccount(self ? self->account_ : nullptr)
                           .sharingCommand(sr::memberPath(shareId), QStringLiteral("DELETE"), body);
        co_await std::move(sending);
        if (self && ui::isMounted(self) && self->valid())
            self->refreshData_(false);
    }, true, QStringLiteral("sharing.updated"));
    co_await std::move(running);
}

// Offers the invitation's link through the platform's sharing and falls back to the clipboard when
// that does not report success. No reload follows, since handing out a link changes nothing that
// the page has read.
Task<> CalendarSharingScreen::shareInvitation(Json invitation)
{
    QPointer<CalendarSharingScreen> self(this);
    return action([self, invitation]() -> Task<> {
        if (!self)
            co_return;
        DataSyncService *service = AppScope::read(self).dataSync;
        const ApiConfiguration configuration = service ? service->configuration() : ApiConfiguration::current();
        const QString shareHost = QUrl(configuration.shareOrigin()).host();
        // Time has passed since the card was drawn, so the invitation is tested once more against
        // the present moment.
        if (!sr::canShareInvitation(invitation, self->now(), shareHost))
            throw CalendarSyncFailure(QStringLiteral("Invitation unavailable."));
        const QString link = sr::shareLinkOf(configuration.shareOrigin(), configuration.shareAppKey(),
                                             sr::textOr(invitation, "invitationId"), sr::textOr(invitation, "token"));
        // The link just built is parsed back, so that one which the app could not read itself is
        // not handed out.
        if (!CalendarShareLink::parse(link))
            throw CalendarSyncFailure(QStringLiteral("Invalid share link."));
        const AppStrings strings = MirvoContext::strings(self);
        // The title comes from the invitation, then from the detail, then from the page's options.
        // It may end up empty, and the text is built all the same.
        QString title = sr::textOr(invitation, "resourceTitle");
        if (title.isEmpty() && self->d_->detail)
            title = sr::textOr(*self->d_->detail, "resourceTitle");
        if (title.isEmpty())
            title = self->options_.title.value_or(QString());
        const bool editor = sr::textOr(invitation, "role") == QLatin1String("EDITOR");
        const QString text = sr::sharedText(strings.t(QStringLiteral("sharing.brand")), title,
                                            strings.t(editor ? QStringLiteral("sharing.editor")
                                                             : QStringLiteral("sharing.viewer")),
                                            strings.t(QStringLiteral("sharing.copy.instruction")), link);
        // Noted before the wait. Once the sharing dialog has closed, the fallback is meant only
        // for the same user on the same page.
        const std::optional<QString> user = self->rememberedUser_;
        bool shared = false;
        try {
            auto sharing = PlatformService::shareText(text, strings.t(QStringLiteral("sharing.share")));
            shared = co_await std::move(sharing);
        } catch (const std::exception &) {
            // An exception from the platform counts as not shared and leads on to the clipboard
            // instead of an error.
            shared = false;
        }
        // Already shared, or the page or its user is no longer the same: the clipboard keeps what
        // it holds.
        if (shared || !self || !ui::isMounted(self) || !self->valid() || self->rememberedUser_ != user)
            co_return;
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (!clipboard)
            throw CalendarSyncFailure(QStringLiteral("Invitation unavailable."));
        clipboard->setText(text);
        showAppMessage(self, strings.t(QStringLiteral("ui.calendar.sharing.invitation_link_copied")), std::nullopt,
                       2000);
    }, false);
}

// Accepts the received link once. A resource of the user's own, a link already accepted and a page
// still without its preview are turned away before anything is sent.
Task<> CalendarSharingScreen::accept()
{
    QPointer<CalendarSharingScreen> self(this);
    if (!canMutate() || !d_->preview || ownResource_ || accepted_)
        return []() -> Task<> { co_return; }();
    const QString status = sr::textOr(*d_->preview, "status");
    // FULL is let through beside ACTIVE, in step with the button in buildReceiving_. With any
    // other status nothing is sent.
    if (status != QLatin1String("ACTIVE") && status != QLatin1String("FULL"))
        return []() -> Task<> { co_return; }();
    const CalendarShareLink link = *options_.incoming;
    return action([self, link]() -> Task<> {
        auto sending = requireAccount(self ? self->account_ : nullptr)
                           .sharingCommand(sr::acceptPath(link), QStringLiteral("POST"), sr::acceptBody(link));
        co_await std::move(sending);
        if (!self || !ui::isMounted(self) || !self->valid())
            co_return;
        // The preview stays as it is, so this flag is what takes the button and the status off the
        // page. The notice first says that the share is pending, and refreshData_(true) replaces
        // it when the synchronisation has worked.
        self->accepted_ = true;
        self->noticeKey_ = QStringLiteral("sharing.accepted.pending");
        self->notice_ = MirvoContext::strings(self).t(*self->noticeKey_);
        self->refreshData_(true);
    }, false);
}

// A receiving page has an owner's detail to read again only when the resource is the user's own.
// The other pages always read again.
bool CalendarSharingScreen::reloadsAfterPending_() const { return receiving() ? ownResource_ : true; }

Task<> CalendarSharingScreen::retryPending()
{
    QPointer<CalendarSharingScreen> self(this);
    return action([self]() -> Task<> {
        if (!self || !self->account_)
            co_return;
        // Copied before the retry, because the code after it has to know which command was
        // retried.
        const std::optional<Json> pending = self->account_->pendingSharing();
        if (!pending)
            co_return;
        auto retrying = self->account_->retrySharing();
        co_await std::move(retrying);
        if (!self || !ui::isMounted(self) || !self->valid())
            co_return;
        bool acceptance = false;
        if (self->receiving()) {
            const CalendarShareLink &link = *self->options_.incoming;
            const Json *body = json::find(*pending, "body");
            // Only the acceptance of this very link counts, so path, method and token must all
            // agree. A role change, or the acceptance of another link, that was left pending
            // elsewhere ends as "sharing.updated" and leaves the accept button in place. body
            // points into pending, which is kept for the whole coroutine.
            acceptance = sr::textOr(*pending, "path") == sr::acceptPath(link) &&
                         sr::textOr(*pending, "method") == QLatin1String("POST") && body &&
                         sr::textOr(*body, "token") == link.token();
        }
        if (acceptance)
            self->accepted_ = true;
        self->noticeKey_ = acceptance ? QStringLiteral("sharing.accepted.pending") : QStringLiteral("sharing.updated");
        self->notice_ = MirvoContext::strings(self).t(*self->noticeKey_);
        self->refreshData_(acceptance);
    }, reloadsAfterPending_());
}

Task<> CalendarSharingScreen::discardPending()
{
    ui::ViewGuard guard(this);
    const AppStrings strings = MirvoContext::strings(this);
    // Asked directly and not through confirmChange_, which wants canMutate(): that is false for as
    // long as a command is pending, so the question would not appear. For the same reason only
    // idle() is tested afterwards.
    auto asking = confirmAction(this, strings.t(QStringLiteral("sharing.discard.pending")),
                                strings.t(QStringLiteral("sharing.discard.pending.description")));
    if (!co_await std::move(asking) || !guard || disposed_ || !idle())
        co_return;
    QPointer<CalendarSharingScreen> self(this);
    auto running = action([self]() -> Task<> {
        auto discarding = requireAccount(self ? self->account_ : nullptr).discardPendingSharing();
        co_await std::move(discarding);
    }, reloadsAfterPending_());
    co_await std::move(running);
}

// Asks, sends the command to leave a received share and shows the result in a dialog; the answer
// tells whether the share was left. With remove set, the item leaves the list inside the change.
// The swipe passes false, because it first puts its row back and then removes the item itself.
Task<bool> CalendarSharingScreen::leave(Json item, bool remove)
{
    ui::ViewGuard guard(this);
    if (!canMutate() || direction_ != QLatin1String("RECEIVED"))
        co_return false;
    const std::optional<QString> user = engine_.userId();
    const AppStrings strings = MirvoContext::strings(this);
    const bool calendar = sr::textOr(item, "resourceType") == QLatin1String("CALENDAR");
    auto asking = confirmAction(this, strings.t(QStringLiteral("sharing.leave.title")),
                                strings.t(calendar ? QStringLiteral("sharing.leave.calendar.description")
                                                   : QStringLiteral("sharing.leave.event.description")),
                                strings.t(QStringLiteral("sharing.leave")));
    const bool confirmed = co_await std::move(asking);
    // An answer given after the account has changed must not act for the new user, so the user is
    // compared with the one noted before the question.
    if (!confirmed || !guard || disposed_ || !canMutate() || engine_.userId() != user)
        co_return false;
    // From here to the reset below, the page is dimmed and the row shows a spinner in place of its
    // menu.
    leavingKey_ = resourceKeyOf(item);
    markNeedsRebuild();
    // The lambda writes to these two by reference, so the action has to be awaited in this
    // coroutine, before they go out of scope.
    bool left = false;
    std::optional<QString> failure;
    QPointer<CalendarSharingScreen> self(this);
    auto running = action([self, item, remove, user, &left, &failure]() -> Task<> {
        try {
            auto sending = requireAccount(self ? self->account_ : nullptr)
                               .sharingCommand(sr::leavePath(sr::textOr(item, "resourceType"), sr::textOr(item, "resourceId")),
                                               QStringLiteral("DELETE"), Json::object());
            co_await std::move(sending);
        } catch (...) {
            // The text is taken for the dialog and the exception is thrown on, so that runChange_
            // shows the failure on the page as well and does not treat the change as done.
            if (self)
                failure = MirvoContext::strings(self).t(sr::errorKey(std::current_exception()));
            throw;
        }
        if (!self || !ui::isMounted(self) || !self->valid() || self->engine_.userId() != user)
            co_return;
        left = true;
        // The remaining items are copied into a new array and put in place of the old one, so
        // their order is kept and the cursor in d_->list is not touched.
        if (remove) {
            Json kept = Json::array();
            for (const Json &entry : self->d_->list.items)
                if (resourceKeyOf(entry) != resourceKeyOf(item))
                    kept.push_back(entry);
            self->d_->list.items = std::move(kept);
        }
        self->refreshData_(false);
    }, false);
    co_await std::move(running);
    if (!guard || disposed_)
        co_return left;
    leavingKey_.reset();
    markNeedsRebuild();
    // A dialog needs an outcome. If action refused to start, left is false and failure is unset,
    // and the page stays silent.
    if (valid() && engine_.userId() == user && (left || failure))
        showLeaveResult_(item, left, failure);
    co_return left;
}

// Tells the outcome of leaving in a dialog over the page. On success the text is the share's
// title, or the brand text when it has none; on failure it is the reason caught in leave.
void CalendarSharingScreen::showLeaveResult_(const Json &item, bool left, const std::optional<QString> &failure)
{
    const AppStrings strings = MirvoContext::strings(this);
    const QString title = strings.t(left ? QStringLiteral("sharing.leave.success") : QStringLiteral("sharing.leave.failed"));
    const QString text = left ? sr::textOr(item, "resourceTitle", strings.t(QStringLiteral("sharing.brand")))
                              : failure.value_or(QString());
    // Inside a desktop panel the dialog goes to the panel's own navigator; elsewhere it goes to
    // the root one.
    ui::Navigator *navigator =
        DesktopPanelRoute::isInside(this) ? ui::Navigator::maybeOf(this) : ui::Navigator::rootOf(this);
    if (!navigator)
        return;
    const QString ok = strings.t(QStringLiteral("common.ok"));
    navigator->pushRoute(ui::dialogRoute(QStringLiteral("sharing-leave-result"), [title, text, ok](QWidget *parent) {
        auto *dialog = new AppAlertDialog(QStringLiteral("sharing-leave-result"), title, text, {}, 0, parent);
        dialog->addAction({QStringLiteral("sharing-leave-result-ok"), ok, [dialog] { ui::popRouteOf(dialog); },
                           AppAlertDialog::Style::filled});
        return dialog;
    }));
}

// Opens the same screen again for one entry. Setting resourceId is what turns the new one from a
// list into the page of a single resource. The list is read again after that page closes, since
// its recipients may have changed there.
void CalendarSharingScreen::openResource_(Json item)
{
    ui::Navigator *navigator = ui::Navigator::maybeOf(this);
    if (!navigator || !idle())
        return;
    // The route's builder captures the engine and not this page, so it does not depend on the page
    // when it runs.
    CalendarSyncEngine *engine = &engine_;
    Options options;
    options.resourceId = sr::textOr(item, "resourceId");
    options.title = sr::textOr(item, "resourceTitle");
    options.resourceType = sr::textOr(item, "resourceType", QStringLiteral("CALENDAR"));
    auto *route = ui::pageRoute(QStringLiteral("/calendar-sharing"), [engine, options](QWidget *parent) {
        return new CalendarSharingScreen(*engine, options, parent);
    });
    QPointer<CalendarSharingScreen> self(this);
    // As in refreshData_, the values come in as parameters because the coroutine outlives the
    // lambda it was written in.
    runDetached([](ui::Navigator *navigator, ui::Route *route, QPointer<CalendarSharingScreen> self) -> Task<> {
        auto closed = navigator->pushAndWait(route);
        co_await std::move(closed);
        if (self && ui::isMounted(self) && self->idle())
            runDetached(self->load());
    }(navigator, route, self));
}

// --- sign-in

Task<> CalendarSharingScreen::signIn()
{
    ui::ViewGuard guard(this);
    if (signingIn_)
        co_return;
    signingIn_ = true;
    QPointer<CalendarSharingScreen> self(this);
    // Lowers the flag on every way out, early returns and exceptions included. Without it, a
    // dismissed question would block signing in for as long as the page stands.
    const auto done = qScopeGuard([self] {
        if (self)
            self->signingIn_ = false;
    });
    // Outside a desktop host an alert asks first, and turning it down ends the sign-in here.
    if (!isDesktopHost_()) {
        auto asking = showEmailSignInAlert(this);
        const bool chosen = co_await std::move(asking);
        if (!chosen || !guard)
            co_return;
    }
    const AppServices &services = AppScope::read(this);
    const bool importGuests = options_.importGuestsOnLogin;
    // The app's own way to the sign-in is tried first. If it takes over, this coroutine ends at
    // once and the callback resumes the page later; otherwise a page is pushed below.
    if (services.signInNavigation &&
        services.signInNavigation->show(importGuests, {}, [self] {
            if (self)
                runDetached(self->resumeAfterSignIn_());
        }))
        co_return;
    ui::Navigator *navigator = ui::Navigator::maybeOf(this);
    if (!navigator || !services.dataSync)
        co_return;
    DataSyncService *service = services.dataSync;
    // The finish callback needs the route, which does not exist yet while the builder is being
    // written. Both share this slot, filled as soon as pageRoute returns, and the QPointer in it
    // turns null when the route is deleted.
    auto route = std::make_shared<QPointer<ui::Route>>();
    auto *page = ui::pageRoute(QStringLiteral("/calendar-sharing-sign-in"), [service, importGuests, route](QWidget *parent) {
        return new DataSyncSettingsScreen(*service, importGuests, nullptr, nullptr, [route] {
            // Removes the route only while it is active, so a sign-in that finishes after the user
            // has gone back does nothing here.
            if (ui::Route *r = route->data(); r && r->isActive())
                r->navigator()->removeRoute(r);
        }, parent);
    });
    *route = page;
    auto closed = navigator->pushAndWait(page);
    co_await std::move(closed);
    // Also reached when the page was closed without signing in; resumeAfterSignIn_ then finds no
    // valid account and loads nothing.
    if (self)
        co_await self->resumeAfterSignIn_();
}

Task<> CalendarSharingScreen::resumeAfterSignIn_()
{
    // valid() needs the user that engineChanged_ has taken on. A page that belonged to another
    // user stays invalid here and does not load.
    if (ui::isMounted(this) && !disposed_ && valid())
        co_await load();
}

// --- pulling the list down

void CalendarSharingScreen::addPullToRefresh_()
{
    // A child of the screen and not of the scrolled body, so it lies over the list and survives
    // the body being replaced.
    pullIndicator_ = new BusyIndicator(24, this);
    pullIndicator_->setObjectName(QStringLiteral("sharing-pull"));
    pullIndicator_->hide();
    auto *detector = new ui::GestureDetector(scroll_->viewport());
    // Only from the top of the list, and only while there is one: a signed-out page shows none.
    detector->pressFilter = [this](const ui::PointerEvent &) {
        return valid() && scroll_->verticalScrollBar()->value() == scroll_->verticalScrollBar()->minimum();
    };
    auto *drag = detector->add(std::make_unique<ui::DragRecognizer>(*clock_));
    drag->axis = Qt::Vertical;
    drag->onStart = [this](const ui::DragDetails &) { pulled_ = 0; };
    drag->onUpdate = [this](const ui::DragDetails &details) {
        // Held at 0 or more, so moving back up takes the pull away again: 30 down and then 50 up
        // leaves 0 and not -20, and the next movement down counts at once.
        pulled_ = std::max(0.0, pulled_ + details.delta.y());
        placePullIndicator_();
    };
    drag->onEnd = [this](const ui::DragDetails &) {
        // Read before pulled_ is reset. Far enough, the indicator is left to pullToRefresh;
        // otherwise it is put away here.
        const bool far = pulled_ >= kPullDistance;
        pulled_ = 0;
        if (far)
            runDetached(pullToRefresh());
        else
            placePullIndicator_();
    };
    drag->onCancel = [this] {
        pulled_ = 0;
        placePullIndicator_();
    };
}

void CalendarSharingScreen::placePullIndicator_()
{
    // Shown while the finger pulls and, after it lets go, while the load that the pull started is
    // running.
    const bool shown = pulled_ > 0 || refreshingByPull_;
    pullIndicator_->setVisible(shown);
    if (!shown)
        return;
    // The indicator follows at half the finger's travel and stops once the pull distance is
    // reached: 40 pulled within that limit puts it 20 below the top of the scroll area. During the
    // refresh it rests at the far end, where a full pull leaves it.
    const double travel = refreshingByPull_ ? kPullDistance : std::min(pulled_, double(kPullDistance));
    const QSize size = pullIndicator_->sizeHint().expandedTo(QSize(24, 24));
    pullIndicator_->setGeometry(QRect(QPoint((width() - size.width()) / 2, scroll_->y() + int(travel / 2)), size));
    pullIndicator_->raise();
}

Task<> CalendarSharingScreen::pullToRefresh()
{
    ui::ViewGuard guard(this);
    // The released drag left the indicator standing, so it must be placed again even when nothing
    // starts. It is hidden then, unless an earlier pull is still refreshing.
    if (!idle() || refreshingByPull_) {
        placePullIndicator_();
        co_return;
    }
    refreshingByPull_ = true;
    placePullIndicator_();
    auto loading = load();
    co_await std::move(loading);
    if (!guard || disposed_)
        co_return;
    // Reached after a failed load too, because load keeps its failure as the page's error and does
    // not throw it on.
    refreshingByPull_ = false;
    placePullIndicator_();
}

// --- controls that change only the page

void CalendarSharingScreen::setDirection(const QString &direction)
{
    // Only a change blocks the switch, not a load: the new load takes the next generation, so the
    // reply for the old direction is dropped when it comes.
    if (!valid() || busy_ || direction == direction_)
        return;
    direction_ = direction;
    runDetached(load());
}

void CalendarSharingScreen::stepPlaces(int delta)
{
    if (!canMutate())
        return;
    // Kept from 1 to 10, the same ends at which buildOwnerContent_ disables the two buttons: one
    // more step up at 10 stays at 10.
    maxRecipients_ = std::clamp(maxRecipients_ + delta, 1, 10);
    markNeedsRebuild();
}

void CalendarSharingScreen::chooseRole(const QString &role)
{
    // Only these two values are taken, so role_ can go into the request and the segmented control
    // as it stands.
    if (!canMutate() || (role != QLatin1String("VIEWER") && role != QLatin1String("EDITOR")))
        return;
    role_ = role;
    markNeedsRebuild();
}

// --- the view

bool CalendarSharingScreen::event(QEvent *event)
{
    // Measured row heights hold for one font and theme.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange || ui::Theme::isRestyleEvent(event))
        d_->measures->clear();
    return ui::View::event(event);
}

void CalendarSharingScreen::resizeEvent(QResizeEvent *event)
{
    ui::View::resizeEvent(event);
    // The dim layer is not part of the layout, so it has to be sized by hand with the screen.
    dim_->setGeometry(rect());
}

// Brings the page up to date with its state. The header, refresh button and dim layer are set in
// place. The body is extended where extendList_ can do it, and is otherwise built anew, with the
// scroll position kept and usable rows handed over through the pool.
void CalendarSharingScreen::rebuild()
{
    const AppStrings strings = MirvoContext::strings(this);
    if (header_)
        header_->setTitle(strings.t(titleKey()));
    refresh_->setToolTip(strings.t(QStringLiteral("sharing.refresh")));
    refresh_->setEnabled(idle());
    refresh_->setVisible(valid() || !isDesktopHost_());
    if (ui::Route *route = ui::Route::of(this)) {
        QPointer<CalendarSharingScreen> self(this);
        // The page cannot be left while a change runs. The route may still ask when the page is
        // gone, so a null pointer lets it go.
        route->setPopGuard([self] { return !self || !self->busy_; });
    }
    if (header_ && header_->backButton())
        header_->backButton()->setEnabled(!busy_);
    if (!extendList_(strings)) {
        // Read before the old body is taken out, and set again below once the new one is in the
        // scroll area.
        const int offset = scroll_->verticalScrollBar()->value();
        QWidget *old = scroll_->takeWidget();
        if (old) {
            // The rows are offered while the old body is still whole, so that buildBody_ can take
            // over those that fit; the pool is cleared afterwards.
            LazyColumn::offerRows(old, *d_->pool);
            // Out of the page at once, so nothing finds the old controls before they go.
            ui::markUnmounted(old);
            old->hide();
            old->setParent(nullptr);
            // Deleted later and not at once, as the old body may hold a widget whose handler is
            // still running.
            old->deleteLater();
        }
        body_ = buildBody_();
        scroll_->setWidget(body_);
        scroll_->verticalScrollBar()->setValue(offset);
        d_->pool->clear();
    }
    static_cast<LeaveLayer *>(dim_)->setText(strings.t(QStringLiteral("sharing.leave.progress")));
    dim_->setVisible(bool(leavingKey_));
    dim_->setGeometry(rect());
    dim_->raise();
}

QString CalendarSharingScreen::listState_(const AppStrings &strings) const
{
    // What the list's body is built from besides its items, whether more
    // follow and the busy states its controls show (those change in place).
    const bool cards = error_ || (account_ && account_->pendingSharing());
    // idle() counts only while an error or pending card is shown, because the buttons of those
    // cards get their enabled state when they are built. Without such a card, the start or end of
    // a load leaves this string as it was, and the list can be updated in place.
    const bool flags[] = {valid(),           accepted_,
                          bool(error_),      bool(notice_),
                          bool(leavingKey_), engine_.baselineReady(),
                          cards && idle(),   account_ && account_->pendingSharing()};
    QString state;
    for (const bool flag : flags)
        state += flag ? QLatin1Char('1') : QLatin1Char('0');
    // The parts are joined with the control character U+001F, so that "ab" next to "c" does not
    // read the same as "a" next to "bc".
    return QStringList{state,
                       strings.languageCode(),
                       strings.intlLocale(),
                       direction_,
                       leavingKey_.value_or(QString()),
                       error_.value_or(QString()),
                       notice_.value_or(QString())}
        .join(QChar(0x1F));
}

// Tries to bring the built list up to date in place. False means that the caller has to build the
// body again; nothing has been touched by then, because all the tests stand before the first
// change. That order must hold, or a refusal would leave the list half changed.
bool CalendarSharingScreen::extendList_(const AppStrings &strings)
{
    // A list that only grew at its end or started or ended a load: the built
    // body takes the new rows and states; anything else builds it again.
    Data::Listed &listed = d_->listed;
    // The button for more can be removed in place but not added, so a list that has more now,
    // though it was built without the button, is built again.
    if (!listed.content || !body_ || scroll_->widget() != body_ || (hasMore_ && !listed.hasMore)
        || listed.state != listState_(strings))
        return false;
    std::vector<Json> added[2];
    for (std::size_t k = 0; k < 2; ++k) {
        const QLatin1String type(k == 0 ? "CALENDAR" : "EVENT");
        const std::vector<Json> &shown = *listed.sections[k];
        std::size_t seen = 0;
        for (const Json &item : d_->list.items) {
            if (sr::textOr(item, "resourceType") != type)
                continue;
            // The items already shown must be the beginning of the new ones, in the same order.
            // With A and B shown, a list of A, B and C adds C, while a list of A and C differs at
            // the second place and is built again.
            if (seen < shown.size() && item != shown[seen])
                return false;
            if (seen >= shown.size())
                added[k].push_back(item);
            ++seen;
        }
        // Refuses when items have gone from the end, and when a section built without any rows
        // gets its first ones, as there is no column to append them to.
        if (seen < shown.size() || (!added[k].empty() && !listed.columns[k]))
            return false;
        // The empty card belongs to a section with no items while neither a load nor an error is
        // there. If the built body disagrees, it is built again.
        if (listed.emptyCards[k] != (seen == 0 && !loading_ && !error_))
            return false;
    }
    // The indicator is there exactly while the page loads or is busy. It is added or deleted only
    // when the built body differs from that.
    if (bool(listed.progress) != (loading_ || busy_)) {
        if (listed.progress) {
            delete listed.progress.data();
        } else {
            auto *bar = new BusyIndicator(18, body_);
            bar->setObjectName(QStringLiteral("sharing-progress"));
            // Index 0 is also where buildBody_ puts it, above the cards and the list.
            static_cast<QBoxLayout *>(body_->layout())->insertWidget(0, bar, 0, Qt::AlignHCenter);
            bar->show();
            listed.progress = bar;
        }
    }
    if (listed.switcher)
        listed.switcher->setEnabled(valid() && !busy_);
    for (std::size_t k = 0; k < 2; ++k) {
        LazyColumn *column = listed.columns[k];
        if (!column)
            continue;
        // A row may have no widget at the moment, which gives null. It gets its states from its
        // builder when it is made.
        for (int i = 0; i < column->count(); ++i)
            if (QWidget *row = column->row(i))
                updateRowControls_(row);
        if (added[k].empty())
            continue;
        std::vector<Json> &shown = *listed.sections[k];
        // The column's callbacks read this very vector, so the new items must be in it before
        // append tells the column about them.
        shown.insert(shown.end(), std::make_move_iterator(added[k].begin()), std::make_move_iterator(added[k].end()));
        column->append(int(added[k].size()));
    }
    // The last page has arrived, so the button for more goes. While it stays, its state follows
    // idle().
    if (listed.hasMore && !hasMore_) {
        delete listed.more.data();
        listed.hasMore = false;
    } else if (listed.more) {
        listed.more->setEnabled(idle());
    }
    // Laid out now, up to the scroll area, as a body built again would be: the
    // next frame then shows the list's new length.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return true;
}

// Builds a whole body from the page's state, from top to bottom: progress, error, notice and
// pending command, then the content of the mode. An invalid account replaces all of it with one
// message, so the code after that branch can count on a signed-in user.
QWidget *CalendarSharingScreen::buildBody_()
{
    const AppStrings strings = MirvoContext::strings(this);
    // Forgets the widgets of the former list first. If this body gets no list, content stays null
    // and extendList_ refuses it.
    d_->listed = {};
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("sharing-body"));
    // Its rows stand from the top and it draws nothing itself: growing at the
    // end repaints only what it uncovers.
    body->setAttribute(Qt::WA_StaticContents);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(12);
    if (!valid()) {
        // A remembered user at this point means that the account changed under the open page; no
        // sign-in button is offered then. Without one, the page has not had an account yet.
        const QString text = strings.t(rememberedUser_ ? QStringLiteral("sharing.account.changed")
                                                       : QStringLiteral("sharing.sign.in"));
        column->addStretch(1);
        if (isDesktopHost_()) {
            auto *label = plain(text, body);
            label->setObjectName(QStringLiteral("sharing-invalid"));
            label->setAlignment(Qt::AlignCenter);
            column->addWidget(label);
        } else {
            FilledButton *button = nullptr;
            if (!rememberedUser_) {
                button = new FilledButton(strings.t(QStringLiteral("sharing.sign.in.button")));
                button->setObjectName(QStringLiteral("sharing-sign-in"));
                connect(button, &QPushButton::clicked, this, [this] { runDetached(signIn()); });
            }
            auto *state = new EmptyState(Glyph::people, text, {}, button, body);
            state->setObjectName(QStringLiteral("sharing-invalid"));
            column->addWidget(state);
        }
        column->addStretch(1);
        return body;
    }
    if (loading_ || busy_) {
        auto *bar = new BusyIndicator(18, body);
        bar->setObjectName(QStringLiteral("sharing-progress"));
        column->addWidget(bar, 0, Qt::AlignHCenter);
        d_->listed.progress = bar;
    }
    if (error_) {
        auto *card = new Card(body);
        card->setObjectName(QStringLiteral("sharing-error"));
        auto *inner = new QVBoxLayout(card);
        auto *line = new QHBoxLayout;
        auto *icon = new GlyphView(Glyph::info, 20, &ColorScheme::error, card);
        line->addWidget(icon, 0, Qt::AlignTop);
        line->addWidget(plain(*error_, card), 1);
        inner->addLayout(line);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *retry = new TextButton(strings.t(QStringLiteral("sharing.refresh")), card);
        retry->setObjectName(QStringLiteral("sharing-error-refresh"));
        // Fixed when the card is built. listState_ includes idle() while the card is shown, so a
        // change of it builds a new card and with it new states.
        retry->setEnabled(idle());
        connect(retry, &QPushButton::clicked, this, [this] { runDetached(load()); });
        buttons->addWidget(retry);
        // Signing in is offered beside the refresh for as long as the engine's baseline is not
        // ready.
        if (!engine_.baselineReady()) {
            auto *signInButton = new TextButton(strings.t(QStringLiteral("sharing.sign.in.button")), card);
            signInButton->setObjectName(QStringLiteral("sharing-error-sign-in"));
            signInButton->setEnabled(idle());
            connect(signInButton, &QPushButton::clicked, this, [this] { runDetached(signIn()); });
            buttons->addWidget(signInButton);
        }
        inner->addLayout(buttons);
        column->addWidget(card);
    }
    if (notice_) {
        auto *card = new Card(body);
        card->setObjectName(QStringLiteral("sharing-notice"));
        auto *line = new QHBoxLayout(card);
        line->addWidget(new GlyphView(accepted_ ? Glyph::checkCircle : Glyph::info, 20, &ColorScheme::primary, card),
                        0, Qt::AlignTop);
        line->addWidget(plain(*notice_, card), 1);
        column->addWidget(card);
    }
    // This card is the way out of the lock that a pending command puts on canMutate(). Its buttons
    // therefore go by idle(); tied to canMutate() they would be disabled whenever the card is
    // shown.
    if (account_ && account_->pendingSharing()) {
        auto *card = new Card(body);
        card->setObjectName(QStringLiteral("sharing-pending"));
        auto *inner = new QVBoxLayout(card);
        auto *line = new QHBoxLayout;
        line->addWidget(new GlyphView(Glyph::history, 20, &ColorScheme::primary, card), 0, Qt::AlignTop);
        line->addWidget(plain(strings.t(QStringLiteral("sharing.pending")), card), 1);
        inner->addLayout(line);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *retry = new TextButton(strings.t(QStringLiteral("sharing.retry.pending")), card);
        retry->setObjectName(QStringLiteral("sharing-retry-pending"));
        retry->setEnabled(idle());
        connect(retry, &QPushButton::clicked, this, [this] { runDetached(retryPending()); });
        auto *discard = new TextButton(strings.t(QStringLiteral("sharing.discard.pending")), card);
        discard->setObjectName(QStringLiteral("sharing-discard-pending"));
        discard->setEnabled(idle());
        connect(discard, &QPushButton::clicked, this, [this] { runDetached(discardPending()); });
        buttons->addWidget(retry);
        buttons->addWidget(discard);
        inner->addLayout(buttons);
        column->addWidget(card);
    }
    // One content for each mode, in the same order as in load. A single resource without its
    // detail, still loading or failed, shows only what stands above.
    if (receiving())
        column->addWidget(buildReceiving_(body));
    else if (!options_.resourceId)
        column->addWidget(buildShareList_(body));
    else if (d_->detail)
        column->addWidget(buildOwnerContent_(body));
    column->addStretch(1);
    return body;
}

// The controls of an owner: new links, existing invitations and members. It serves the page of a
// single resource and a received link that leads to the user's own one. d_->detail must be set,
// and both callers test it first.
QWidget *CalendarSharingScreen::buildOwnerContent_(QWidget *parent)
{
    const AppStrings strings = MirvoContext::strings(this);
    const Json &detail = *d_->detail;
    auto *content = new QWidget(parent);
    content->setObjectName(QStringLiteral("sharing-owner"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const bool calendar = pageResourceType() == QLatin1String("CALENDAR");

    auto *head = new QHBoxLayout;
    head->addWidget(new GlyphView(calendar ? Glyph::calendar : Glyph::calendarMonth, 28, &ColorScheme::primary, content));
    auto *texts = new QVBoxLayout;
    texts->addWidget(outside(sr::textOr(detail, "resourceTitle", options_.title.value_or(QString())), content,
                             "sharing-owner-title"));
    texts->addWidget(plain(strings.t(QStringLiteral("sharing.recipients"),
                                     {{QStringLiteral("count"), sr::integerOr(detail, "recipientCount", 0)}}),
                           content));
    head->addLayout(texts, 1);
    column->addLayout(head);

    if (!calendar && pageResourceId()) {
        // Whether the event repeats is looked up in the engine's snapshot. The snapshot is kept in
        // a local because the pointers below lead into it. A step that finds nothing passes null
        // on, and the line about the series is left out.
        const Json document = engine_.rawSnapshot();
        const Json *records = json::find(document, "records");
        const Json *record = records ? json::find(*records, pageResourceId()->toStdString()) : nullptr;
        const Json *input = record ? CalendarSyncEngine::recordInput(*record) : nullptr;
        const Json *recurrence = input ? json::find(*input, "recurrence") : nullptr;
        if (recurrence && !recurrence->is_null()) {
            auto *series = plain(strings.t(QStringLiteral("sharing.event.series")), content);
            series->setObjectName(QStringLiteral("sharing-event-series"));
            column->addWidget(series);
        }
    }

    column->addWidget(new SectionLabel(strings.t(QStringLiteral("sharing.permission")), content));
    auto *roles = new SegmentedControl(content);
    roles->setObjectName(QStringLiteral("sharing-role"));
    roles->setOptions({{QStringLiteral("VIEWER"), strings.t(QStringLiteral("sharing.viewer"))},
                       {QStringLiteral("EDITOR"), strings.t(QStringLiteral("sharing.editor"))}});
    roles->setSelected(role_);
    roles->setEnabled(canMutate());
    roles->onSelected = [this](const QString &value) { chooseRole(value); };
    column->addWidget(roles);
    // The description goes with the chosen role; chooseRole asks for a rebuild, which is how it
    // changes along with the segment.
    column->addWidget(plain(strings.t(role_ == QLatin1String("EDITOR") ? QStringLiteral("sharing.editor.description")
                                                                       : QStringLiteral("sharing.viewer.description")),
                            content, ui::TextTheme::bodySmall));

    auto *places = new QHBoxLayout;
    places->addWidget(plain(strings.t(QStringLiteral("sharing.capacity")), content), 1);
    auto *fewer = new IconButton(Glyph::minus, strings.t(QStringLiteral("ui.calendar.sharing.fewer_recipients")), content);
    fewer->setObjectName(QStringLiteral("sharing-fewer"));
    fewer->setEnabled(canMutate() && maxRecipients_ > 1);
    connect(fewer, &QAbstractButton::clicked, this, [this] { stepPlaces(-1); });
    auto *count = plain(QString::number(maxRecipients_), content, ui::TextTheme::titleMedium);
    count->setObjectName(QStringLiteral("sharing-places"));
    auto *more = new IconButton(Glyph::plus, strings.t(QStringLiteral("ui.calendar.sharing.more_recipients")), content);
    more->setObjectName(QStringLiteral("sharing-more-places"));
    more->setEnabled(canMutate() && maxRecipients_ < 10);
    connect(more, &QAbstractButton::clicked, this, [this] { stepPlaces(1); });
    places->addWidget(fewer);
    places->addWidget(count);
    places->addWidget(more);
    column->addLayout(places);

    auto *create = new FilledButton(strings.t(QStringLiteral("sharing.create.link")), content);
    create->setObjectName(QStringLiteral("sharing-create"));
    create->setEnabled(canMutate());
    connect(create, &QPushButton::clicked, this, [this] { runDetached(createLink()); });
    column->addWidget(create);

    column->addWidget(new SectionLabel(strings.t(QStringLiteral("sharing.invitations")), content));
    const Json invitations = sr::objectsOf(detail, "invitations");
    if (invitations.empty()) {
        auto *empty = new Card(content);
        empty->setObjectName(QStringLiteral("sharing-invitations-empty"));
        (new QVBoxLayout(empty))->addWidget(plain(strings.t(QStringLiteral("sharing.empty")), empty));
        column->addWidget(empty);
    }
    for (const Json &invitation : invitations)
        column->addWidget(buildInvitationCard_(invitation, content));

    column->addWidget(new SectionLabel(strings.t(QStringLiteral("sharing.members")), content));
    column->addWidget(buildMembers_(sr::objectsOf(detail, "members"), content));
    column->addWidget(plain(strings.t(QStringLiteral("sharing.overlap.description")), content, ui::TextTheme::bodySmall));
    return content;
}

// Puts the same question as shareInvitation does at the tap, so a card shows the share button only
// if the invitation could be shared when the card was built.
bool CalendarSharingScreen::canShareHere_(const Json &invitation) const
{
    DataSyncService *service = nullptr;
    try {
        service = AppScope::read(const_cast<CalendarSharingScreen *>(this)).dataSync;
    } catch (const std::exception &) {
        // Without the app's services the current configuration is used, so the card can still be
        // built.
        service = nullptr;
    }
    const ApiConfiguration configuration = service ? service->configuration() : ApiConfiguration::current();
    return sr::canShareInvitation(invitation, now(), QUrl(configuration.shareOrigin()).host());
}

// Works out what a card says, apart from its buttons' labels. Missing numbers count as 0 accepted
// and 10 places, so an invitation without them reads "0/10".
CalendarSharingScreen::InvitationTexts CalendarSharingScreen::invitationTexts_(const Json &invitation) const
{
    const AppStrings strings = MirvoContext::strings(const_cast<CalendarSharingScreen *>(this));
    const bool editor = sr::textOr(invitation, "role") == QLatin1String("EDITOR");
    return {strings.t(editor ? QStringLiteral("sharing.editor") : QStringLiteral("sharing.viewer")),
            QString::number(sr::integerOr(invitation, "acceptedCount", 0)) + QLatin1Char('/')
                + QString::number(sr::integerOr(invitation, "maxRecipients", 10)),
            strings.t(statusKey(invitation)),
            strings.t(QStringLiteral("sharing.expires")) + QLatin1Char(' ') + dateText(invitation, "expiresAt"),
            canShareHere_(invitation)};
}

QString CalendarSharingScreen::invitationShape_(const Json &invitation) const
{
    const InvitationTexts texts = invitationTexts_(invitation);
    return QStringList{QStringLiteral("invitation"),
                       texts.role,
                       texts.places,
                       texts.status,
                       texts.expires,
                       texts.shareable ? QStringLiteral("1") : QStringLiteral("0")}
        .join(QChar(0x1F));
}

// Builds the card of one invitation. Its handlers hold copies of the invitation, so they do not
// depend on d_->detail, which the next load replaces.
QWidget *CalendarSharingScreen::buildInvitationCard_(const Json &invitation, QWidget *parent)
{
    const AppStrings strings = MirvoContext::strings(this);
    const InvitationTexts texts = invitationTexts_(invitation);
    auto *card = new Card(parent);
    card->setObjectName(QStringLiteral("sharing-invitation-") + sr::textOr(invitation, "invitationId"));
    auto *column = new QVBoxLayout(card);
    auto *line = new QHBoxLayout;
    line->addWidget(plain(texts.role, card, ui::TextTheme::titleSmall));
    line->addWidget(plain(texts.places, card));
    auto *status = new ToneLabel(texts.status, card);
    status->setObjectName(QStringLiteral("sharing-invitation-status"));
    line->addWidget(status);
    line->addStretch(1);
    column->addLayout(line);
    auto *expires = plain(texts.expires, card, ui::TextTheme::bodySmall);
    expires->setObjectName(QStringLiteral("sharing-invitation-expires"));
    column->addWidget(expires);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    if (texts.shareable) {
        auto *shareButton = new TextButton(strings.t(QStringLiteral("sharing.share")), card);
        shareButton->setObjectName(QStringLiteral("sharing-share"));
        shareButton->setToolTip(strings.t(QStringLiteral("sharing.share")));
        // Sharing a link is not a change, so idle() is enough, while stopping needs canMutate().
        // With a command pending, a link can thus still be passed on but not stopped.
        shareButton->setEnabled(idle());
        connect(shareButton, &QPushButton::clicked, this, [this, invitation] { runDetached(shareInvitation(invitation)); });
        buttons->addWidget(shareButton);
    }
    auto *stop = new TextButton(strings.t(QStringLiteral("sharing.stop")), card);
    stop->setObjectName(QStringLiteral("sharing-stop"));
    stop->setEnabled(canMutate());
    connect(stop, &QPushButton::clicked, this, [this, invitation] { runDetached(stopInvitation(invitation)); });
    buttons->addWidget(stop);
    column->addLayout(buttons);
    return card;
}

QWidget *CalendarSharingScreen::buildMembers_(const Json &members, QWidget *parent)
{
    const AppStrings strings = MirvoContext::strings(this);
    auto *card = new Card(parent);
    card->setObjectName(members.empty() ? QStringLiteral("sharing-members-empty") : QStringLiteral("sharing-members"));
    auto *column = new QVBoxLayout(card);
    if (members.empty()) {
        column->addWidget(plain(strings.t(QStringLiteral("sharing.empty")), card));
        return card;
    }
    // Rows and the dividers between them, as the card's own layout would space them.
    auto shown = std::make_shared<const Json>(members);
    LazyColumn::Rows rows;
    // Members stand at even indexes and dividers at odd ones, so i / 2 finds the member: three
    // members make five rows, with members at 0, 2 and 4. An empty list has returned above; here
    // it would give -1.
    rows.count = int(shown->size()) * 2 - 1;
    // Holds what can change a row's height: the kind of row, the language and the role whose name
    // may wrap. The member's name is left out, because it is elided to one line and does not alter
    // the height.
    rows.key = [shown, locale = strings.intlLocale()](int i) {
        if (i % 2)
            return QStringLiteral("divider");
        const bool editor = sr::textOr((*shown)[std::size_t(i / 2)], "role") == QLatin1String("EDITOR");
        return QStringList{QStringLiteral("member"), locale, editor ? QStringLiteral("E") : QStringLiteral("V")}.join(
            QChar(0x1F));
    };
    rows.build = [this, shown](int i, QWidget *parent) -> QWidget * {
        if (i % 2)
            return new Divider(parent);
        return buildMemberRow_((*shown)[std::size_t(i / 2)], parent);
    };
    // A layout answers a negative spacing when its style gives no single value but one for each
    // pair of controls. The style is asked directly then, so the rows stand as far apart as the
    // card's own layout would put them.
    const int spacing = column->spacing() >= 0
        ? column->spacing()
        : card->style()->layoutSpacing(QSizePolicy::DefaultType, QSizePolicy::DefaultType, Qt::Vertical);
    // Names everything a row was built from, the whole member included, so a member with a new
    // role does not match the row built for the old one. Dividers are all alike and have an empty
    // identity.
    rows.identity = [shown, state = rowState_(strings)](int i) {
        return i % 2 ? QString() : state + QString::fromStdString((*shown)[std::size_t(i / 2)].dump());
    };
    // The enabled states are not part of the identity, so they are set again on a row that is
    // kept.
    rows.update = [this](int, QWidget *row) { updateRowControls_(row); };
    column->addWidget(new LazyColumn(std::move(rows), spacing, d_->measures, card, d_->pool));
    return card;
}

QWidget *CalendarSharingScreen::buildMemberRow_(const Json &member, QWidget *parent)
{
    const AppStrings strings = MirvoContext::strings(this);
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("sharing-member-") + sr::textOr(member, "shareId"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new GlyphView(Glyph::people, 20, row));
    const Json *target = json::find(member, "target");
    QString name = target ? sr::textOr(*target, "displayName") : QString();
    // The name falls back step by step: the display name, then the masked account, then the
    // general word for a member.
    if (name.isEmpty() && target)
        name = sr::textOr(*target, "maskedAccount");
    if (name.isEmpty())
        name = strings.t(QStringLiteral("sharing.member"));
    auto *texts = new QVBoxLayout;
    texts->addWidget(outside(name, row, "sharing-member-name"));
    const bool editor = sr::textOr(member, "role") == QLatin1String("EDITOR");
    texts->addWidget(plain(strings.t(editor ? QStringLiteral("sharing.editor") : QStringLiteral("sharing.viewer")), row,
                           ui::TextTheme::bodySmall));
    line->addLayout(texts, 1);
    auto *menu = new IconButton(Glyph::unfoldMore, strings.t(QStringLiteral("sharing.permission")), row);
    menu->setObjectName(QStringLiteral("sharing-member-menu"));
    menu->setEnabled(canMutate());
    connect(menu, &QAbstractButton::clicked, this, [this, member, editor] {
        QPointer<CalendarSharingScreen> self(this);
        const AppStrings strings = MirvoContext::strings(this);
        // Takes copies as parameters, so the member and the labels stay valid while the menu is
        // open, even if the row is rebuilt under it.
        runDetached([](QPointer<CalendarSharingScreen> self, Json member, QStringList labels,
                       int selected) -> Task<> {
            auto choosing = app_messages::chooseIndex(
                self, MirvoContext::strings(self).t(QStringLiteral("sharing.permission")), labels, selected, {});
            const std::optional<int> chosen = co_await std::move(choosing);
            if (!self || !chosen)
                co_return;
            // The numbers follow the order of the labels given below: 0 is viewer, 1 is editor and
            // 2 is remove. A dismissed menu has returned above, and changeRole itself ignores the
            // role already held.
            if (*chosen == 2)
                co_await self->removeMember(member);
            else
                co_await self->changeRole(member, *chosen == 1 ? QStringLiteral("EDITOR") : QStringLiteral("VIEWER"));
        }(self, member,
                                     {strings.t(QStringLiteral("sharing.viewer")),
                                      strings.t(QStringLiteral("sharing.editor")),
                                      strings.t(QStringLiteral("sharing.remove"))},
                                     editor ? 1 : 0));
    });
    line->addWidget(menu);
    return row;
}

// Builds the list page and notes in d_->listed what it built, which extendList_ compares and
// extends later. Whatever is added here must also be noted there or in listState_, or an update in
// place will miss it.
QWidget *CalendarSharingScreen::buildShareList_(QWidget *parent)
{
    const AppStrings strings = MirvoContext::strings(this);
    auto *content = new QWidget(parent);
    content->setObjectName(QStringLiteral("sharing-list"));
    content->setAttribute(Qt::WA_StaticContents);
    Data::Listed &listed = d_->listed;
    listed.content = content;
    listed.state = listState_(strings);
    listed.hasMore = hasMore_;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *switcher = new SegmentedControl(content);
    switcher->setObjectName(QStringLiteral("sharing-direction"));
    switcher->setOptions({{QStringLiteral("OWNED"), strings.t(QStringLiteral("sharing.owned"))},
                          {QStringLiteral("RECEIVED"), strings.t(QStringLiteral("sharing.received"))}});
    switcher->setSelected(direction_);
    switcher->setEnabled(valid() && !busy_);
    switcher->onSelected = [this](const QString &value) { setDirection(value); };
    column->addWidget(switcher);
    listed.switcher = switcher;
    if (direction_ == QLatin1String("RECEIVED"))
        column->addWidget(plain(strings.t(QStringLiteral("sharing.received.no.share")), content, ui::TextTheme::bodySmall));
    // Calendars come first and events second. The arrays in listed use 0 and 1 in that order, and
    // extendList_ counts on it.
    for (const char *type : {"CALENDAR", "EVENT"}) {
        const bool calendar = QLatin1String(type) == QLatin1String("CALENDAR");
        column->addWidget(new SectionLabel(
            strings.t(calendar ? QStringLiteral("sharing.calendars") : QStringLiteral("sharing.events")), content));
        // One vector shared by the column's callbacks and listed.sections, so extendList_ has to
        // append in only one place.
        auto shown = std::make_shared<std::vector<Json>>();
        listed.sections[calendar ? 0 : 1] = shown;
        for (const Json &item : d_->list.items)
            if (sr::textOr(item, "resourceType") == QLatin1String(type))
                shown->push_back(item);
        if (!shown->empty()) {
            LazyColumn::Rows rows;
            rows.count = int(shown->size());
            rows.key = [this, shown, locale = strings.intlLocale()](int i) {
                return shareRowShape_((*shown)[std::size_t(i)], locale);
            };
            rows.build = [this, shown](int i, QWidget *parent) {
                return buildShareRow_((*shown)[std::size_t(i)], parent);
            };
            rows.identity = [this, shown, state = rowState_(strings)](int i) {
                const Json &item = (*shown)[std::size_t(i)];
                // The row being left is marked with an L, because it has a spinner where the
                // others have a menu and gestures. Without the mark, a kept row could show the
                // wrong one of the two.
                return state + (leavingKey_ == resourceKeyOf(item) ? QStringLiteral("L") : QString())
                    + QString::fromStdString(item.dump());
            };
            rows.update = [this](int, QWidget *row) { updateRowControls_(row); };
            auto *rowsColumn = new LazyColumn(std::move(rows), column->spacing(), d_->measures, content, d_->pool);
            listed.columns[calendar ? 0 : 1] = rowsColumn;
            column->addWidget(rowsColumn);
        }
        // Noted by the same test that adds the card below, so extendList_ can tell when the card
        // has to come or go.
        listed.emptyCards[calendar ? 0 : 1] = shown->empty() && !loading_ && !error_;
        if (shown->empty() && !loading_ && !error_) {
            auto *empty = new Card(content);
            empty->setObjectName(QStringLiteral("sharing-list-empty"));
            (new QVBoxLayout(empty))->addWidget(plain(strings.t(QStringLiteral("sharing.empty")), empty));
            column->addWidget(empty);
        }
    }
    if (hasMore_) {
        auto *more = new OutlinedButton(strings.t(QStringLiteral("sharing.more")), content);
        more->setObjectName(QStringLiteral("sharing-more"));
        more->setEnabled(idle());
        // Without reset, load keeps the items shown and asks for the page after the cursor.
        connect(more, &QPushButton::clicked, this, [this] { runDetached(load(false)); });
        column->addWidget(more);
        listed.more = more;
    }
    return content;
}

void CalendarSharingScreen::updateRowControls_(QWidget *row) const
{
    // The enabled states a row's builder gives its controls.
    for (auto *button : row->findChildren<QAbstractButton *>()) {
        // Buttons are recognised by object name, so these names must stay the same as those given
        // in buildShareRow_ and buildMemberRow_. A button with another name keeps the state it was
        // built with.
        const QString name = button->objectName();
        if (name == QLatin1String("sharing-open"))
            button->setEnabled(idle());
        else if (name == QLatin1String("sharing-leave-menu") || name == QLatin1String("sharing-member-menu"))
            button->setEnabled(canMutate());
    }
}

void CalendarSharingScreen::addLeaveGestures_(QWidget *row, const Json &item)
{
    // Whether a gesture may leave is asked when it happens: a row taken over keeps its gestures.
    auto *swipe = new RowSwipe(row, MirvoContext::strings(this).t(QStringLiteral("sharing.leave")));
    auto *detector = new ui::GestureDetector(row);
    auto *hold = detector->add(std::make_unique<ui::LongPressRecognizer>(ui::kLongPressTimeoutMs, *clock_));
    QPointer<CalendarSharingScreen> self(this);
    hold->onLongPressStart = [self, item](const ui::LongPressDetails &) {
        if (self && self->canMutate())
            runDetached(self->offerLeave_(item));
    };
    auto *drag = detector->add(std::make_unique<ui::DragRecognizer>(*clock_));
    drag->axis = Qt::Horizontal;
    // Shared by the drag's handlers. It keeps the answer given when the drag began, so a drag
    // started on a locked page does not move the row even if the page is free again halfway
    // through.
    auto swiping = std::make_shared<bool>(false);
    drag->onStart = [self, swiping](const ui::DragDetails &) { *swiping = self && self->canMutate(); };
    drag->onUpdate = [swipe, swiping](const ui::DragDetails &details) {
        if (*swiping)
            swipe->moveBy(details.delta.x());
    };
    drag->onEnd = [self, swipe, swiping, item](const ui::DragDetails &) {
        // A row that was not pulled past the threshold slides back at once. Past it, the row stays
        // out and swipeLeave_ puts it back after the question.
        const bool passed = *swiping && swipe->passed();
        *swiping = false;
        if (!passed || !self) {
            swipe->setOffset(0);
            return;
        }
        // A rebuild may delete the row and the swipe with it while the question is open, which the
        // QPointer shows as null.
        runDetached(self->swipeLeave_(item, QPointer<QObject>(swipe)));
    };
    drag->onCancel = [swipe, swiping] {
        *swiping = false;
        swipe->setOffset(0);
    };
}

Task<> CalendarSharingScreen::offerLeave_(Json item)
{
    ui::ViewGuard guard(this);
    const AppStrings strings = MirvoContext::strings(this);
    auto choosing = app_messages::chooseIndex(this, strings.t(QStringLiteral("sharing.leave")),
                                              {strings.t(QStringLiteral("sharing.leave"))}, -1,
                                              [](int) -> QWidget * { return new GlyphView(Glyph::logout, 20); });
    // The list has a single entry, at index 0. Closing it gives no value, and the share is kept.
    // Leaving still asks its own question after this choice.
    const std::optional<int> chosen = co_await std::move(choosing);
    if (guard && chosen == 0)
        co_await leave(item);
}

// Leaves a share after a swipe. The steps are the same as from the menu, but the row's shift has
// to be undone once the answer is known, whether the share was left or not.
Task<> CalendarSharingScreen::swipeLeave_(Json item, QPointer<QObject> swipe)
{
    ui::ViewGuard guard(this);
    // The row stays slid out while the question is open; kept, it goes back to its place.
    auto leaving = leave(item, false);
    const bool left = co_await std::move(leaving);
    // Null when the row has been deleted meanwhile. The cast holds because addLeaveGestures_
    // passes nothing but a RowSwipe here.
    if (auto *row = static_cast<RowSwipe *>(swipe.data()))
        row->setOffset(0);
    if (!left || !guard || disposed_)
        co_return;
    // leave was told not to remove the item, so it goes here, after the row is back in place.
    // Matching by key also works if the list was read again in the meantime.
    Json kept = Json::array();
    for (const Json &entry : d_->list.items)
        if (resourceKeyOf(entry) != resourceKeyOf(item))
            kept.push_back(entry);
    d_->list.items = std::move(kept);
    markNeedsRebuild();
}

QString CalendarSharingScreen::rowState_(const AppStrings &strings) const
{
    // Everything besides its item and the enabled states that a list row is built from.
    return direction_ + QChar(0x1F) + strings.intlLocale() + QChar(0x1F);
}

QString CalendarSharingScreen::shareRowShape_(const Json &item, const QString &locale) const
{
    // What the row's wrapped texts are made of, not the texts: looking plurals up costs more than a row.
    if (direction_ == QLatin1String("OWNED"))
        return QStringList{QStringLiteral("owned"), locale, QString::number(sr::integerOr(item, "recipientCount", 0))}
            .join(QChar(0x1F));
    // An editor's share with an owner's name, in "en" and not being left, gives "received", "en",
    // "1", "E" and "0". The owner's name counts only as present or absent, because it is elided to
    // one line and its length does not change the height.
    return QStringList{QStringLiteral("received"), locale,
                       sr::textOr(item, "ownerDisplayName").isEmpty() ? QStringLiteral("0") : QStringLiteral("1"),
                       sr::textOr(item, "role") == QLatin1String("EDITOR") ? QStringLiteral("E") : QStringLiteral("V"),
                       leavingKey_ == resourceKeyOf(item) ? QStringLiteral("1") : QStringLiteral("0")}
        .join(QChar(0x1F));
}

QWidget *CalendarSharingScreen::buildShareRow_(const Json &item, QWidget *parent)
{
    const AppStrings strings = MirvoContext::strings(this);
    const bool owned = direction_ == QLatin1String("OWNED");
    const bool calendar = sr::textOr(item, "resourceType") == QLatin1String("CALENDAR");
    auto *row = new Card(parent);
    row->setObjectName(QStringLiteral("sharing-item-") + resourceKeyOf(item));
    auto *line = new QHBoxLayout(row);
    line->addWidget(new GlyphView(calendar ? Glyph::calendar : Glyph::calendarMonth, 22, &ColorScheme::primary, row));
    auto *texts = new QVBoxLayout;
    texts->addWidget(outside(sr::textOr(item, "resourceTitle", strings.t(QStringLiteral("sharing.brand"))), row,
                             "sharing-item-title"));
    if (owned) {
        texts->addWidget(plain(strings.t(QStringLiteral("sharing.recipients"),
                                         {{QStringLiteral("count"), sr::integerOr(item, "recipientCount", 0)}}),
                               row, ui::TextTheme::bodySmall));
    } else {
        if (const QString owner = sr::textOr(item, "ownerDisplayName"); !owner.isEmpty())
            texts->addWidget(outside(strings.t(QStringLiteral("sharing.shared.by"), {{QStringLiteral("name"), owner}}),
                                     row, "sharing-item-owner"));
        const bool editor = sr::textOr(item, "role") == QLatin1String("EDITOR");
        texts->addWidget(plain(strings.t(editor ? QStringLiteral("sharing.editor") : QStringLiteral("sharing.viewer")),
                               row, ui::TextTheme::bodySmall));
    }
    line->addLayout(texts, 1);
    // A row ends in one of three ways: an owned share can be opened, the one being left shows a
    // spinner, and the other received ones have the leave menu and the gestures. The row being
    // left has neither, so leaving it cannot be asked for twice.
    if (owned) {
        auto *open = new IconButton(Glyph::chevronRight, resourceKeyOf(item), row);
        open->setObjectName(QStringLiteral("sharing-open"));
        open->setEnabled(idle());
        connect(open, &QAbstractButton::clicked, this, [this, item] { openResource_(item); });
        line->addWidget(open);
    } else if (leavingKey_ == resourceKeyOf(item)) {
        auto *spinner = new BusyIndicator(18, row);
        spinner->setObjectName(QStringLiteral("sharing-leaving"));
        spinner->setAccessibleName(strings.t(QStringLiteral("sharing.leave.progress")));
        line->addWidget(spinner);
    } else {
        addLeaveGestures_(row, item);
        auto *menu = new IconButton(Glyph::unfoldMore, strings.t(QStringLiteral("sharing.leave")), row);
        menu->setObjectName(QStringLiteral("sharing-leave-menu"));
        menu->setEnabled(canMutate());
        connect(menu, &QAbstractButton::clicked, this, [this, item] {
            QPointer<CalendarSharingScreen> self(this);
            // The item is passed as a copy, so the choice still applies to the right share if the
            // list changes while the menu is open.
            runDetached([](QPointer<CalendarSharingScreen> self, Json item) -> Task<> {
                const AppStrings strings = MirvoContext::strings(self);
                auto choosing = app_messages::chooseIndex(self, strings.t(QStringLiteral("sharing.leave")),
                                                          {strings.t(QStringLiteral("sharing.leave"))}, -1, {});
                const std::optional<int> chosen = co_await std::move(choosing);
                if (self && chosen == 0)
                    co_await self->leave(item);
            }(self, item));
        });
        line->addWidget(menu);
    }
    return row;
}

QWidget *CalendarSharingScreen::buildReceiving_(QWidget *parent)
{
    const AppStrings strings = MirvoContext::strings(this);
    auto *content = new QWidget(parent);
    content->setObjectName(QStringLiteral("sharing-receiving"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // Until the preview is there, or after it failed, an empty widget keeps the place, and
    // progress or error show above it.
    if (!d_->preview)
        return content;
    const Json &preview = *d_->preview;
    const bool calendar = pageResourceType() == QLatin1String("CALENDAR");
    // The user's own link cannot be accepted, so a notice and the owner's controls take the place
    // of the preview and its button.
    if (ownResource_) {
        auto *notice = new Card(content);
        notice->setObjectName(QStringLiteral("sharing-own"));
        auto *line = new QHBoxLayout(notice);
        line->addWidget(new GlyphView(Glyph::info, 20, &ColorScheme::primary, notice));
        line->addWidget(plain(strings.t(calendar ? QStringLiteral("sharing.own.calendar") : QStringLiteral("sharing.own.event")),
                              notice), 1);
        column->addWidget(notice);
        if (d_->detail)
            column->addWidget(buildOwnerContent_(content));
        return content;
    }
    auto *card = new Card(content);
    card->setObjectName(QStringLiteral("sharing-preview"));
    auto *inner = new QVBoxLayout(card);
    inner->setSpacing(6);
    inner->addWidget(new GlyphView(calendar ? Glyph::calendar : Glyph::calendarMonth, 40, &ColorScheme::primary, card),
                     0, Qt::AlignHCenter);
    auto *title = outside(sr::textOr(preview, "resourceTitle", strings.t(QStringLiteral("sharing.brand"))), card,
                          "sharing-preview-title");
    inner->addWidget(title);
    if (const QString owner = sr::textOr(preview, "ownerDisplayName"); !owner.isEmpty())
        inner->addWidget(outside(strings.t(QStringLiteral("sharing.shared.by"), {{QStringLiteral("name"), owner}}), card,
                                 "sharing-preview-owner"));
    const bool editor = sr::textOr(preview, "role") == QLatin1String("EDITOR");
    inner->addWidget(plain(strings.t(editor ? QStringLiteral("sharing.editor") : QStringLiteral("sharing.viewer")), card,
                           ui::TextTheme::titleSmall));
    inner->addWidget(plain(strings.t(editor ? QStringLiteral("sharing.editor.description")
                                            : QStringLiteral("sharing.viewer.description")),
                           card, ui::TextTheme::bodySmall));
    inner->addWidget(plain(strings.t(QStringLiteral("sharing.received.no.share")), card, ui::TextTheme::bodySmall));
    auto *expires = plain(strings.t(QStringLiteral("sharing.expires")) + QLatin1Char(' ') + dateText(preview, "expiresAt"),
                          card, ui::TextTheme::bodySmall);
    expires->setObjectName(QStringLiteral("sharing-preview-expires"));
    inner->addWidget(expires);
    // The raw status decides on the button and the line below it, while the status text comes from
    // statusKey, which also takes the present time into account.
    const QString status = sr::textOr(preview, "status");
    if (!accepted_) {
        auto *statusText = new ToneLabel(strings.t(statusKey(preview)), card);
        statusText->setObjectName(QStringLiteral("sharing-preview-status"));
        inner->addWidget(statusText);
        // FULL shows this line too, though its accept button further down stays enabled, in step
        // with accept().
        if (status != QLatin1String("ACTIVE")) {
            auto *unavailable = plain(strings.t(QStringLiteral("sharing.unavailable")), card);
            unavailable->setObjectName(QStringLiteral("sharing-unavailable"));
            inner->addWidget(unavailable);
        }
    }
    column->addWidget(card);
    // Once accepted, the button is gone and the preview stays; the notice above tells how far the
    // share has come.
    if (!accepted_) {
        auto *acceptButton = new FilledButton(strings.t(QStringLiteral("sharing.accept")), content);
        acceptButton->setObjectName(QStringLiteral("sharing-accept"));
        acceptButton->setEnabled(canMutate() && (status == QLatin1String("ACTIVE") || status == QLatin1String("FULL")));
        connect(acceptButton, &QPushButton::clicked, this, [this] { runDetached(accept()); });
        column->addWidget(acceptButton);
    }
    return content;
}

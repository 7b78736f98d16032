/*
 * Runs the dialogs and the page around deleting an account: a notice, an optional dialog that
 * revokes the deletion by signing in with a six-digit code, and the page that requests the
 * deletion and ends by presenting the notice. The two code forms work alike. Their tasks change a
 * few flags, and update_ derives from these what is visible and enabled. After each wait the tasks
 * test a guard before they touch the widget, which may be gone by then.
 */
#include "shared/presentation/settings/account_deletion_notice_dialog.h"

#include "shared/app/frame_scheduler.h"
#include "shared/app/navigator.h"
#include "shared/app/view.h"
#include "shared/presentation/common/dialogs/app_alert_dialog.h"
#include "shared/presentation/common/dialogs/app_confirmation_shortcuts.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/dialogs/dialog_surface.h"
#include "shared/presentation/common/kit/busy_indicator.h"
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/page_header.h"
#include "shared/presentation/common/kit/text_field.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/presentation/settings/data_sync_groups.h"
#include "shared/presentation/settings/settings_grouped_colors.h"
#include "shared/presentation/settings/settings_routes.h"
#include "shared/services/account/account_data_sync_service.h"
#include "shared/utils/clock.h"
#include "shared/utils/icu_date_format.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QString kRevokeRoute = QStringLiteral("account-deletion-revoke");
const QString kDeletionRoute = QStringLiteral("/account-deletion");

// Builds a translation key: the kind deleted with the part "title" gives
// "account.deletion.notice.deleted.title". A kind that is neither requested nor deleted reads as
// pending.
QString noticeKey(AccountDeletionNotice::Kind kind, const char *part)
{
    const char *name = kind == AccountDeletionNotice::Kind::requested ? "requested"
                       : kind == AccountDeletionNotice::Kind::deleted ? "deleted"
                                                                      : "pending";
    return QStringLiteral("account.deletion.notice.%1.%2").arg(QLatin1String(name), QLatin1String(part));
}

QString deletionText(const AppStrings &strings, const char *suffix)
{
    return strings.t(QStringLiteral("settings.data.sync.delete.") + QLatin1String(suffix));
}

// Inside a desktop panel the nearest navigator takes the dialog, elsewhere the root one. The
// result can be null, which the caller has to check.
ui::Navigator *dialogNavigator(QWidget *context)
{
    return DesktopPanelRoute::isInside(context) ? ui::Navigator::maybeOf(context) : ui::Navigator::rootOf(context);
}

// The pattern accepts zero to six digits, so a half-typed code is valid input and Return still
// fires for it. The forms therefore check for the full length of six themselves.
TextField *makeCodeField(QWidget *parent, const QString &key)
{
    auto *field = new TextField(parent);
    field->setObjectName(key);
    field->setMaxLength(6);
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), field));
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    return field;
}

// With 42 seconds left it gives the resend text with 42 in it; at 0 it gives the caller's own
// text.
QString resendLabel(const AppStrings &strings, int countdown, const QString &atZero)
{
    return countdown > 0 ? strings.t(QStringLiteral("settings.data.sync.resend"), {{QStringLiteral("seconds"), countdown}})
                         : atZero;
}

} // namespace

// Gives a dash when no time is known, so the text that holds the date still reads.
QString accountDeletionDateText(const std::optional<Instant> &at, const QString &intlLocale)
{
    if (!at)
        return QStringLiteral("—");
    // The formatter gets plain wall-clock fields without a zone, so the change to the system's
    // time zone has to happen here.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(at->millis()).toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    LocalDateTime wall{CivilDate{d.year(), d.month(), d.day()}, t.hour(), t.minute(), t.second()};
    // These are skeletons, not fixed patterns: the locale decides the order of the parts and
    // between a 12-hour and a 24-hour clock.
    return IcuDateFormat::formatSkeleton(wall, intlLocale, QStringLiteral("yMMMd")) + QLatin1Char(' ') +
           IcuDateFormat::formatSkeleton(wall, intlLocale, QStringLiteral("jm"));
}

// ---------------------------------------------------------------- the notice

Task<> presentAccountDeletionNotice(QWidget *context, DataSyncService &service, AccountDeletionNotice notice)
{
    if (notice.presenting || !ui::isMounted(context))
        co_return;
    // The argument is a copy and may predate another presentation, so the service's own record is
    // asked as well. This keeps the same notice from being shown twice at once.
    if (const auto &held = service.accountDeletionNotice(); held && held->isSameAs(notice) && held->presenting)
        co_return;
    notice.presenting = true;
    service.setAccountDeletionNoticePresenting(notice, true);
    // The widget and the navigator can both be destroyed while a dialog is open; these pointers
    // then turn null.
    QPointer<QWidget> view(context);
    QPointer<ui::Navigator> navigator = dialogNavigator(context);
    if (!navigator) {
        // Taken back before the throw. Left set, the mark would make the next attempt return at
        // the check above.
        service.setAccountDeletionNoticePresenting(notice, false);
        throw StateError(QStringLiteral("No navigator above the widget"));
    }
    // Texts are read while the widget surely exists. The builders below hold copies and do not
    // need the widget.
    const AppStrings strings = viewStrings(context);
    const QString date = accountDeletionDateText(notice.scheduledAt, strings.intlLocale());
    const bool canRevoke = notice.canRevoke();
    auto *route = ui::dialogRoute<bool>(
        settings_routes::accountDeletionNotice,
        [strings, notice, date, canRevoke](QWidget *parent) -> QWidget * {
            auto *dialog = new AppAlertDialog(
                QStringLiteral("account-deletion-notice"), strings.t(noticeKey(notice.kind, "title")),
                strings.t(noticeKey(notice.kind, "message"),
                          {{QStringLiteral("email"), notice.email}, {QStringLiteral("date"), date}}),
                {}, 0, parent);
            // The popped value is the answer of the dialog: false for OK, true for the wish to
            // revoke.
            dialog->addAction({QStringLiteral("account-deletion-ok"), strings.t(QStringLiteral("common.ok")),
                               [dialog] { ui::popRouteOf(dialog, false); }});
            if (canRevoke)
                dialog->addAction({QStringLiteral("account-deletion-revoke"),
                                   strings.t(QStringLiteral("account.deletion.revoke.action")),
                                   [dialog] { ui::popRouteOf(dialog, true); }});
            return dialog;
        },
        /*barrierDismissible=*/false);
    std::optional<bool> revoke;
    try {
        auto closed = navigator->push(route);
        revoke = co_await std::move(closed);
    } catch (...) {
        // The notice is not dismissed on this path; just the presenting mark is removed, so it can
        // be presented again.
        service.setAccountDeletionNoticePresenting(notice, false);
        throw;
    }
    service.setAccountDeletionNoticePresenting(notice, false);
    // Dismissed before the revoke step begins, so cancelling that step does not bring the notice
    // back here.
    service.dismissAccountDeletionNotice(notice);
    // Revoking needs the sign-in of this particular service. With another kind of service the flow
    // ends after the notice.
    auto *account = dynamic_cast<AccountDataSyncService *>(&service);
    // A notice that closed without a value counts as a no. An email session that already exists
    // ends the flow too, since revoking works by signing in.
    if (!revoke.value_or(false) || !view || !ui::isMounted(view) || !navigator || !account || service.hasEmailSession())
        co_return;
    const QString email = notice.email;
    auto *revoking = ui::dialogRoute<bool>(
        kRevokeRoute, [account, email](QWidget *parent) { return new RevokeDeletionDialog(*account, email, parent); },
        /*barrierDismissible=*/false);
    auto revoked = navigator->push(revoking);
    // True comes solely from a successful sign-in; the cancel and OK buttons pop false, and then
    // no confirmation follows.
    const std::optional<bool> done = co_await std::move(revoked);
    if (!done.value_or(false) || !view || !ui::isMounted(view) || !navigator)
        co_return;
    auto *confirmation = ui::dialogRoute<bool>(
        QStringLiteral("account-deletion-revoked"),
        [strings](QWidget *parent) -> QWidget * {
            auto *dialog = new AppAlertDialog(QStringLiteral("account-deletion-revoked"),
                                              strings.t(QStringLiteral("account.deletion.revoke.done.title")),
                                              strings.t(QStringLiteral("account.deletion.revoke.done.message")), {}, 0,
                                              parent);
            dialog->addAction({QStringLiteral("account-deletion-revoked-ok"), strings.t(QStringLiteral("common.ok")),
                               [dialog] { ui::popRouteOf(dialog, false); }});
            return dialog;
        });
    auto confirmed = navigator->push(confirmation);
    // Waited for, so that a caller such as the deletion page goes on only after the last dialog
    // has closed.
    co_await std::move(confirmed);
}

// ---------------------------------------------------------------- the revoke dialog

struct RevokeDeletionDialog::State {
    // Drives the wait between two codes; its callback uses the dialog, so the destructor stops it.
    ClockTimer timer;
    Heading *title = nullptr;
    PlainLabel *status = nullptr;
    PlainLabel *error = nullptr;
    QWidget *codeRow = nullptr;
    TextButton *resend = nullptr;
    LinearBusyIndicator *progress = nullptr;
    TextButton *cancel = nullptr;
    FilledButton *confirm = nullptr;
    // Takes the place of cancel and confirm once blocked_ is set.
    TextButton *ok = nullptr;
    // Kept because fitActions_ turns this row into a column and back.
    QBoxLayout *actions = nullptr;
    AppConfirmationShortcuts *enter = nullptr;
};

// Builds the widgets without texts and leaves these to update_, which also sets what is visible.
// The title and the buttons stay outside the scroll area, so they remain in view when the content
// is taller than the dialog.
RevokeDeletionDialog::RevokeDeletionDialog(AccountDataSyncService &service, QString email, QWidget *parent)
    : QWidget(parent), service_(service), email_(std::move(email)), state_(std::make_unique<State>())
{
    setObjectName(QStringLiteral("account-deletion-revoke-dialog"));
    State &s = *state_;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(12);
    s.title = new Heading(ui::TextTheme::headlineSmall, {}, this);
    s.title->setWordWrap(true);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto *body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(10);
    s.status = new PlainLabel(content);
    s.status->setWordWrap(true);
    s.error = new PlainLabel(content);
    s.error->setWordWrap(true);
    s.codeRow = new QWidget(content);
    auto *codeLine = new QHBoxLayout(s.codeRow);
    codeLine->setContentsMargins(0, 0, 0, 0);
    code_ = makeCodeField(s.codeRow, QStringLiteral("account-deletion-revoke-code"));
    s.resend = new TextButton({}, s.codeRow);
    s.resend->setObjectName(QStringLiteral("account-deletion-revoke-resend"));
    codeLine->addWidget(code_, 1);
    codeLine->addWidget(s.resend);
    s.progress = new LinearBusyIndicator(content);
    body->addWidget(s.status);
    body->addWidget(s.error);
    body->addWidget(s.codeRow);
    body->addWidget(s.progress);
    scroll->setWidget(content);
    // The dialog's surface shows through (setWidget makes the content fill itself).
    content->setAutoFillBackground(false);
    auto *actions = new QBoxLayout(QBoxLayout::LeftToRight);
    s.actions = actions;
    actions->addStretch(1);
    s.cancel = new TextButton({}, this);
    s.cancel->setObjectName(QStringLiteral("account-deletion-revoke-cancel"));
    s.confirm = new FilledButton({}, this);
    s.confirm->setObjectName(QStringLiteral("account-deletion-revoke-confirm"));
    s.ok = new TextButton({}, this);
    s.ok->setObjectName(QStringLiteral("account-deletion-revoke-ok"));
    actions->addWidget(s.cancel);
    actions->addWidget(s.confirm);
    actions->addWidget(s.ok);
    column->addWidget(s.title);
    column->addWidget(scroll, 1);
    column->addLayout(actions);
    setMaximumWidth(480);
    // The room for the buttons depends on the surroundings, so eventFilter watches the parent for
    // resizes.
    if (parent)
        parent->installEventFilter(this);

    connect(code_, &QLineEdit::textChanged, this, [this] { update_(); });
    connect(code_, &QLineEdit::returnPressed, this, [this] { submit(); });
    connect(s.resend, &QPushButton::clicked, this, [this] { send(); });
    connect(s.cancel, &QPushButton::clicked, this, [this] { ui::popRouteOf(this, false); });
    connect(s.ok, &QPushButton::clicked, this, [this] { ui::popRouteOf(this, false); });
    connect(s.confirm, &QPushButton::clicked, this, [this] { submit(); });
    // Asked for the action that fits the present state: close when blocked, submit when confirm is
    // enabled, and an empty function, meaning nothing to do, otherwise.
    s.enter = new AppConfirmationShortcuts(this, [this]() -> std::function<void()> {
        if (blocked_)
            return [this] { ui::popRouteOf(this, false); };
        if (state_->confirm->isEnabled())
            return [this] { submit(); };
        return {};
    });
    update_();
    // The first code is requested without a click, but after a frame, when the dialog is in place.
    // The guard covers a dialog that closed before that.
    ui::FrameScheduler::instance().addPostFrameCallback([self = ui::ViewGuardOf(this)] {
        if (self)
            self->send();
    });
}

// The countdown's callback calls update_ on this dialog and must not fire once it is going away.
RevokeDeletionDialog::~RevokeDeletionDialog() { state_->timer.stop(); }

// Observes only: the event goes on to the base class, so the parent still handles its own resize.
bool RevokeDeletionDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        fitActions_();
    return QWidget::eventFilter(watched, event);
}

void RevokeDeletionDialog::fitActions_()
{
    // In a narrow panel the buttons go one under the other, each as wide as the dialog.
    State &s = *state_;
    const QMargins margins = layout()->contentsMargins();
    // Adds the side margins and, for each button shown, its width and one spacing. With margins of
    // 24 and 24, spacing 6 and buttons of 80 and 120 this is 48 + 86 + 126 = 260, so a host 250
    // wide stacks them.
    int needed = margins.left() + margins.right();
    // Asks isHidden and not isVisible: before the dialog is shown no button is visible, yet those
    // not hidden explicitly will need room.
    for (QWidget *button :
         {static_cast<QWidget *>(s.cancel), static_cast<QWidget *>(s.confirm), static_cast<QWidget *>(s.ok)})
        if (!button->isHidden())
            needed += button->sizeHint().width() + s.actions->spacing();
    // The navigator's width: the barrier it stands on is sized only once shown.
    const QWidget *host = ui::Navigator::maybeOf(this);
    if (!host)
        host = parentWidget();
    const bool narrow = host && host->width() < needed;
    const auto direction = narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    // Leaves the layout alone when nothing changes, since update_ comes through here on each
    // countdown step and keystroke.
    if (s.actions->direction() == direction)
        return;
    s.actions->setDirection(direction);
    // The dialog's own hint, read next by the navigator, follows at once.
    layout()->invalidate();
    updateGeometry();
}

void RevokeDeletionDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintDialogSurface(painter, QRectF(rect()), ui::Theme::read(this));
}

// Also runs from the post-frame callback, so it does its own checks and does not rely on the
// button. The countdown is not among them; it holds through the disabled resend button.
void RevokeDeletionDialog::send()
{
    if (sending_ || submitting_ || blocked_)
        return;
    runDetached(sendTask());
}

Task<> RevokeDeletionDialog::sendTask()
{
    // Set before the wait, so that a second send or a submit turns back while this one runs.
    sending_ = true;
    error_.reset();
    update_();
    ui::ViewGuard guard(this);
    try {
        auto sending = service_.sendCaptcha(email_, viewStrings(this).languageCode());
        co_await std::move(sending);
        if (!guard)
            co_return;
        // Stays true when a later resend fails, so a code that has already arrived can still be
        // typed in.
        codeSent_ = true;
        // While countdown_ is above 0, update_ keeps the resend button disabled.
        startCodeCountdown(state_->timer, this, countdown_, [this] { update_(); });
        code_->setFocus();
    } catch (const std::exception &failure) {
        if (guard)
            error_ = describeError(failure);
    }
    if (!guard)
        co_return;
    // Success and failure meet here: the flag is cleared first, because update_ reads it to enable
    // the controls again.
    sending_ = false;
    update_();
}

// Return in the code field gets here even while the confirm button is disabled, so the conditions
// are repeated.
void RevokeDeletionDialog::submit()
{
    if (code_->text().size() != 6 || submitting_ || sending_ || blocked_)
        return;
    runDetached(submitTask());
}

Task<> RevokeDeletionDialog::submitTask()
{
    submitting_ = true;
    error_.reset();
    update_();
    ui::ViewGuard guard(this);
    try {
        auto signingIn = service_.login(email_, code_->text(), viewStrings(this).languageCode(), true, false);
        co_await std::move(signingIn);
        // The true tells presentAccountDeletionNotice that the deletion was revoked. submitting_
        // stays set, so the closing dialog takes no second submit.
        if (guard)
            ui::popRouteOf(this, true);
        co_return;
    } catch (const AccountDeletionProcessing &processing) {
        if (!guard)
            co_return;
        // Final for this dialog: nothing clears the flag again. The code row, cancel and confirm
        // disappear, and the message stays with OK as the way out.
        blocked_ = true;
        error_ = processing.message();
    } catch (const std::exception &failure) {
        if (!guard)
            co_return;
        // The dialog stays open with the typed code, and the user can change it and try again.
        error_ = describeError(failure);
    }
    submitting_ = false;
    update_();
}

// Sets the whole look from the flags and keeps no state of its own, so it can run after any change
// of them.
void RevokeDeletionDialog::update_()
{
    State &s = *state_;
    const AppStrings strings = viewStrings(this);
    s.title->setText(strings.t(QStringLiteral("account.deletion.revoke.action")));
    s.status->setVisible(!blocked_);
    // The sending text appears for the first code alone. During a resend the message about the
    // code stays, since one has been sent already.
    s.status->setText(sending_ && !codeSent_ ? strings.t(QStringLiteral("settings.data.sync.sending"))
                      : submitting_ ? strings.t(QStringLiteral("account.deletion.revoke.progress"))
                                    : strings.t(QStringLiteral("account.deletion.revoke.code.message"),
                                                {{QStringLiteral("email"), email_}}));
    s.error->setVisible(bool(error_));
    s.error->setText(error_.value_or(QString()));
    ui::setTextColor(s.error, ui::roleColor(ui::Theme::read(this).scheme().error));
    s.codeRow->setVisible(!blocked_);
    code_->setPlaceholderText(strings.t(QStringLiteral("settings.data.sync.code.placeholder")));
    // Locked until a first code has been sent, and again while a sign-in runs with the typed text.
    code_->setEnabled(codeSent_ && !submitting_);
    s.resend->setEnabled(!sending_ && !submitting_ && countdown_ == 0);
    s.resend->setText(resendLabel(strings, countdown_, strings.t(QStringLiteral("settings.data.sync.send.again"))));
    s.progress->setVisible(sending_ || submitting_);
    s.cancel->setVisible(!blocked_);
    s.cancel->setText(strings.t(QStringLiteral("common.cancel")));
    // Cancelling is held back during the sign-in, whose result may still revoke the deletion.
    s.cancel->setEnabled(!submitting_);
    s.confirm->setVisible(!blocked_);
    s.confirm->setText(strings.t(QStringLiteral("settings.data.sync.delete.revoke.confirm")));
    s.confirm->setEnabled(code_->text().size() == 6 && !sending_ && !submitting_);
    s.ok->setVisible(blocked_);
    s.ok->setText(strings.t(QStringLiteral("common.ok")));
    // Comes after the texts and visibilities, because it measures the buttons as they now are.
    fitActions_();
    update();
}

// ---------------------------------------------------------------- the deletion page

struct AccountDeletionScreen::State {
    ClockTimer timer;
    // Reset before the page closes itself, so that no further session change reaches it.
    Subscription listener;
    PageHeader *header = nullptr;
    LinearBusyIndicator *progress = nullptr;
    PlainLabel *heading = nullptr, *email = nullptr, *error = nullptr, *verifyEmail = nullptr;
    // In the order of the text keys listed in update_.
    QList<PlainLabel *> bullets;
    SyncGroup *warning = nullptr, *verify = nullptr, *submitGroup = nullptr;
    GlyphView *warningIcon = nullptr;
    TextButton *sendButton = nullptr;
    QWidget *codeRow = nullptr;
    SyncActionRow *submit = nullptr;
};

// Builds the page once and fills the texts in update_. The session it is given must not be null:
// its address is read here and on each update, and it stays the account this page is about even
// when the service moves to another.
AccountDeletionScreen::AccountDeletionScreen(AccountDataSyncService &service, SessionPtr session, QWidget *parent)
    : QWidget(parent), service_(service), session_(std::move(session)), state_(std::make_unique<State>())
{
    setObjectName(QStringLiteral("account-deletion"));
    setAutoFillBackground(true);
    State &s = *state_;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    s.header = new PageHeader(this);
    column->addWidget(s.header);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *body = new QWidget(scroll);
    auto *list = new QVBoxLayout(body);
    list->setContentsMargins(0, 0, 0, 16);
    list->setSpacing(0);
    s.progress = new LinearBusyIndicator(body);
    list->addWidget(s.progress);
    list->addSpacing(16);

    s.warning = new SyncGroup({}, body);
    auto *warningBox = new QWidget;
    auto *warningColumn = new QVBoxLayout(warningBox);
    warningColumn->setContentsMargins(16, 16, 16, 16);
    warningColumn->setSpacing(6);
    auto *headingLine = new QHBoxLayout;
    s.warningIcon = new GlyphView(Glyph::info, 22, &ColorScheme::error, warningBox);
    s.heading = new PlainLabel(warningBox);
    s.heading->setWordWrap(true);
    headingLine->addWidget(s.warningIcon, 0, Qt::AlignTop);
    headingLine->addWidget(s.heading, 1);
    warningColumn->addLayout(headingLine);
    s.email = new PlainLabel(session_->email(), warningBox);
    s.email->setObjectName(QStringLiteral("account-deletion-email"));
    s.email->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    s.email->setWordWrap(true);
    warningColumn->addWidget(s.email);
    // The count matches the table of five keys in update_, which is indexed by label. A sixth
    // label without a sixth key would read past its end.
    for (int i = 0; i < 5; ++i) {
        auto *bullet = new PlainLabel(warningBox);
        bullet->setWordWrap(true);
        s.bullets << bullet;
        warningColumn->addWidget(bullet);
    }
    s.warning->addRow(warningBox);
    list->addWidget(s.warning);

    s.error = new PlainLabel(body);
    s.error->setObjectName(QStringLiteral("account-deletion-error"));
    s.error->setWordWrap(true);
    s.error->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    s.error->setContentsMargins(32, 0, 32, 12);
    list->addWidget(s.error);

    s.verify = new SyncGroup({}, body);
    auto *sendRow = new QWidget;
    auto *sendLine = new QHBoxLayout(sendRow);
    sendLine->setContentsMargins(16, 4, 8, 4);
    s.verifyEmail = new PlainLabel(session_->email(), sendRow);
    // Ignores the text's own width, so a long address cannot push the send button out of the row;
    // update_ shortens the text to fit.
    s.verifyEmail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    s.sendButton = new TextButton({}, sendRow);
    s.sendButton->setObjectName(QStringLiteral("account-deletion-send-code"));
    sendLine->addWidget(s.verifyEmail, 1);
    sendLine->addWidget(s.sendButton);
    s.verify->addRow(sendRow);
    s.codeRow = new QWidget;
    auto *codeLine = new QHBoxLayout(s.codeRow);
    codeLine->setContentsMargins(16, 4, 16, 4);
    code_ = makeCodeField(s.codeRow, QStringLiteral("account-deletion-code"));
    code_->setBorderless(true);
    codeLine->addWidget(code_);
    s.verify->addRow(s.codeRow);
    list->addWidget(s.verify);

    s.submitGroup = new SyncGroup({}, body);
    s.submit = new SyncActionRow(QStringLiteral("account-deletion-submit"), {});
    s.submit->setEmphasised(true);
    s.submitGroup->addRow(s.submit);
    list->addWidget(s.submitGroup);
    list->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    connect(s.sendButton, &QPushButton::clicked, this, [this] { send(); });
    connect(code_, &QLineEdit::textChanged, this, [this] { update_(); });
    connect(s.submit, &QPushButton::clicked, this, [this] { requestDeletion(); });
    // Subscribed once the widgets exist, since a notification may lead straight into update_.
    s.listener = service_.listen([this] { checkSession(); });
    update_();
}

// Both the listener and the countdown call into this page, so they end before its members go.
AccountDeletionScreen::~AccountDeletionScreen()
{
    state_->listener.reset();
    state_->timer.stop();
}

// The one rule for both the submit button and requestDeletion, so that the two cannot disagree.
bool AccountDeletionScreen::deleteEnabled() const
{
    return codeSent_ && code_->text().size() == 6 && !sending_ && !deleting_;
}

// Closes the page when the service no longer holds the session it was opened for. If the session
// is the same, or a deletion or a close is under way, it just refreshes. During a deletion the
// running task decides how the page ends, and calls this again after a failure.
void AccountDeletionScreen::checkSession()
{
    if (!ui::isMounted(this) || deleting_ || closing_ || service_.session() == session_) {
        if (ui::isMounted(this))
            update_();
        return;
    }
    // Set before leaving, so that a further notification during the pop does not start a second
    // close.
    closing_ = true;
    state_->listener.reset();
    ui::Route *route = ui::Route::of(this);
    if (!route || !route->navigator())
        return;
    // A pop takes the topmost route. With a dialog above this page it would close the dialog, so
    // the page is then taken out from beneath it.
    if (route->isCurrent())
        route->pop();
    else
        route->navigator()->removeRoute(route);
}

// Refused during a deletion too, because a successful send clears the code field and restarts the
// countdown.
void AccountDeletionScreen::send()
{
    if (sending_ || deleting_)
        return;
    runDetached(sendTask());
}

Task<> AccountDeletionScreen::sendTask()
{
    sending_ = true;
    error_.reset();
    update_();
    ui::ViewGuard guard(this);
    try {
        auto sending = service_.sendAccountDeletionCaptcha(viewStrings(this).languageCode());
        const QString text = co_await std::move(sending);
        if (!guard)
            co_return;
        codeSent_ = true;
        // A code typed earlier belongs to the previous message, so the field starts empty again;
        // this also turns the submit button off.
        code_->clear();
        startCodeCountdown(state_->timer, this, countdown_, [this] { update_(); });
        // The code row stays hidden until update_ sees codeSent_, so this has to come before the
        // field gets the focus.
        update_();
        code_->setFocus();
        // The service may answer with a text for the user; an empty one shows no message.
        if (!text.isEmpty())
            showAppMessage(this, text);
    } catch (const std::exception &failure) {
        if (guard)
            error_ = describeError(failure);
    }
    if (!guard)
        co_return;
    sending_ = false;
    update_();
}

void AccountDeletionScreen::requestDeletion()
{
    if (!deleteEnabled())
        return;
    runDetached(deleteTask());
}

// Asks for confirmation, sends the request, presents the notice that may come back and then closes
// the page. A failed request keeps the page open with the error, unless the session has gone
// meanwhile.
Task<> AccountDeletionScreen::deleteTask()
{
    const AppStrings strings = viewStrings(this);
    ui::ViewGuard guard(this);
    auto asking = confirmAction(this, deletionText(strings, "confirm.title"), deletionText(strings, "confirm.message"),
                                deletionText(strings, "button"));
    const bool confirmed = co_await std::move(asking);
    // The session may have changed while the question was open, and the request must not go out
    // for another account than the one shown.
    if (!confirmed || !guard || service_.session() != session_)
        co_return;
    // Set after the confirmation, so a declined question leaves the page as it was. From here the
    // route's pop guard answers false and checkSession does not close the page.
    deleting_ = true;
    error_.reset();
    update_();
    std::optional<AccountDeletionNotice> notice;
    try {
        auto requesting = service_.requestAccountDeletion(code_->text(), strings.languageCode());
        notice = co_await std::move(requesting);
    } catch (const DataSyncException &refused) {
        if (!guard)
            co_return;
        // Cleared before checkSession, which otherwise returns early. That call catches up on a
        // session change that came in during the request.
        deleting_ = false;
        // A refusal by the service is shown in its own words, whereas other failures below get a
        // general line in front.
        error_ = refused.message();
        update_();
        checkSession();
        co_return;
    } catch (const std::exception &failure) {
        if (!guard)
            co_return;
        deleting_ = false;
        error_ = deletionText(strings, "failed") + QLatin1Char('\n') + describeError(failure);
        update_();
        checkSession();
        co_return;
    }
    if (!guard)
        co_return;
    if (notice) {
        // The request has gone through by now, so a notice that cannot be shown must not keep the
        // page from closing.
        try {
            auto presenting = presentAccountDeletionNotice(this, service_, *notice);
            co_await std::move(presenting);
        } catch (const std::exception &) {
        }
    }
    if (!guard)
        co_return;
    // The same order as in checkSession: mark and stop listening first, then leave, so that a
    // session change caused by the deletion cannot close the page a second time.
    closing_ = true;
    state_->listener.reset();
    if (ui::Route *route = ui::Route::of(this); route && route->navigator()) {
        if (route->isCurrent())
            route->pop();
        else
            route->navigator()->removeRoute(route);
    }
}

// Applies the flags, the theme and the language together. The constructor, each edit of the code,
// countdown steps and service notifications lead here, so it must not start any work itself.
void AccountDeletionScreen::update_()
{
    State &s = *state_;
    const AppStrings strings = viewStrings(this);
    const QColor error = ui::roleColor(ui::Theme::read(this).scheme().error);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, SettingsGroupedColors::background(this));
    setPalette(palette);
    s.header->setTitle(deletionText(strings, "account"));
    s.progress->setVisible(deleting_);
    s.heading->setText(deletionText(strings, "header"));
    QFont headingFont = ui::Theme::read(this).font(ui::TextTheme::titleSmall);
    headingFont.setWeight(QFont::DemiBold);
    s.heading->setFont(headingFont);
    ui::setTextColor(s.heading, error);
    const char *items[] = {"item.cooling", "item.data", "item.shared", "item.devices", "item.rejoin"};
    for (int i = 0; i < s.bullets.size(); ++i)
        s.bullets[i]->setText(QStringLiteral("• ") + deletionText(strings, items[i]));
    s.error->setVisible(bool(error_));
    s.error->setText(error_.value_or(QString()));
    ui::setTextColor(s.error, error);
    s.verify->setHeader(deletionText(strings, "verify"));
    s.verify->setFooter(deletionText(strings, "verify.footer"));
    // Shortened to the label's present width, but never to less than 40 pixels: a label still at
    // width 0 gets text for 40, one of 200 gets text for 200.
    s.verifyEmail->setText(QFontMetrics(s.verifyEmail->font())
                               .elidedText(session_->email(), Qt::ElideRight, std::max(40, s.verifyEmail->width())));
    s.sendButton->setEnabled(!sending_ && !deleting_ && countdown_ == 0);
    // While sending it says so, then it counts down. At zero it offers to send again if a code was
    // sent before, else to send the first one.
    s.sendButton->setText(sending_ ? strings.t(QStringLiteral("settings.data.sync.sending"))
                                   : resendLabel(strings, countdown_,
                                                 strings.t(codeSent_ ? QStringLiteral("settings.data.sync.send.again")
                                                                     : QStringLiteral("settings.data.sync.send.code"))));
    s.codeRow->setVisible(codeSent_);
    // The text stays readable but fixed while the request that uses it is running.
    code_->setEnabled(!deleting_);
    code_->setPlaceholderText(strings.t(QStringLiteral("settings.data.sync.code.placeholder")));
    s.submit->setLabel(deletionText(strings, "button"));
    s.submit->setTextColor(error);
    s.submit->setBusy(deleting_);
    s.submit->setEnabled(deleteEnabled());
    s.verify->card()->update();
}

// The route keeps a reference to the service, which therefore has to outlive it, and its own copy
// of the session handle.
ui::Route *accountDeletionRoute(AccountDataSyncService &service, SessionPtr session)
{
    auto *route = ui::pageRoute(kDeletionRoute, [&service, session](QWidget *parent) {
        return new AccountDeletionScreen(service, session, parent);
    });
    // Holds the page open while a deletion request runs. The route is captured as a plain pointer,
    // which fits because the route itself keeps the guard. Without a deletion page as its content,
    // leaving is allowed.
    route->setPopGuard([route] {
        const auto *page = qobject_cast<AccountDeletionScreen *>(route->content());
        return !page || !page->deleting();
    });
    return route;
}

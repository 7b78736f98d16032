/*
 * Shows an available update in a modal dialog, at most one per root navigator, and carries out its
 * two actions. An automatic or requested check ends in showWindowsUpdateDialog, which asks the
 * service about the installation, fills a Config and pushes a route. The route's popover host
 * builds a stage, and the stage holds the dialog either at the popover's body or centred in the
 * window. From then on the dialog follows the service: each change it reports leads to a rebuild
 * that derives texts, progress and buttons from the current phase.
 */
#include "shared/presentation/update/windows_update_dialog.h"

#include "protocol/channel_names.h"
#include "shared/app/message_host.h"
#include "shared/app/navigator.h"
#include "shared/app/theme.h"
#include "shared/services/platform/method_channel_client.h"
#include "shared/services/platform/platform_service.h"
#include "shared/presentation/common/dialogs/app_alert_dialog.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/busy_indicator.h"
#include "shared/presentation/common/dialogs/common_routes.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/common/popover/windows_native_popover_host.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

namespace {

// The navigators that show an update dialog now.
QSet<const ui::Navigator *> &activeUpdateDialogs()
{
    // The pointers serve as keys and are not dereferenced through the set. An entry lasts from
    // just before the route is built until showWindowsUpdateDialog ends.
    static QSet<const ui::Navigator *> set;
    return set;
}

// Resolves the role to a colour at once, so it has to be called again on every rebuild for a
// change of theme to reach the label.
void setForeground(QWidget *widget, quint32 role)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, ui::roleColor(role));
    p.setColor(QPalette::Text, ui::roleColor(role));
    widget->setPalette(p);
}

QWidget *gap(int height, QWidget *parent)
{
    auto *spacer = new QWidget(parent);
    spacer->setFixedHeight(height);
    return spacer;
}

// A scroll box that asks for its content's whole height, up to a limit, and
// scrolls whatever does not fit in what it is given.
class FittingScrollArea : public QScrollArea {
public:
    FittingScrollArea(QWidget *content, int width, int maxHeight, QWidget *parent)
        : QScrollArea(parent), width_(width), maxHeight_(maxHeight)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        viewport()->setAutoFillBackground(false);
        content->setAutoFillBackground(false);
        setWidget(content);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }
    QSize sizeHint() const override
    {
        QWidget *content = widget();
        // Wrapped text has no fixed height, so the content is asked for its height at this box's
        // width. Content without such a rule gives its plain size hint, and no content counts as
        // 0.
        const int natural = !content                       ? 0
                            : content->hasHeightForWidth() ? content->heightForWidth(width_)
                                                           : content->sizeHint().height();
        return QSize(width_, std::min(natural, maxHeight_));
    }
    // Lets a layout squeeze the box and leave the rest to scrolling: content 200 high may shrink
    // to 48, while content 30 high keeps its 30.
    QSize minimumSizeHint() const override { return QSize(width_, std::min(sizeHint().height(), 48)); }

private:
    int width_;
    int maxHeight_;
};

// The content column: its height follows its width.
class UpdateContent : public QWidget {
public:
    using QWidget::QWidget;
    bool hasHeightForWidth() const override { return true; }
    // Relies on a layout being set before the first size question; the dialog installs one right
    // after creating this widget.
    int heightForWidth(int width) const override { return layout()->heightForWidth(width); }
};

// The modal barrier under the dialog: black at 54 %, a tap on it runs the
// dismiss action. Holds the dialog at the popover's body, or centred in the window.
class UpdateDialogStage : public ui::View {
public:
    // forced is read from the config in the initialiser list, before the body moves the config
    // into the dialog.
    UpdateDialogStage(WindowsUpdateDialog::Config config, const ui::ThemeData &theme, bool native, QWidget *parent)
        : View(parent), forced_(config.forced), native_(native)
    {
        setObjectName(QStringLiteral("windows-update-barrier"));
        setAttribute(Qt::WA_NoSystemBackground);
        // The caller's theme, before anything below reads one.
        new ui::Theme(this, theme);
        dialog_ = new WindowsUpdateDialog(std::move(config), this);
        place_();
    }
    WindowsUpdateDialog *dialog() const { return dialog_; }

protected:
    void rebuild() override
    {
        place_();
        update();
    }
    void resizeEvent(QResizeEvent *event) override
    {
        View::resizeEvent(event);
        place_();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // In a popover the body is the dialog's own: its rounded corners show what lies below.
        if (native_)
            painter.setClipRegion(QRegion(rect()).subtracted(QRegion(dialog_->geometry())));
        painter.fillRect(rect(), ui::roleColor(ui::tokens::modalBarrier));
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        windows_update::dismiss(this, forced_);
    }

private:
    void place_()
    {
        // Until the host has placed the popover there is no layout, and the dialog keeps the
        // geometry it has.
        if (native_) {
            // The layout the host placed the popover at (a dependency: placed again, placed anew).
            if (const NativePopoverLayout *layout = NativePopoverHost::layoutOf(this))
                dialog_->setGeometry(layout->body.toAlignedRect());
        } else {
            // The dialog covers the whole stage here and centres its alert by itself, through
            // dialogRect().
            dialog_->setGeometry(rect());
        }
    }

    WindowsUpdateDialog *dialog_ = nullptr;
    bool forced_;
    bool native_;
};

// The route's content: the popover host filling the navigator over a
// transparent barrier whose taps outside run the dismiss action.
class UpdateDialogRouteContent : public QWidget {
public:
    // The layout starts empty. The route's builder adds the popover host to it, so it must exist
    // once the constructor returns.
    UpdateDialogRouteContent(bool forced, QWidget *parent) : QWidget(parent), forced_(forced)
    {
        setObjectName(QStringLiteral("windows-update-route"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        windows_update::dismiss(this, forced_);
    }

private:
    bool forced_;
};

} // namespace

QString versionWithBuild(const QString &version, qint64 build)
{
    return version.section(QLatin1Char('+'), 0, 0) + QLatin1Char('.') + QString::number(build);
}

namespace windows_update {

// Asks the desktop window to close over its channel and leaves the rest to it when that succeeds.
// If the call fails, the Qt event loop is told to quit directly.
Task<> quitApplication()
{
    ChannelReply reply = co_await MethodChannelClient::instance().invokeMethod(
        QString::fromLatin1(channels::desktopWindow::name), QString::fromLatin1(channels::desktopWindow::close),
        QVariant());
    if (!reply.isSuccess())
        QApplication::quit();
}

void dismiss(QWidget *dialogContext, bool forced)
{
    // A forced dialog ignores every attempt to dismiss it. The mounted check covers a press or key
    // arriving while the widget is being taken down.
    if (forced || !ui::isMounted(dialogContext))
        return;
    ui::Route *route = ui::Route::of(dialogContext);
    // Pops only when the dialog's own route is on top; otherwise the navigator would be asked to
    // close whatever lies above it. maybePop leaves the last word to the route's pop guard.
    if (route && route->isCurrent() && route->navigator())
        route->navigator()->maybePop();
}

} // namespace windows_update

// --- the dialog

WindowsUpdateDialog::WindowsUpdateDialog(Config config, QWidget *parent) : View(parent), config_(std::move(config))
{
    setObjectName(QStringLiteral("windows-update-dialog"));
    setFocusPolicy(Qt::StrongFocus);

    // Title, labels and buttons are created with empty texts; rebuild() fills them, so a change of
    // language needs no new widgets.
    alert_ = new AppAlertDialog(QStringLiteral("windows-update-alert"), QString(), QString(), {}, -1, this);
    alert_->setPreferredWidth(contentWidth + 48);

    auto *content = new UpdateContent;
    content->setObjectName(QStringLiteral("windows-update-content"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    current_ = new PlainLabel(content);
    current_->setObjectName(QStringLiteral("windows-update-current"));
    current_->setTextStyle(ui::TextTheme::bodySmall);
    current_->setWordWrap(true);
    column->addWidget(current_);
    current_->setVisible(config_.currentVersion.has_value());

    // forcedMessage_ is created in this case alone, so rebuild() must test it before use.
    if (config_.forced) {
        column->addWidget(gap(8, content));
        forcedMessage_ = new PlainLabel(content);
        forcedMessage_->setObjectName(QStringLiteral("windows-update-forced"));
        forcedMessage_->setTextStyle(ui::TextTheme::bodyMedium);
        forcedMessage_->setWordWrap(true);
        column->addWidget(forcedMessage_);
    }

    const QString notes = config_.release.releaseNotes.trimmed();
    // Notes of nothing but white space count as none: neither heading nor box is made, and
    // rebuild() finds no heading by its name.
    if (!notes.isEmpty()) {
        column->addWidget(gap(16, content));
        auto *heading = new Heading(ui::TextTheme::titleSmall, QString(), content);
        heading->setObjectName(QStringLiteral("windows-update-notes-heading"));
        column->addWidget(heading);
        column->addWidget(gap(6, content));
        // Created without a parent because the scroll area below takes ownership of it in
        // setWidget.
        auto *text = new PlainLabel(notes);
        text->setObjectName(QStringLiteral("windows-update-notes"));
        text->setTextStyle(ui::TextTheme::bodyMedium);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        text->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        auto *notesBox = new FittingScrollArea(text, contentWidth, notesMaxHeight, content);
        notesBox->setObjectName(QStringLiteral("windows-update-notes-box"));
        column->addWidget(notesBox);
    }

    statusGap_ = gap(16, content);
    column->addWidget(statusGap_);
    progress_ = new LinearBusyIndicator(content);
    progress_->setObjectName(QStringLiteral("windows-update-progress"));
    column->addWidget(progress_);
    progressGap_ = gap(8, content);
    column->addWidget(progressGap_);
    status_ = new PlainLabel(content);
    status_->setObjectName(QStringLiteral("windows-update-status"));
    status_->setTextStyle(ui::TextTheme::bodySmall);
    status_->setWordWrap(true);
    column->addWidget(status_);

    // The content scrolls when the dialog is given less room than it asks for,
    // and takes what it is given beyond (a popover's body), the actions staying at the bottom.
    auto *scroll = new FittingScrollArea(content, contentWidth, QWIDGETSIZE_MAX, alert_);
    scroll->setObjectName(QStringLiteral("windows-update-scroll"));
    // Replaces the Preferred height policy set by the box's constructor, so that this one grows
    // into spare room.
    scroll->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    alert_->setContent(scroll);

    // The order of the two addAction calls is fixed: dismissButton() reads button 0 and
    // installButton() reads button 1.
    alert_->addAction({config_.forced ? QStringLiteral("windows-update-quit") : QStringLiteral("windows-update-later"),
                       QString(), [this] {
                           if (config_.forced)
                               runDetached(windows_update::quitApplication());
                           else
                               later_();
                       }});
    alert_->addAction({QStringLiteral("windows-update-install"), QString(), [this] { runDetached(install_()); },
                       AppAlertDialog::Style::filled});

    if (config_.service)
        serviceChanges_ = config_.service->listen([this] { markNeedsRebuild(); });
    // Run before the constructor returns, so that the first size asked of the dialog is measured
    // with its texts in place.
    markNeedsRebuild();
    rebuildIfNeeded();
}

WindowsUpdateDialog::~WindowsUpdateDialog() = default;

QAbstractButton *WindowsUpdateDialog::dismissButton() const { return alert_->button(0); }

QAbstractButton *WindowsUpdateDialog::installButton() const { return alert_->button(1); }

QSize WindowsUpdateDialog::sizeHint() const
{
    const QMargins &inset = config_.insetPadding;
    // The inset belongs to the size asked for: margins of 40 left and 40 right make an alert 400
    // wide ask for 480.
    return alert_->sizeHint() + QSize(inset.left() + inset.right(), inset.top() + inset.bottom());
}

QRect WindowsUpdateDialog::dialogRect() const
{
    // Without an inset (a native popover) the dialog is the popover's body, inside its edge.
    if (config_.insetPadding.isNull())
        return rect().adjusted(1, 1, -1, -1);
    const QRect space = rect().marginsRemoved(config_.insetPadding);
    QSize size = alert_->sizeHint().boundedTo(space.size());
    // In a window smaller than the inset the remaining space turns negative: 60 wide less 40 on
    // both sides is -20. Such a size is raised to 0 before the box is centred.
    size = size.expandedTo(QSize(0, 0));
    QRect box(QPoint(0, 0), size);
    box.moveCenter(space.center());
    return box;
}

void WindowsUpdateDialog::resizeEvent(QResizeEvent *event)
{
    View::resizeEvent(event);
    alert_->setGeometry(dialogRect());
}

void WindowsUpdateDialog::paintEvent(QPaintEvent *)
{
    // A popover has no barrier around it to tell it from the window below: a hairline edge does.
    if (!config_.insetPadding.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ui::roleColor(ui::Theme::read(this).scheme().outlineVariant), 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel shift puts the middle of the 1 px pen on the middle of a pixel; on whole
    // coordinates antialiasing would smear the line over two.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 25, 25);
}

void WindowsUpdateDialog::showEvent(QShowEvent *event)
{
    View::showEvent(event);
    // The keys (Escape, Enter) go to the dialog unless something in it has the focus.
    if (!isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::OtherFocusReason);
}

void WindowsUpdateDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Accepted even when the update is forced, so the key does not travel on to a parent
        // widget; dismiss() then does nothing.
        event->accept();
        windows_update::dismiss(this, config_.forced);
        return;
    }
    View::keyPressEvent(event);
}

void WindowsUpdateDialog::rebuild()
{
    const AppStrings strings = viewStrings(this);
    const ColorScheme &scheme = ui::Theme::of(this).scheme();
    AppUpdateService *service = config_.service;
    // Without a service the dialog reads as idle and not busy, which hides the status block and
    // leaves both buttons enabled.
    const AppUpdatePhase phase = service ? service->phase() : AppUpdatePhase::idle;
    const bool busy = service && service->isBusy();

    std::optional<QString> status;
    switch (phase) {
    case AppUpdatePhase::idle:
        break;
    case AppUpdatePhase::downloading: {
        // Rounded down, so 100 appears only once the download is complete: 0.999 shows as 99.
        // Progress not yet known shows as 0.
        const int percent = int(std::floor(service->progress().value_or(0.0) * 100.0));
        status = strings.t(QStringLiteral("update.downloading"), {{QStringLiteral("percent"), QString::number(percent)}});
        break;
    }
    case AppUpdatePhase::verifying:
        status = strings.t(QStringLiteral("update.verifying"));
        break;
    case AppUpdatePhase::launching:
        status = strings.t(QStringLiteral("update.launching"));
        break;
    case AppUpdatePhase::failed:
        // A failure that left no error of its own is reported as a failed download.
        status = strings.t(service->error().value_or(AppUpdateException::download));
        break;
    }

    alert_->setTitle(strings.t(QStringLiteral("update.available.title"),
                               {{QStringLiteral("version"), versionWithBuild(config_.release.version, config_.release.build)}}));
    if (config_.currentVersion) {
        current_->setText(strings.t(QStringLiteral("update.available.current"),
                                    {{QStringLiteral("version"), *config_.currentVersion}}));
        setForeground(current_, scheme.onSurfaceVariant);
    }
    if (forcedMessage_) {
        forcedMessage_->setText(strings.t(QStringLiteral("update.forced.message")));
        setForeground(forcedMessage_, scheme.error);
    }
    if (auto *heading = findChild<PlainLabel *>(QStringLiteral("windows-update-notes-heading")))
        heading->setText(strings.t(QStringLiteral("update.notes")));

    statusGap_->setVisible(status.has_value());
    progress_->setVisible(status && busy);
    // Only a download has a fraction to show; in the other phases the bar is given no value.
    progress_->setValue(phase == AppUpdatePhase::downloading ? std::optional<double>(service->progress().value_or(0.0))
                                                             : std::nullopt);
    progressGap_->setVisible(status && busy);
    status_->setVisible(status.has_value());
    status_->setText(status.value_or(QString()));
    setForeground(status_, phase == AppUpdatePhase::failed ? scheme.error : scheme.onSurfaceVariant);

    QAbstractButton *dismiss = dismissButton();
    dismiss->setText(strings.t(config_.forced ? QStringLiteral("update.action.quit") : QStringLiteral("update.action.later")));
    // Both buttons are off while the service is busy, in line with the pop guard, which refuses to
    // close the dialog during that time.
    dismiss->setEnabled(!busy);
    QAbstractButton *install = installButton();
    // Being unable to update itself outranks a failure: the button then offers the download even
    // after a failed phase, and retry is for installations that can update themselves.
    const QString installKey = !config_.canSelfUpdate            ? QStringLiteral("update.action.download")
                               : phase == AppUpdatePhase::failed ? QStringLiteral("update.action.retry")
                                                                 : QStringLiteral("update.action.install");
    install->setText(strings.t(installKey));
    install->setEnabled(!busy);

    if (auto *scroll = findChild<QScrollArea *>(QStringLiteral("windows-update-scroll")))
        scroll->updateGeometry();
    // New texts and rows change the height the alert asks for, but the dialog itself is not
    // resized by that, so resizeEvent cannot be relied on to place the alert again.
    alert_->updateGeometry();
    alert_->setGeometry(dialogRect());
}

void WindowsUpdateDialog::later_()
{
    // The service outlives the dialog, so its error is cleared before closing instead of staying
    // behind for the next one.
    if (config_.service)
        config_.service->resetError();
    ui::popRouteOf(this);
}

Task<> WindowsUpdateDialog::install_()
{
    ui::ViewGuard guard(this);
    // Copied into the coroutine, because the dialog and its config_ may be destroyed during the
    // waits below.
    const Config config = config_;
    if (config.canSelfUpdate && config.service) {
        auto installing = config.service->downloadAndInstall(config.release);
        const bool started = co_await std::move(installing);
        // The installer runs: the program closes for it, but only from the
        // dialog that said so; with the dialog gone (an editor may be open
        // with unsaved changes) the program stays and the installer waits.
        if (started && guard)
            co_await windows_update::quitApplication();
        co_return;
    }
    // Without self-update the download address is opened outside the program, and the result is
    // not looked at. A forced dialog stays open afterwards, an optional one closes.
    auto opening = PlatformService::openUrl(config.release.downloadUrl);
    co_await std::move(opening);
    if (guard && !config.forced)
        ui::popRouteOf(this);
}

// --- showing it

Task<> showWindowsUpdateDialog(QWidget *context, AppUpdateCheck check, AppUpdateService *service)
{
    // Nothing is shown for a check without a release. Navigator and theme are read before the
    // first wait, while the context is known to be mounted.
    if (!check.release || !service || !ui::isMounted(context))
        co_return;
    QPointer<ui::Navigator> navigator = ui::Navigator::rootOf(context);
    if (!navigator)
        co_return;
    // What the dialog draws in: the theme at the caller's place, not the root navigator's.
    const ui::ThemeData theme = ui::Theme::read(context);

    ui::ViewGuard guard(context);
    auto reading = service->installInfo();
    const std::optional<WindowsInstallInfo> info = co_await std::move(reading);
    auto asking = service->canSelfUpdate();
    const bool canSelfUpdate = co_await std::move(asking);
    // Checked after the waits, because two calls may both have got this far. No suspension lies
    // between this test and the insert below, so the second call to arrive finds the entry and
    // leaves.
    if (!guard || !navigator || !ui::isMounted(navigator) || activeUpdateDialogs().contains(navigator.data()))
        co_return;
    const ui::Navigator *held = navigator.data();
    activeUpdateDialogs().insert(held);
    // Removes the entry however the coroutine ends, an exception included. It keeps the plain
    // pointer, as the QPointer may have cleared by then and would no longer name the entry.
    struct Release {
        const ui::Navigator *nav;
        ~Release() { activeUpdateDialogs().remove(nav); }
    } release{held};

    WindowsUpdateDialog::Config config;
    config.release = *check.release;
    config.forced = check.forced;
    config.canSelfUpdate = canSelfUpdate;
    // Unknown install details leave currentVersion unset, and the dialog then hides its line about
    // the installed version.
    if (info && !info->version.isEmpty())
        config.currentVersion = versionWithBuild(info->version, info->build);
    config.service = service;
    const bool forced = check.forced;

    auto *route = ui::dialogRoute(
        common_routes::windowsUpdate,
        [config, forced, theme](QWidget *parent) -> QWidget * {
            auto *content = new UpdateDialogRouteContent(forced, parent);
            WindowsNativePopoverHost::Config host;
            host.size = QSizeF(500, 520);
            host.kind = QStringLiteral("update");
            // Does nothing on purpose: stage and route content already turn presses outside the
            // dialog into a dismissal.
            host.onDismiss = []() -> Task<> { co_return; };
            host.preferRightOfAnchor = false;
            host.suspended = false;
            host.ready = true;
            host.builder = [config, theme](QWidget *surface, const NativePopoverLayout &) -> QWidget * {
                WindowsUpdateDialog::Config inPopover = config;
                // An empty inset is the sign by which the dialog knows it sits in a popover: it
                // then fills the body and draws its own edge. The fallback below keeps the inset
                // of the config.
                inPopover.insetPadding = QMargins();
                return new UpdateDialogStage(inPopover, theme, /*native=*/true, surface);
            };
            host.fallbackBuilder = [config, theme](QWidget *place) -> QWidget * {
                return new UpdateDialogStage(config, theme, /*native=*/false, place);
            };
            auto *popover = new WindowsNativePopoverHost(std::move(host), content);
            content->layout()->addWidget(popover);
            return content;
        },
        /*barrierDismissible=*/!forced);
    route->setFillsNavigator(true);
    // The stage paints the barrier itself; a coloured one here would darken the window twice.
    route->setBarrierColor(Qt::transparent);
    route->setBarrierLabel(ui::dismissLabel());
    // Escape, the barrier and back ask it; while the update downloads or
    // starts, only its outcome closes the dialog.
    route->setPopGuard([forced, service] { return !forced && !service->isBusy(); });
    // Waits until the route has closed, which keeps this navigator's entry in the set for as long
    // as the dialog is up.
    co_await navigator->pushAndWait(route);
}

Task<> runAutomaticWindowsUpdateCheck(QWidget *context)
{
    AppUpdateService *service = &AppUpdateService::instance();
    const AppStrings strings = viewStrings(context);
    ui::ViewGuard guard(context);
    auto checking = service->automaticCheck(strings.languageCode());
    const std::optional<AppUpdateCheck> check = co_await std::move(checking);
    // Ends without a word when the check gave nothing or the caller has gone, unlike the requested
    // check below, which reports its outcome.
    if (!check || !guard)
        co_return;
    co_await showWindowsUpdateDialog(context, *check, service);
}

Task<> checkForWindowsUpdate(QWidget *context)
{
    AppUpdateService *service = &AppUpdateService::instance();
    const AppStrings strings = viewStrings(context);
    // Looked up before the wait and held weakly: the outcome can still be reported when the
    // calling page has closed, and the messages stop if the host itself is gone.
    QPointer<ui::MessageHost> messenger = ui::MessageHost::maybeOf(context);
    const auto say = [&messenger](const QString &text) {
        if (!messenger)
            return;
        // Removes the message on show first, so that the outcome takes the place of the checking
        // notice instead of following it.
        messenger->hideCurrent();
        if (QWidget *host = messenger->host())
            showAppMessage(host, text);
    };
    say(strings.t(QStringLiteral("update.checking")));

    ui::ViewGuard guard(context);
    AppUpdateCheck check;
    try {
        auto checking = service->check(strings.languageCode());
        check = co_await std::move(checking);
    } catch (const AppUpdateException &e) {
        say(strings.t(e.key()));
        co_return;
    }
    // Comes before the guard test, so the checking notice disappears even if the caller was closed
    // during the check.
    if (messenger)
        messenger->hideCurrent();
    if (!guard)
        co_return;
    if (check.hasRelease()) {
        co_await showWindowsUpdateDialog(context, check, service);
        co_return;
    }
    // A check that was not carried out has to be told apart from one that found nothing; otherwise
    // a busy or unavailable service would read as being up to date.
    if (check.notChecked == AppUpdateCheck::NotChecked::busy)
        say(strings.t(QStringLiteral("update.check.busy")));
    else if (check.notChecked == AppUpdateCheck::NotChecked::unavailable)
        say(strings.t(QStringLiteral("update.check.unavailable")));
    else
        say(strings.t(QStringLiteral("update.latest")));
}

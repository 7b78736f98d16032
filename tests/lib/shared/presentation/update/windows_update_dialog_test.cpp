/*
 * Tests the Windows update dialog and the manual and automatic checks that lead to it, using a
 * real AppUpdateService against a local HTTPS server and a fake host. A release reaches the dialog
 * from a test or from a check; the dialog appears as a popover or inside the window, and its
 * install button drives the service through download, verification and launch. The harness's clock
 * is fake, but server traffic takes real time and is awaited with waitUntil(). Tests that change
 * the host's install answers make a new service afterwards, so nothing learned from earlier
 * answers carries over.
 */
#include "shared/presentation/update/windows_update_dialog.h"

#include "fakes/fake_https_server.h"
#include "fakes/test_certificates.h"
#include "shared/app/message_host.h"
#include "shared/presentation/common/dialogs/app_alert_dialog.h"
#include "shared/presentation/common/kit/busy_indicator.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "lib/shared/presentation/common/popover/sheets_harness.h"
#include "support/fake_update_host.h"
#include "support/memory_storage.h"
#include "support/qt_print.h"

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QDir>
#include <QKeyEvent>
#include <QRegularExpression>
#include <gtest/gtest.h>

using fakes::FakeAnswer;
using fakes::FakeHttpsServer;
using fakes::waitUntil;
using sheets_testing::SheetsHarness;
using testing_support::await;
using testing_support::drainEvents;
using testing_support::FakeUpdateHost;

namespace {

// A path on the fake server. The default release() points elsewhere, so a test that downloads has
// to set its URL from this.
const QString kUpdateInstallerPath = QStringLiteral("/download/MirvoCalendar-Setup-8.exe");

// Writes a picture already taken to the folder named by MIRVO_RENDER_DIR, and does nothing when
// that is unset or empty. A failed write fails the test.
void saveUpdateRender(const QImage &image, const QString &name)
{
    const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
    if (!dir.isEmpty())
        EXPECT_TRUE(image.save(QDir(dir).filePath(name + QStringLiteral(".png"))));
}

// The popover surface and the application as the root view holds them, with
// the English texts, a message bar, the host's self-update answers (an
// installed build 7) and the release server, all on the harness's fake clock.
class UpdateDialogTest : public ::testing::Test {
protected:
    // Declared first because the server below is constructed with its clock.
    SheetsHarness h;
    FakeUpdateHost updateHost;
    FakeHttpsServer server{h.clock};
    std::shared_ptr<testing_support::MemoryStorage> storage = std::make_shared<testing_support::MemoryStorage>();
    std::unique_ptr<WorkspaceRepository> repository;
    LanguageService language{testing_support::sourcePath(QStringLiteral("resources/assets/i18n"))};
    std::unique_ptr<AppUpdateService> service;
    ui::MessageHost *messages = nullptr;

    void SetUp() override
    {
        // updateHost takes the single channel slot, so the harness's own host is attached behind
        // it first; the popover calls still have to arrive there.
        updateHost.others = &h.host;
        MethodChannelClient::setInstance(&updateHost);
        repository = std::make_unique<WorkspaceRepository>(storage, AppSettings::windowsDefaults());
        await(repository->initialize(QStringLiteral("Asia/Tokyo")));
        await(language.initialize());
        // Made only after the host is in place, since the service depends on the host's install
        // information.
        service = makeService();
        AppUpdateService::setInstance(service.get());
    }
    void TearDown() override
    {
        // The dialog works on the service through a plain pointer, so the widgets go first. The
        // shared instance is cleared before the service is destroyed, so nobody can pick up a dead
        // one.
        h.root.reset();
        h.frame();
        AppUpdateService::setInstance(nullptr);
        service.reset();
        drainEvents();
    }

    std::unique_ptr<AppUpdateService> makeService()
    {
        ServerSettings settings = ServerSettings::builtIn();
        // Only the overseas host is replaced, and the configuration below selects that region, so
        // checks go to the fake server.
        settings.overseasApiHost = server.host();
        AppUpdateService::Options options;
        options.configuration = ApiConfiguration(MirvoRegion::overseas, MirvoBackend::production, settings);
        // Carries the test certificates, without which the connection to the fake server would not
        // be accepted.
        options.tls = fakes::TestCertificates::shared().clientConfiguration();
        options.temporaryFolder = testing_support::tempDir();
        return std::make_unique<AppUpdateService>(options);
    }

    // Shows the app, with the popover surface or without.
    void show(bool popovers, Brightness brightness = Brightness::light)
    {
        // Decides how the dialog will appear: as a host popover, or over a dimmed window.
        h.host.supported = popovers;
        h.show(TargetPlatform::windows, brightness);
        new AppScope(h.nav, AppServices{repository.get(), &language, nullptr, nullptr, nullptr, nullptr, &h.signIn});
        messages = new ui::MessageHost(h.appView);
        h.settle();
    }

    // Build 8 is one above the installed build 7. The digest has the right length but belongs to
    // no file, so a test that downloads replaces URL, size and digest together.
    static AppRelease release(QString notes = QStringLiteral("Faster start-up.\nThe week view scrolls smoothly."))
    {
        AppRelease r;
        r.version = QStringLiteral("1.0.3+8");
        r.build = 8;
        r.downloadUrl = QStringLiteral("https://downloads.example.org/MirvoCalendar-Setup-8.exe");
        r.sha256 = QString(64, QLatin1Char('a'));
        r.size = 1000;
        r.releaseNotes = std::move(notes);
        return r;
    }
    static AppUpdateCheck update(AppRelease r = release(), bool forced = false)
    {
        AppUpdateCheck c;
        c.release = std::move(r);
        c.forced = forced;
        return c;
    }

    // Opens the dialog and lets it settle; the task ends when the dialog closes.
    Task<> open(AppUpdateCheck check)
    {
        // The task is started here but not awaited, since it would not end before the dialog
        // closes. Callers keep it and await it after closing.
        Task<> shown = showWindowsUpdateDialog(h.home, std::move(check), service.get());
        waitFor([this] { return dialog() != nullptr && dialog()->isVisible(); });
        return shown;
    }
    // Tries up to 20 settles first, which is enough for work that needs only events and fake time.
    // After that it waits in real time for network answers, drawing a frame before each look. A
    // timeout is a fatal failure, but it returns only from this function, so the caller carries
    // on.
    void waitFor(const std::function<bool()> &done)
    {
        for (int i = 0; i < 20 && !done(); ++i)
            h.settle(1);
        ASSERT_TRUE(waitUntil([&] {
            h.frame();
            return done();
        }));
        h.settle();
    }

    // Searches the newest first and skips dialogs that are no longer mounted, because a closed one
    // can still be in the widget tree until it is deleted. Null when no dialog is open or the root
    // is gone.
    WindowsUpdateDialog *dialog() const
    {
        if (!h.root)
            return nullptr;
        const QList<WindowsUpdateDialog *> all =
            h.root->findChildren<WindowsUpdateDialog *>(QStringLiteral("windows-update-dialog"));
        for (auto it = all.crbegin(); it != all.crend(); ++it)
            if (ui::isMounted(*it))
                return *it;
        return nullptr;
    }
    // Counts the navigator's routes of this name, so a second dialog hidden behind the first would
    // also be found.
    int updateRoutes() const
    {
        int n = 0;
        for (const ui::Route *r : h.nav->routes())
            n += r->name() == QStringLiteral("windows-update") ? 1 : 0;
        return n;
    }
    // Null both when no dialog is open and when it has no label of that name.
    PlainLabel *label(const char *name) const
    {
        return dialog() ? dialog()->findChild<PlainLabel *>(QString::fromLatin1(name)) : nullptr;
    }
    bool labelShown(const char *name) const
    {
        PlainLabel *l = label(name);
        // Asks whether the label is shown within the dialog, whatever the state of the windows
        // around it.
        return l && l->isVisibleTo(dialog());
    }
    // Empty when the status label is hidden, even if it still holds an old text.
    QString status() const { return labelShown("windows-update-status") ? label("windows-update-status")->text() : QString(); }
    // The label has to exist; check for it first.
    QColor colourOf(const char *name) const { return label(name)->palette().color(QPalette::WindowText); }
    const ColorScheme &scheme() const { return ui::Theme::read(h.appView).scheme(); }

    void pressEscape()
    {
        // The key goes to the focused widget, as a real one would, or to the dialog when nothing
        // has the focus.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : dialog();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        h.settle();
    }
    // A press on the dimmed area beside the dialog.
    void tapOutside()
    {
        // Ten pixels in from the bottom left corner, clear of the centred dialog.
        h.click(QPoint(10, h.root->height() - 10));
        h.settle();
    }
    QImage grab() { return h.root->grab().toImage(); }
};

} // namespace

TEST(WindowsUpdateVersion, VersionWithBuild)
{
    EXPECT_EQ(versionWithBuild(QStringLiteral("1.0.2+7"), 7), QStringLiteral("1.0.2.7"));
    // Without a "+" the build is simply appended.
    EXPECT_EQ(versionWithBuild(QStringLiteral("1.0.3"), 8), QStringLiteral("1.0.3.8"));
    // Cutting at the last "+" would give "2.0+9.9" instead.
    EXPECT_EQ(versionWithBuild(QStringLiteral("2.0+9+x"), 9), QStringLiteral("2.0.9"));
}

// Where the host has popovers: one of kind "update", 500 x 520 and without an
// anchor, the dialog filling its body; only one per navigator.
TEST_F(UpdateDialogTest, ShownAsANativePopoverOfKindUpdate)
{
    show(/*popovers=*/true);
    Task<> shown = open(update());
    const QList<testing_support::FakePopoverHost::Call> creates = h.host.callsTo(QStringLiteral("create"));
    ASSERT_EQ(creates.size(), 1);
    const QVariantMap args = creates.first().arguments.toMap();
    EXPECT_EQ(args.value(QStringLiteral("kind")).toString(), QStringLiteral("update"));
    EXPECT_EQ(args.value(QStringLiteral("width")).toDouble(), 500);
    EXPECT_EQ(args.value(QStringLiteral("height")).toDouble(), 520);
    EXPECT_FALSE(h.host.popovers.begin()->second.anchor.has_value());
    EXPECT_EQ(args.value(QStringLiteral("preferRightOfAnchor")), QVariant(false));
    ASSERT_EQ(h.host.popovers.size(), 1u);
    const testing_support::FakePopoverHost::Popover &popover = h.host.popovers.begin()->second;
    EXPECT_TRUE(popover.visible);
    WindowsUpdateDialog *shownDialog = dialog();
    ASSERT_NE(shownDialog, nullptr);
    // The dialog's rectangle in root coordinates, to be compared with the body the fake host gave
    // the popover.
    const QRect placed(shownDialog->mapTo(h.root.get(), QPoint(0, 0)), shownDialog->size());
    EXPECT_EQ(placed, popover.placed.body.toRect());
    EXPECT_EQ(placed.size(), QSize(500, 520));
    // One pixel is left free on each side, so the alert measures 498 x 518 in the 500 x 520 body.
    EXPECT_EQ(shownDialog->alert()->geometry(), shownDialog->rect().adjusted(1, 1, -1, -1));

    EXPECT_EQ(shownDialog->alert()->findChild<QLabel *>()->text(), QStringLiteral("Mirvo Calendar 1.0.3.8 is available"));
    EXPECT_EQ(label("windows-update-current")->text(), QStringLiteral("Installed version: 1.0.2.7"));
    EXPECT_EQ(colourOf("windows-update-current"), ui::roleColor(scheme().onSurfaceVariant));
    EXPECT_EQ(label("windows-update-notes")->text(),
              QStringLiteral("Faster start-up.\nThe week view scrolls smoothly."));
    // No status line before the first attempt to install.
    EXPECT_FALSE(labelShown("windows-update-status"));
    EXPECT_EQ(shownDialog->dismissButton()->text(), QStringLiteral("Later"));
    EXPECT_EQ(shownDialog->installButton()->text(), QStringLiteral("Install"));
    EXPECT_EQ(shownDialog->installButton()->objectName(), QStringLiteral("windows-update-install"));
    saveUpdateRender(grab(), QStringLiteral("update-dialog-popover"));

    // Another check while it is open, manual or automatic: no second dialog.
    await(showWindowsUpdateDialog(h.home, update(), service.get()));
    // Offers build 9, newer than the one on display, so the automatic check has a real reason to
    // open a dialog and must still hold back.
    server.route(QStringLiteral("/api/v1/client-release/latest"),
                 FakeAnswer::json(R"({"success":true,"data":{"updateAvailable":true,"release":{"version":"1.0.4+9",)"
                                  R"("build":9,"downloadUrl":"https://x.example/a.exe","sha256":")"
                                  + QByteArray(64, 'b') + R"(","size":5}}})"));
    await(runAutomaticWindowsUpdateCheck(h.home));
    h.settle();
    // The one request is the automatic check's. The direct call before it was given its release
    // and asked the server nothing.
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(updateRoutes(), 1);
    EXPECT_EQ(h.host.callsTo(QStringLiteral("create")).size(), 1);

    // Later closes it; then a check may show one again.
    shownDialog->dismissButton()->click();
    h.settle();
    // Returns only if closing the dialog also ended its task.
    await(std::move(shown));
    EXPECT_EQ(updateRoutes(), 0);
    EXPECT_EQ(dialog(), nullptr);
    // Closing has lifted the one-dialog limit, so a new one may open.
    Task<> again = open(update());
    EXPECT_EQ(updateRoutes(), 1);
    tapOutside();
    await(std::move(again));
    EXPECT_EQ(updateRoutes(), 0);
}

// Without popovers: over a dimmed window, closed by Later, Escape or a tap outside, unless forced.
TEST_F(UpdateDialogTest, InTheWindowAndHowItCloses)
{
    show(/*popovers=*/false);
    // The colour before any dialog is open, taken at a point the dialog will not cover, as the
    // base for the dimming check.
    const QColor page = grab().pixelColor(5, 5);
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced" : "optional");
        Task<> shown = open(update(release(), forced));
        WindowsUpdateDialog *d = dialog();
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(h.host.popovers.empty());
        // The barrier fills the window; the dialog sits in its middle at its own size.
        const QRect alert(d->alert()->mapTo(h.root.get(), QPoint(0, 0)), d->alert()->size());
        EXPECT_EQ(alert.width(), WindowsUpdateDialog::contentWidth + 48);
        // One pixel of tolerance, because QRect::center() and the halving round to whole pixels.
        EXPECT_LE(std::abs(alert.center().x() - h.root->width() / 2), 1);
        EXPECT_LE(std::abs(alert.center().y() - h.root->height() / 2), 1);
        // Beside it the window shows through black at 54 %.
        const QImage image = grab();
        const QColor dimmed = image.pixelColor(5, 5);
        // Black at 54 % is an alpha of about 138 of 255, which leaves 117 parts of the page: a
        // channel of 200 becomes 91. The margin of 2 covers rounding.
        EXPECT_LE(std::abs(dimmed.red() - page.red() * 117 / 255), 2);
        EXPECT_LE(std::abs(dimmed.green() - page.green() * 117 / 255), 2);
        EXPECT_LE(std::abs(dimmed.blue() - page.blue() * 117 / 255), 2);
        saveUpdateRender(image, forced ? QStringLiteral("update-dialog-window-forced") : QStringLiteral("update-dialog-window"));

        // There is one way out in each form: Later when the update is optional, Quit when it is
        // forced.
        EXPECT_EQ(d->findChild<QAbstractButton *>(QStringLiteral("windows-update-later")) != nullptr, !forced);
        EXPECT_EQ(d->findChild<QAbstractButton *>(QStringLiteral("windows-update-quit")) != nullptr, forced);
        EXPECT_EQ(d->dismissButton()->text(), forced ? QStringLiteral("Quit") : QStringLiteral("Later"));
        EXPECT_EQ(labelShown("windows-update-forced"), forced);
        if (forced) {
            EXPECT_EQ(label("windows-update-forced")->text(),
                      QStringLiteral("This update is required. Install it to keep using Mirvo Calendar."));
            EXPECT_EQ(colourOf("windows-update-forced"), ui::roleColor(scheme().error));
        }

        // Closes the optional dialog, whose round then only awaits its task. The forced one
        // ignores the key and goes through the further attempts below.
        pressEscape();
        EXPECT_EQ(updateRoutes(), forced ? 1 : 0);
        if (forced) {
            tapOutside();
            EXPECT_EQ(updateRoutes(), 1);
            // A polite pop, which the route may refuse, is turned down as well.
            EXPECT_FALSE(h.nav->maybePop());
            // Quit asks the host to close the main window; the dialog stays until the program ends.
            d->dismissButton()->click();
            h.settle();
            EXPECT_EQ(updateHost.callsTo(QStringLiteral("close")).size(), 1);
            EXPECT_EQ(updateRoutes(), 1);
            // pop() does not ask the route the way maybePop() does. The fake host never really
            // closes the window, so the test has to take the dialog away for its task to end.
            h.nav->pop();
            h.settle();
        }
        await(std::move(shown));
        EXPECT_EQ(updateRoutes(), 0);
    }
}

// What the dialog shows of the release and the installation.
TEST_F(UpdateDialogTest, NotesAndCurrentVersionOnlyWhenThereAreAny)
{
    show(/*popovers=*/false);
    // An empty installInfo keeps the fake host's usual reply of build 7; otherwise the given reply
    // replaces it. An empty version is treated like missing information: no version line, and
    // Download instead of Install.
    const struct {
        const char *name;
        QString notes;
        std::optional<ChannelReply> installInfo;
        bool notesShown;
        bool currentShown;
    } cases[] = {
        {"both", QStringLiteral("  Fixes.  "), std::nullopt, true, true},
        {"blank notes", QStringLiteral(" \n\t "), std::nullopt, false, true},
        {"no install information", QStringLiteral("Fixes."), ChannelReply::missing(), true, false},
        {"empty version", QStringLiteral("Fixes."),
         ChannelReply::success(QVariantMap{{QStringLiteral("version"), QString()}, {QStringLiteral("build"), 7}}), true,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        updateHost.installInfoReply = c.installInfo;
        // Made after the reply is changed, so the service meets only this case's answer.
        service = makeService();
        Task<> shown = open(update(release(c.notes)));
        EXPECT_EQ(labelShown("windows-update-notes"), c.notesShown);
        // The heading goes together with the text, so blank notes leave no lone title.
        EXPECT_EQ(labelShown("windows-update-notes-heading"), c.notesShown);
        EXPECT_EQ(labelShown("windows-update-current"), c.currentShown);
        // Notes are shown trimmed: "  Fixes.  " appears as "Fixes.", and notes of white space
        // alone count as none.
        if (c.notesShown)
            EXPECT_EQ(label("windows-update-notes")->text(), c.notes.trimmed());
        // Without install information the build cannot update itself here.
        EXPECT_EQ(dialog()->installButton()->text(), c.installInfo ? QStringLiteral("Download") : QStringLiteral("Install"));
        pressEscape();
        await(std::move(shown));
    }
}

// A build that cannot update itself sends the user to the download address.
TEST_F(UpdateDialogTest, DownloadOpensTheAddressAndClosesUnlessForced)
{
    // Set before any service of this test is made: the host now reports a copy that was not
    // installed, which cannot replace itself.
    updateHost.installInfo[QStringLiteral("installed")] = false;
    show(/*popovers=*/false);
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced" : "optional");
        service = makeService();
        Task<> shown = open(update(release(), forced));
        ASSERT_EQ(dialog()->installButton()->text(), QStringLiteral("Download"));
        // Calls add up over both rounds, so each compares with its own starting count.
        const qsizetype opened = updateHost.callsTo(QStringLiteral("openUrl")).size();
        dialog()->installButton()->click();
        h.settle();
        const QList<FakeUpdateHost::Call> opens = updateHost.callsTo(QStringLiteral("openUrl"));
        ASSERT_EQ(opens.size(), opened + 1);
        EXPECT_EQ(opens.last().arguments.toMap().value(QStringLiteral("url")).toString(), release().downloadUrl);
        // A forced dialog stays after the address is opened, because the running build is still
        // the old one.
        EXPECT_EQ(updateRoutes(), forced ? 1 : 0);
        if (forced) {
            h.nav->pop();
            h.settle();
        }
        await(std::move(shown));
    }
    // On this path the program neither fetches nor starts anything itself.
    EXPECT_TRUE(updateHost.callsTo(QStringLiteral("launchUpdateInstaller")).isEmpty());
    EXPECT_EQ(server.requestCount(), 0);
}

// Installing: the buttons rest while the service works, the status follows it
// in whole percent, a failure stays in the dialog with Retry, a started
// installer closes the program.
TEST_F(UpdateDialogTest, InstallShowsTheDownloadAndItsOutcome)
{
    show(/*popovers=*/true);
    // The bytes follow a pattern that repeats only every 251 bytes, so a lost or misplaced piece
    // of the download would change the digest.
    QByteArray installer(300000, '\0');
    for (int i = 0; i < installer.size(); ++i)
        installer[i] = char(i * 7 % 251);
    fakes::FakeResponsePtr held;
    // The handler keeps the response without answering, which lets the test decide when and how
    // much of the file arrives.
    server.route(kUpdateInstallerPath, [&held](const fakes::FakeRequest &, fakes::FakeResponsePtr r) { held = r; });
    AppRelease served = release();
    served.downloadUrl = server.url(kUpdateInstallerPath).toString();
    // The size is correct, so the digest set below is the only thing wrong with this download.
    served.size = installer.size();
    served.sha256 = QString(64, QLatin1Char('0')); // wrong: the first attempt fails verification

    Task<> shown = open(update(served));
    WindowsUpdateDialog *d = dialog();
    d->installButton()->click();
    ASSERT_TRUE(waitUntil([&] { return held != nullptr; }));
    held->writeHead(200, {}, installer.size());
    // 100000 of 300000 bytes make a progress of about 0.333, past the 0.3 waited for below and
    // shown as 33 %.
    held->write(installer.left(100000));
    ASSERT_TRUE(waitUntil([&] { return service->progress().value_or(0) > 0.3; }));
    h.settle();
    const QRegularExpressionMatch percent =
        QRegularExpression(QStringLiteral("^Downloading… (\\d+)%$")).match(status());
    ASSERT_TRUE(percent.hasMatch()) << status().toStdString();
    // Rounded down and worked out from the service's own progress, so the text never runs ahead of
    // the download.
    EXPECT_EQ(percent.captured(1).toInt(), int(std::floor(*service->progress() * 100)));
    EXPECT_FALSE(d->dismissButton()->isEnabled());
    EXPECT_FALSE(d->installButton()->isEnabled());
    auto *bar = d->findChild<LinearBusyIndicator *>(QStringLiteral("windows-update-progress"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisibleTo(d));
    // Text and bar show the same progress value.
    EXPECT_EQ(bar->value(), service->progress());
    saveUpdateRender(grab(), QStringLiteral("update-dialog-downloading"));
    held->write(installer.mid(100000));
    held->finish();
    // With the last bytes in, the digest is compared and does not match.
    ASSERT_TRUE(waitUntil([&] { return service->phase() == AppUpdatePhase::failed; }));
    h.settle();
    EXPECT_EQ(status(), QStringLiteral("The downloaded update failed verification and was deleted."));
    EXPECT_EQ(colourOf("windows-update-status"), ui::roleColor(scheme().error));
    EXPECT_FALSE(bar->isVisibleTo(d));
    EXPECT_EQ(d->installButton()->text(), QStringLiteral("Retry"));
    EXPECT_TRUE(d->installButton()->isEnabled());
    EXPECT_TRUE(d->dismissButton()->isEnabled());
    // The failure does not close the dialog, so the user can read it and retry.
    EXPECT_EQ(updateRoutes(), 1);
    saveUpdateRender(grab(), QStringLiteral("update-dialog-failed"));

    // Later clears the failure.
    d->dismissButton()->click();
    h.settle();
    await(std::move(shown));
    // Back to idle, so the next dialog does not open with the old error.
    EXPECT_EQ(service->phase(), AppUpdatePhase::idle);

    // The right digest: the installer starts and the program is closed for it.
    served.sha256 = QString::fromLatin1(QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex());
    // Replaces the held route: this time the whole file is sent at once.
    server.route(kUpdateInstallerPath, FakeAnswer::bytes(installer));
    // Has to be in place before Install is clicked; otherwise the launching phase could be over
    // before the test looks.
    Completion<> launch = updateHost.holdNext(QStringLiteral("launchUpdateInstaller"));
    Task<> second = open(update(served));
    d = dialog();
    d->installButton()->click();
    ASSERT_TRUE(waitUntil([&] { return service->phase() == AppUpdatePhase::launching; }));
    h.settle();
    EXPECT_EQ(status(), QStringLiteral("Starting the installer…"));
    bar = d->findChild<LinearBusyIndicator *>(QStringLiteral("windows-update-progress"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisibleTo(d));
    // Starting the installer has no measurable progress, so the bar has no value.
    EXPECT_EQ(bar->value(), std::nullopt);
    EXPECT_FALSE(d->installButton()->isEnabled());
    // The program must not close before the installer is known to have started; the launch call is
    // still unanswered here.
    EXPECT_TRUE(updateHost.callsTo(QStringLiteral("close")).isEmpty());
    launch.complete();
    ASSERT_TRUE(waitUntil([&] { return !updateHost.callsTo(QStringLiteral("close")).isEmpty(); }));
    // The request to close goes over the window's channel, not the one for updates.
    EXPECT_EQ(updateHost.callsTo(QStringLiteral("close")).first().channel, FakeUpdateHost::windowChannel);
    // The fake host leaves the window open, so the dialog is taken away by hand for its task to
    // end.
    h.nav->pop();
    h.settle();
    await(std::move(second));
}

// While it downloads the dialog cannot be dismissed; taken away anyway, its
// finished download does not close the program under the user.
TEST_F(UpdateDialogTest, WhileBusyItStaysAndOnceGoneTheDownloadNeverQuits)
{
    show(/*popovers=*/false);
    // One repeated byte will do here, as the digest is computed from the same data and the
    // download is meant to succeed.
    const QByteArray installer(200000, 'x');
    fakes::FakeResponsePtr held;
    server.route(kUpdateInstallerPath, [&held](const fakes::FakeRequest &, fakes::FakeResponsePtr r) { held = r; });
    AppRelease served = release();
    served.downloadUrl = server.url(kUpdateInstallerPath).toString();
    served.size = installer.size();
    served.sha256 = QString::fromLatin1(QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex());

    Task<> shown = open(update(served));
    dialog()->installButton()->click();
    ASSERT_TRUE(waitUntil([&] { return held != nullptr; }));
    held->writeHead(200, {}, installer.size());
    // A quarter of the file, 0.25, which passes the 0.2 waited for below.
    held->write(installer.left(50000));
    ASSERT_TRUE(waitUntil([&] { return service->progress().value_or(0) > 0.2; }));
    h.settle();
    // The three attempts to dismiss mean something only while the service is still working.
    ASSERT_TRUE(service->isBusy());
    pressEscape();
    EXPECT_EQ(updateRoutes(), 1) << "Escape";
    tapOutside();
    EXPECT_EQ(updateRoutes(), 1) << "the barrier";
    EXPECT_FALSE(h.nav->maybePop());
    EXPECT_EQ(updateRoutes(), 1) << "a pop";

    // Gone for another reason (the window's navigator took it away).
    for (ui::Route *route : h.nav->routes())
        if (route->name() == QStringLiteral("windows-update"))
            h.nav->removeRoute(route);
    h.settle();
    // The dialog is gone before the download finishes; the rest of the test depends on that order.
    ASSERT_EQ(updateRoutes(), 0);
    Completion<> launch = updateHost.holdNext(QStringLiteral("launchUpdateInstaller"));
    // The service carries on without a dialog: the remaining 150000 bytes complete the file, and
    // the installer is started.
    held->write(installer.mid(50000));
    held->finish();
    ASSERT_TRUE(waitUntil([&] { return service->phase() == AppUpdatePhase::launching; }));
    launch.complete();
    // The installer started: the service's answer has come back once its turns have run.
    for (int i = 0; i < 5; ++i)
        h.settle();
    EXPECT_TRUE(updateHost.callsTo(QStringLiteral("close")).isEmpty()) << "nothing on screen said it would quit";
    await(std::move(shown));
}

// The manual check tells the user what happened; the automatic one only ever shows the dialog.
TEST_F(UpdateDialogTest, WhatTheChecksSay)
{
    show(/*popovers=*/false);
    const QString path = QStringLiteral("/api/v1/client-release/latest");
    // Reads the message on screen without taking it down; empty when none is shown.
    const auto latestMessage = [this]() -> QString {
        ui::MessageHandle current = messages->current();
        if (!current.isShown())
            return QString();
        auto *text = current.bar()->findChild<QLabel *>(QStringLiteral("app-message-text"));
        return text ? text->text() : QString();
    };
    // `arrange` sets up the server or host for one case; `message` is what the manual check should
    // then say.
    const struct {
        const char *name;
        std::function<void()> arrange;
        QString message;
    } cases[] = {
        {"up to date", [&] { server.route(path, FakeAnswer::json(R"({"success":true,"data":{"updateAvailable":false}})")); },
         QStringLiteral("You're using the latest version.")},
        {"server failure", [&] { server.route(path, FakeAnswer::json("{}", 500)); },
         QStringLiteral("The update service gave an answer that couldn't be used. Please try again later.")},
        {"unreachable", [&] { server.route(path, FakeAnswer::hungUp()); },
         QStringLiteral("Couldn't reach the update service. Check your connection and try again.")},
        {"packaged", [&] { updateHost.installInfo[QStringLiteral("packaged")] = true; },
         QStringLiteral("This installation can't check for updates.")},
        {"no install information", [&] { updateHost.installInfoReply = ChannelReply::missing(); },
         QStringLiteral("This installation can't check for updates.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the case before did to the host. This has to come before arrange(), which
        // would otherwise be overwritten.
        updateHost.installInfo[QStringLiteral("packaged")] = false;
        updateHost.installInfoReply.reset();
        c.arrange();
        service = makeService();
        // The checks are not handed a service, so the new one has to be made the shared instance.
        AppUpdateService::setInstance(service.get());
        // Not awaited yet, so the message shown during the check can be seen.
        Task<> checking = checkForWindowsUpdate(h.home);
        // What the host alone can answer comes at once; the server takes a while.
        if (!checking.isReady())
            EXPECT_EQ(latestMessage(), QStringLiteral("Checking for updates…"));
        await(std::move(checking));
        EXPECT_EQ(latestMessage(), c.message);
        // Cleared so that a message found after the automatic check could only be its own.
        messages->clear();
        // The same situation through the automatic check has to stay silent.
        await(runAutomaticWindowsUpdateCheck(h.home));
        h.settle();
        EXPECT_EQ(latestMessage(), QString());
        EXPECT_EQ(updateRoutes(), 0);
    }

    // A check already running: the second one says so and asks nothing.
    updateHost.installInfo[QStringLiteral("packaged")] = false;
    updateHost.installInfoReply.reset();
    // The server never answers, which keeps the first check open while the second is tried.
    server.route(path, FakeAnswer::noAnswer());
    service = makeService();
    AppUpdateService::setInstance(service.get());
    // The cases above have already used this path, so only the difference counts.
    const int before = server.requestCount(path);
    Task<> first = checkForWindowsUpdate(h.home);
    // Makes sure the first check has really reached the server before the second begins.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(path) == before + 1; }));
    await(checkForWindowsUpdate(h.home));
    EXPECT_EQ(latestMessage(), QStringLiteral("An update check is already running."));
    EXPECT_EQ(server.requestCount(path), before + 1);
    // The check's time limit runs on the fake clock, so this ends the hanging check at once, with
    // the same message as an unreachable server.
    h.clock.advance(AppUpdateService::checkLimitMs);
    await(std::move(first));
    EXPECT_EQ(latestMessage(), QStringLiteral("Couldn't reach the update service. Check your connection and try again."));

    // An update: the message goes and the dialog comes.
    server.route(path, FakeAnswer::json(R"({"success":true,"data":{"updateAvailable":true,"release":{"version":"1.0.3+8",)"
                                        R"("build":8,"downloadUrl":"https://x.example/a.exe","sha256":")"
                                        + QByteArray(64, 'c') + R"(","size":5}}})"));
    Task<> found = checkForWindowsUpdate(h.home);
    // The release has to come from the server first, so the dialog does not appear at once.
    waitFor([this] { return dialog() != nullptr; });
    // The note that a check is running must not stay behind the dialog.
    EXPECT_EQ(latestMessage(), QString());
    EXPECT_EQ(updateRoutes(), 1);
    pressEscape();
    await(std::move(found));
}

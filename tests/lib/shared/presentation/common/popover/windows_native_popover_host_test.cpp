/*
 * Takes a WindowsNativePopoverHost from the channel call that creates its popover to the one that
 * closes it, with a fake in place of the host program. The fixture installs channel, service and
 * frame scheduler by hand, builds a PopoverRoot around a small application and opens hosts inside
 * that application. Time stands still between steps: a test changes a configuration, a widget or a
 * canned reply, runs frames one by one, then compares the recorded calls with the state of the
 * widgets. The root has to be shown before a host is opened, and a deleted host needs one more
 * frame to finish closing.
 */
#include "shared/presentation/common/popover/windows_native_popover_host.h"

#include "shared/app/focus_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/host_calls.h"
#include "shared/app/overlay.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/popover/desktop_panel_scope.h"
#include "shared/presentation/common/popover/desktop_popover_geometry.h"
#include "shared/presentation/common/popover/popover_root.h"
#include "shared/presentation/common/popover/windows_popover_service.h"
#include "support/fake_popover_host.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

using testing_support::await;
using testing_support::drainEvents;
using testing_support::FakePopoverHost;
using Config = WindowsNativePopoverHost::Config;

namespace {

// Global because a Qt message handler is a plain function and cannot carry a pointer to the
// fixture. SetUp() empties it, and the tests that compare it row by row empty it again, so that
// one row's lines do not count for the next.
QStringList g_nativeHostLog;

void collectNativeHostLog(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Warnings and other levels are dropped while this handler is installed, so the expected lists
    // below hold debug lines alone.
    if (type == QtDebugMsg)
        g_nativeHostLog << message;
}

// A popover's content as an owner draws it: over the whole surface, the body
// (two fields) at the layout's body, the outline with its arrow around it.
class NativeHostContent : public ui::View {
public:
    explicit NativeHostContent(QWidget *parent) : View(parent)
    {
        body = new QWidget(this);
        title = new QLineEdit(body);
        title->setObjectName(QStringLiteral("popover-title"));
        title->setPlaceholderText(QStringLiteral("Title"));
        notes = new QLineEdit(body);
        notes->setObjectName(QStringLiteral("popover-notes"));
        notes->setPlaceholderText(QStringLiteral("Notes"));
        auto *layout = new QVBoxLayout(body);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->addWidget(title);
        layout->addWidget(notes);
        layout->addStretch();
        // Has to come last: rebuild() sets the geometry of body, which must exist by then. Called
        // from a constructor, it reaches this class's version and not that of a class derived from
        // it.
        rebuild();
    }
    QWidget *body;
    QLineEdit *title;
    QLineEdit *notes;
    // Copy of the layout last found by rebuild(), kept for paintEvent(). The name hides the
    // layout() function inherited from QWidget, and the constructor's local variable of the same
    // name hides this member in turn.
    NativePopoverLayout layout;
    int builds = 0;

protected:
    // Asks the host this content lies in for the current layout and moves the body there. If there
    // is none, the previous copy and the body's geometry stay as they are, and the repaint uses
    // the old values.
    void rebuild() override
    {
        ++builds;
        if (const NativePopoverLayout *placed = WindowsNativePopoverHost::layoutOf(this)) {
            layout = *placed;
            // toRect() rounds to whole pixels, which is why the tests compare the body's geometry
            // with the rounded rectangle of the placement.
            body->setGeometry(placed->body.toRect());
        }
        update();
    }
    // Fills first and paints the shape above it, so that the fill does not cover the outline. If
    // the layout yields no geometry, the plain body rectangle serves as the frame. The rendering
    // test looks for this fill colour at its sample points, so the two must change together.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const std::optional<DesktopPopoverGeometry> geometry = nativeGeometry_(layout);
        const PopoverShape shape = popoverShape_(geometry, QColor(0, 0, 0, 40));
        const QRectF frame = geometry ? geometry->frame() : layout.body;
        painter.fillPath(shapeOuterPath(shape, frame), QColor(250, 250, 252));
        paintShape(painter, shape, frame);
    }
};

// The surface of the host with the application at its main rectangle: a field
// and the date the popover points at.
class NativePopoverHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The instances are installed before a test calls showRoot(), because building the root
        // already starts the questions to the service and, through it, to the fake host.
        app::HostCalls::setInstance(&hostCalls);
        MethodChannelClient::setInstance(&host);
        WindowsPopoverService::setInstance(service.get());
        // While the scheduler is held, frames come from frame() below, which lets a test state
        // after which frame a call goes out.
        ui::FrameScheduler::instance().setHeld(true);
        // The last pointer position is shared by the whole process, so one left by an earlier test
        // would otherwise still be there.
        CalendarInteraction::forgetPointer_();
        g_nativeHostLog.clear();
        previousHandler = qInstallMessageHandler(collectNativeHostLog);
        host.main = QRectF(100, 80, 800, 500);
        host.surface = QSizeF(1200, 800);
        host.workAreas = {QRectF(0, 0, 1200, 800)};
    }
    void TearDown() override
    {
        qInstallMessageHandler(previousHandler);
        // Deleting the root deletes the application and the popover hosts in it. A shown host
        // sends its close after the next frame, so frame() has to follow while the service and the
        // channel are still installed.
        root.reset();
        frame();
        ui::FrameScheduler::instance().setHeld(false);
        CalendarInteraction::forgetPointer_();
        WindowsPopoverService::setInstance(nullptr);
        MethodChannelClient::setInstance(nullptr);
        app::HostCalls::setInstance(nullptr);
    }

    // The root over the surface, the application inside at the main rectangle.
    void showRoot()
    {
        // Made without a parent and then taken in by the root, so root.reset() ends its life too.
        // The QPointers to it and its children turn null at that moment, and showRoot() can be
        // called again in the same test.
        appView = new QWidget;
        appView->setObjectName(QStringLiteral("app"));
        appField = new QLineEdit(appView);
        appField->setGeometry(20, 20, 200, 28);
        date = new QLabel(QStringLiteral("14"), appView);
        date->setAlignment(Qt::AlignCenter);
        date->setGeometry(300, 200, 80, 40);
        new CalendarInteraction(appView, CalendarInputMode::pointer);
        root = std::make_unique<PopoverRoot>(appView);
        root->resize(host.surface.toSize());
        root->show();
        QApplication::setActiveWindow(root.get());
        // Lets the service's questions be answered, so that the root knows where the application
        // goes when this returns, unless the test holds a reply.
        drainEvents();
    }
    // The date's rectangle in root (surface) coordinates.
    std::optional<QRectF> dateAnchor() const
    {
        // date is null once the application has been deleted; the caller then gets no anchor
        // instead of a rectangle read from a dead widget.
        if (!date)
            return std::nullopt;
        // With the application at (100, 80) and the date at (300, 200) inside it, this gives (400,
        // 280, 80, 40).
        return QRectF(date->mapTo(root.get(), QPoint(0, 0)), QSizeF(date->size()));
    }
    // The functions capture the fixture, so hosts made from this must be gone before the fixture
    // is; TearDown() sees to that by deleting the root. Tests keep the returned value, change it
    // and pass it again to setConfig().
    Config config(QString kind = QStringLiteral("panel"))
    {
        Config c;
        c.size = QSizeF(320, 220);
        c.kind = std::move(kind);
        // Points content at the widget built last, so with two popovers open it refers to the
        // second.
        c.builder = [this](QWidget *parent, const NativePopoverLayout &) {
            auto *made = new NativeHostContent(parent);
            content = made;
            return made;
        };
        c.fallbackBuilder = [this](QWidget *parent) {
            auto *made = new QLabel(QStringLiteral("in the window"), parent);
            fallback = made;
            return made;
        };
        // Evaluated anew when the host asks, so moving date is enough to move the anchor without a
        // new configuration.
        c.anchor = [this] { return dateAnchor(); };
        // The co_return makes this lambda a coroutine although it waits for nothing; the count has
        // gone up by the time its task is finished.
        c.onDismiss = [this]() -> Task<> {
            ++dismissals;
            co_return;
        };
        return c;
    }
    // Creates a host with the application as its Qt parent and therefore its owner. Draining the
    // events lets the create call be sent and answered, so with a working host popoverId() is set
    // on return, but no frame has run and nothing is shown yet.
    WindowsNativePopoverHost *open(Config c)
    {
        auto *made = new WindowsNativePopoverHost(std::move(c), appView);
        drainEvents();
        return made;
    }
    void frame()
    {
        ui::FrameScheduler::instance().runFrame();
        drainEvents();
    }
    // Frames until "show" went out; the count, or -1 after ten.
    int framesUntilShown()
    {
        // Looks at the whole call log, so an earlier show makes it return 1 after a single frame;
        // tests that wait for a second show clear host.calls first. A fresh, ready popover gives
        // 3: the first frame starts the sync, the second has the content on stage and the third
        // sends the show.
        for (int i = 1; i <= 10; ++i) {
            frame();
            if (!host.callsTo("show").isEmpty())
                return i;
        }
        return -1;
    }
    QStringList methods() const
    {
        QStringList out;
        for (const FakePopoverHost::Call &c : host.calls)
            out << c.method;
        return out;
    }

    // Members are destroyed from the last to the first, so a remaining root goes before the
    // service, and the service before the fake host, which was itself built from hostCalls. Keep
    // this order when adding members.
    app::HostCalls hostCalls;
    FakePopoverHost host{hostCalls};
    std::unique_ptr<WindowsPopoverService> service = std::make_unique<WindowsPopoverService>();
    QtMessageHandler previousHandler = nullptr;
    std::unique_ptr<PopoverRoot> root;
    QPointer<QWidget> appView;
    QPointer<QLineEdit> appField;
    QPointer<QLabel> date;
    QPointer<NativeHostContent> content;
    QPointer<QLabel> fallback;
    int dismissals = 0;
};

} // namespace

TEST_F(NativePopoverHostTest, TheRootDrawsNothingUntilTheServiceAnswersThenTheAppAtTheMainRectangle)
{
    // Holding this reply keeps the root undecided, a state in which even the application stays
    // hidden. Otherwise showRoot() would already drain past it.
    Completion<> answer = host.holdNext(QStringLiteral("isSupported"));
    showRoot();
    EXPECT_FALSE(root->isInitialized());
    EXPECT_FALSE(root->mainEntry()->isVisible());
    EXPECT_FALSE(appField->isVisible());
    answer.complete();
    drainEvents();
    EXPECT_TRUE(root->isInitialized());
    EXPECT_TRUE(appView->isVisible());
    EXPECT_EQ(root->mainEntry()->geometry(), QRect(100, 80, 800, 500));
    // The application lays itself out for the main rectangle.
    EXPECT_EQ(appView->size(), QSize(800, 500));
    // Every surface change places it again.
    host.moveMainWindow(QPointF(40, 30));
    drainEvents();
    // The offset is added to the position alone: 100 + 40 and 80 + 30, with the size unchanged.
    EXPECT_EQ(root->mainEntry()->geometry(), QRect(140, 110, 800, 500));
    EXPECT_EQ(PopoverRoot::rootOverlayOf(appField), root->overlay());
}

TEST_F(NativePopoverHostTest, TheRootFillsTheViewWithoutPopoversOrAMainRectangle)
{
    // Three different answers with one result: the application gets the root's full rectangle and
    // follows the root's size from then on.
    const struct {
        const char *name;
        std::function<void(FakePopoverHost &)> setUp;
    } hosts[] = {
        {"not supported", [](FakePopoverHost &h) { h.supported = false; }},
        {"no handler", [](FakePopoverHost &h) { h.hasHandler = false; }},
        {"no main rectangle", [](FakePopoverHost &h) {
             h.replaceReply["getState"] = [](const QVariant &) { return ChannelReply::success(QVariantMap{{"layouts", QVariantList()}}); };
         }},
    };
    for (const auto &row : hosts) {
        SCOPED_TRACE(row.name);
        // Assigning over host replaces its replies, flags and call log but keeps its address, so
        // the pointer given to MethodChannelClient in SetUp() stays valid.
        host = FakePopoverHost(hostCalls);
        host.surface = QSizeF(1200, 800);
        row.setUp(host);
        // A service remembers whether popovers are supported and does not ask again, so a changed
        // host needs a new service.
        service = std::make_unique<WindowsPopoverService>();
        WindowsPopoverService::setInstance(service.get());
        showRoot();
        EXPECT_TRUE(root->isInitialized());
        EXPECT_TRUE(appView->isVisible());
        EXPECT_EQ(root->mainEntry()->geometry(), QRect(0, 0, 1200, 800));
        root->resize(1000, 700);
        drainEvents();
        EXPECT_EQ(root->mainEntry()->geometry(), QRect(0, 0, 1000, 700));
        root.reset();
    }
}

TEST_F(NativePopoverHostTest, ANotReadyHostCreatesItsPopoverButNeverShowsIt)
{
    showRoot();
    Config c = config();
    // Not being ready holds back the show but not the create: the popover gets its id and its
    // content, which stays off stage.
    c.ready = false;
    WindowsNativePopoverHost *popover = open(c);
    for (int i = 0; i < 6; ++i)
        frame();
    EXPECT_EQ(methods(), (QStringList{"isSupported", "getState", "create"}));
    EXPECT_EQ(popover->popoverId(), 1);
    EXPECT_FALSE(popover->isShown());
    ASSERT_NE(popover->contentEntry(), nullptr);
    EXPECT_FALSE(popover->contentEntry()->isVisible());
    // The host widget takes no room in the application, because its content lies in the root
    // overlay.
    EXPECT_EQ(popover->size(), QSize(0, 0));

    // Measured at last: shown, with nothing sent again that "create" carried.
    c.ready = true;
    // The changed flag is no reason for an update call, so the show is the one call added to the
    // log.
    popover->setConfig(c);
    EXPECT_GT(framesUntilShown(), 0);
    EXPECT_EQ(methods(), (QStringList{"isSupported", "getState", "create", "show"}));
    EXPECT_TRUE(host.popovers.at(1).visible);
}

TEST_F(NativePopoverHostTest, AReadyPopoverIsShownAfterTwoDrawnFramesAtItsLayout)
{
    showRoot();
    WindowsNativePopoverHost *popover = open(config());
    ASSERT_EQ(popover->popoverId(), 1);
    ASSERT_NE(popover->contentEntry(), nullptr);
    // The content is built at once, off stage, in the root overlay.
    EXPECT_EQ(popover->contentEntry()->parentWidget(), root->overlay());
    ASSERT_NE(content, nullptr);
    EXPECT_FALSE(popover->contentEntry()->isVisible());

    // The first frame starts the sync; two drawn frames later the host is told to show.
    frame();
    EXPECT_TRUE(host.callsTo("show").isEmpty());
    EXPECT_FALSE(popover->isShown());
    frame();
    EXPECT_TRUE(host.callsTo("show").isEmpty());
    // The content comes on stage one frame before the show is sent, so isShown() speaks of the
    // content and not of the host program's window.
    EXPECT_TRUE(popover->isShown()); // on stage for this frame
    EXPECT_TRUE(popover->contentEntry()->isVisible());
    frame();
    EXPECT_EQ(methods(), (QStringList{"isSupported", "getState", "create", "show"}));
    EXPECT_EQ(host.callsTo("show").value(0).arguments, QVariant(QVariantMap{{"id", 1}}));

    // The body lies where the host placed it; only it and its arrow take the pointer.
    const QRectF placedBody = host.popovers.at(1).placed.body;
    EXPECT_EQ(content->body->geometry(), placedBody.toRect());
    EXPECT_EQ(popover->contentEntry()->geometry(), root->overlay()->rect());
    // The body is 220 high, so 60 below its centre is 170 from its top, under the two fields and
    // over bare body. The second probe lies outside the popover, and there the content must let
    // the pointer through to the application although it covers the whole overlay.
    EXPECT_EQ(root->overlay()->childAt(placedBody.center().toPoint() + QPoint(0, 60)), content->body);
    EXPECT_TRUE(appView->isAncestorOf(root->overlay()->childAt(appField->mapTo(root->overlay(), QPoint(5, 5)))));

    // Nothing new: frames send nothing more.
    const qsizetype sent = host.calls.size();
    for (int i = 0; i < 5; ++i)
        frame();
    EXPECT_EQ(host.calls.size(), sent);
}

TEST_F(NativePopoverHostTest, MovingTheAnchorWhileShownSendsOneUpdateAndStaysShown)
{
    showRoot();
    WindowsNativePopoverHost *popover = open(config());
    ASSERT_GT(framesUntilShown(), 0);
    // No configuration is passed again: the host finds the move by reading the anchor itself. On
    // the surface the date goes from (400, 280) to (520, 340).
    date->move(420, 260);
    frame(); // anchor tracking follows the drawn frame
    frame();
    frame();
    const QList<FakePopoverHost::Call> updates = host.callsTo("update");
    ASSERT_EQ(updates.size(), 1);
    const QRectF moved = *dateAnchor();
    EXPECT_EQ(updates[0].arguments.toMap().value("anchor"),
              QVariant(QVariantMap{{"left", moved.left()}, {"top", moved.top()}, {"width", 80.0}, {"height", 40.0}}));
    EXPECT_TRUE(popover->isShown());
    EXPECT_TRUE(host.callsTo("hide").isEmpty());
    EXPECT_EQ(host.callsTo("show").size(), 1);
    EXPECT_TRUE(host.popovers.at(1).visible);
    // The content follows the new layout at once.
    EXPECT_EQ(content->body->geometry(), host.popovers.at(1).placed.body.toRect());
}

TEST_F(NativePopoverHostTest, SuspensionHidesOnceAndGivesTheFocusBackToTheSameField)
{
    showRoot();
    Config c = config();
    WindowsNativePopoverHost *popover = open(c);
    ASSERT_GT(framesUntilShown(), 0);
    // The second field is focused and not the first, so that its return proves the field was
    // remembered and not just picked in order.
    content->notes->setFocus();
    ASSERT_TRUE(content->notes->hasFocus());

    c.suspended = true;
    popover->setConfig(c);
    EXPECT_FALSE(popover->contentEntry()->isVisible());
    for (int i = 0; i < 4; ++i)
        frame();
    EXPECT_EQ(host.callsTo("hide").size(), 1);
    EXPECT_FALSE(host.popovers.at(1).visible);
    EXPECT_FALSE(content->notes->hasFocus());
    // Puts the focus into the application while the popover is away, so the host has to take it
    // back when it returns.
    appField->setFocus();

    c.suspended = false;
    popover->setConfig(c);
    frame(); // the sync after the configuration change
    frame();
    // Coming back takes the same three frames as a first presentation: the count is still one
    // after the second frame and two after the third.
    EXPECT_EQ(host.callsTo("show").size(), 1);
    frame();
    EXPECT_EQ(host.callsTo("show").size(), 2);
    EXPECT_EQ(host.callsTo("hide").size(), 1);
    EXPECT_TRUE(content->notes->hasFocus());
}

TEST_F(NativePopoverHostTest, PresentationFocusesTheAutofocusFieldExceptForHoverPopovers)
{
    // Every row builds a new root while the service stays the same, so ids go on growing from row
    // to row; the checks therefore look at the focus and not at ids.
    const struct {
        const char *kind;
        bool takesFocus;
    } kinds[] = {{"panel", true}, {"event", true}, {"dateMenu", true}, {"hover", false}};
    for (const auto &row : kinds) {
        SCOPED_TRACE(row.kind);
        showRoot();
        Config c = config(QString::fromLatin1(row.kind));
        c.builder = [this](QWidget *parent, const NativePopoverLayout &) {
            auto *made = new NativeHostContent(parent);
            ui::FocusScope::setAutofocus(made->notes);
            content = made;
            return made;
        };
        // The application's field holds the focus beforehand, so a hover popover can be seen to
        // leave it where it was.
        appField->setFocus();
        WindowsNativePopoverHost *popover = open(c);
        ASSERT_GT(framesUntilShown(), 0);
        EXPECT_EQ(content->notes->hasFocus(), row.takesFocus);
        EXPECT_EQ(appField->hasFocus(), !row.takesFocus);
        EXPECT_EQ(popover->focusScope()->hasFocus(), row.takesFocus);
        root.reset();
        frame();
        // Without this the show of the finished row would satisfy framesUntilShown() at its first
        // frame.
        host.calls.clear();
    }
}

TEST_F(NativePopoverHostTest, OnlyTheTopmostPopoverTakesTheFocus)
{
    showRoot();
    Config c = config();
    WindowsNativePopoverHost *first = open(c);
    ASSERT_GT(framesUntilShown(), 0);
    QPointer<NativeHostContent> firstContent = content;
    // Suspending hides the first popover without closing it. It keeps its lower id, so the second
    // one stays in front even when the first returns.
    c.suspended = true;
    first->setConfig(c);
    frame();
    frame();
    // A later popover is in front.
    Config second = config(QStringLiteral("dateMenu"));
    second.anchor = {};
    open(second);
    // Drops the first popover's show from the log, so that the wait below ends with the second
    // one's.
    host.calls.clear();
    ASSERT_GT(framesUntilShown(), 0);
    content->title->setFocus();
    c.suspended = false;
    first->setConfig(c);
    host.calls.clear();
    ASSERT_GT(framesUntilShown(), 0);
    EXPECT_EQ(host.callsTo("show").value(0).arguments, QVariant(QVariantMap{{"id", 1}}));
    // content belongs to the second popover by now, as the builder replaced the pointer. The first
    // is shown again but must not pull the focus away from it.
    EXPECT_TRUE(content->title->hasFocus());
    EXPECT_FALSE(first->focusScope()->hasFocus());
}

TEST_F(NativePopoverHostTest, DisposalBeforeTheCreateReplyClosesThePopoverWhenItArrives)
{
    showRoot();
    // Keeps the host between its call and the reply, where the create is recorded but not yet
    // answered.
    Completion<> reply = host.holdNext(QStringLiteral("create"));
    auto *popover = new WindowsNativePopoverHost(config(), appView);
    drainEvents();
    EXPECT_FALSE(WindowsNativePopoverHost::prepareForClose(popover)); // still creating
    delete popover;
    reply.complete();
    drainEvents();
    // There is no show and no hide, as the popover was not presented. The close is owed all the
    // same, and it waits until the reply has confirmed that the popover exists.
    EXPECT_EQ(methods(), (QStringList{"isSupported", "getState", "create", "close"}));
    EXPECT_EQ(host.callsTo("close").value(0).arguments, QVariant(QVariantMap{{"id", 1}}));
    EXPECT_TRUE(host.popovers.empty());
    EXPECT_EQ(root->overlay()->entries().size(), 1); // the application alone
}

TEST_F(NativePopoverHostTest, DisposalHidesAtOnceAndClosesAfterTheNextFrame)
{
    showRoot();
    auto *popover = open(config());
    ASSERT_GT(framesUntilShown(), 0);
    // Read before the delete, as the host cannot be asked afterwards. The QPointer copes with the
    // entry being deleted at once or later.
    QPointer<QWidget> entry = popover->contentEntry();
    delete popover;
    // mid(3) leaves out isSupported, getState and create. The hide is sent during the delete,
    // before another frame has run.
    EXPECT_EQ(methods().mid(3), (QStringList{"show", "hide"}));
    // The content leaves the root overlay with its host.
    EXPECT_TRUE(entry.isNull() || !entry->isVisible());
    EXPECT_EQ(root->overlay()->entries(), QList<QWidget *>{root->mainEntry()});
    frame();
    EXPECT_EQ(methods().mid(3), (QStringList{"show", "hide", "close"}));
    EXPECT_TRUE(host.popovers.empty());
}

TEST_F(NativePopoverHostTest, PrepareForCloseHidesOnlyANativePopover)
{
    showRoot();
    // Native: hidden at once, and nothing is synced any more.
    WindowsNativePopoverHost *native = open(config());
    ASSERT_GT(framesUntilShown(), 0);
    // Called with a field deep inside the content: the host is found from there and need not be
    // known to the caller.
    EXPECT_TRUE(WindowsNativePopoverHost::prepareForClose(content->title));
    EXPECT_TRUE(native->isClosing());
    EXPECT_FALSE(native->contentEntry()->isVisible());
    EXPECT_EQ(host.callsTo("hide").size(), 1);
    // An open popover would follow this move with an update call; a closing one has stopped
    // syncing.
    date->move(500, 300);
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_TRUE(host.callsTo("update").isEmpty());
    EXPECT_EQ(host.callsTo("hide").size(), 1);
    // Outside any host.
    EXPECT_FALSE(WindowsNativePopoverHost::prepareForClose(appField));
    root.reset();
    frame();

    // In the window: the replacement stands in the host's place.
    host.supported = false;
    // The running service has already learned that the host supports popovers, so the changed flag
    // takes effect through a new one.
    service = std::make_unique<WindowsPopoverService>();
    WindowsPopoverService::setInstance(service.get());
    showRoot();
    WindowsNativePopoverHost *inWindow = open(config());
    EXPECT_TRUE(inWindow->isFallback());
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->parentWidget(), inWindow);
    // False says that there was no native popover to hide; the replacement is an ordinary child of
    // the host widget and goes away with it.
    EXPECT_FALSE(WindowsNativePopoverHost::prepareForClose(fallback));
    EXPECT_FALSE(inWindow->isClosing());
}

TEST_F(NativePopoverHostTest, AFailedOpenDrawsTheReplacementAndLogsOnlyAFormatError)
{
    // The log tells the cases apart: an unsupported host and an error reply are silent, while a
    // successful reply without a layout breaks the expected format and leaves one debug line.
    const struct {
        const char *name;
        std::function<void(FakePopoverHost &)> setUp;
        QStringList log;
    } hosts[] = {
        {"not supported", [](FakePopoverHost &h) { h.supported = false; }, {}},
        {"host error", [](FakePopoverHost &h) {
             h.replaceReply["create"] = [](const QVariant &) { return ChannelReply::error("surface-unavailable", "Could not create popover surface"); };
         }, {}},
        {"no layout", [](FakePopoverHost &h) {
             h.replaceReply["create"] = [](const QVariant &) { return ChannelReply::success(); };
         }, {"Windows popover could not open: Missing Windows popover layout"}},
    };
    for (const auto &row : hosts) {
        SCOPED_TRACE(row.name);
        host = FakePopoverHost(hostCalls);
        host.surface = QSizeF(1200, 800);
        row.setUp(host);
        service = std::make_unique<WindowsPopoverService>();
        WindowsPopoverService::setInstance(service.get());
        g_nativeHostLog.clear();
        showRoot();
        WindowsNativePopoverHost *popover = open(config());
        for (int i = 0; i < 3; ++i)
            frame();
        EXPECT_TRUE(popover->isFallback());
        // The widget must not keep an id after a failed create, as there is no popover left to
        // send further calls to.
        EXPECT_EQ(popover->popoverId(), std::nullopt);
        EXPECT_NE(fallback, nullptr);
        EXPECT_EQ(popover->contentEntry(), nullptr);
        EXPECT_TRUE(host.callsTo("show").isEmpty());
        EXPECT_EQ(g_nativeHostLog, row.log);
        root.reset();
        frame();
    }
}

TEST_F(NativePopoverHostTest, AFailedUpdateIsTriedAgainByTheNextSync)
{
    // The noisy failures expect two equal lines because two frames run with the bad reply in place
    // and each of them sends the update again.
    const struct {
        const char *name;
        std::function<ChannelReply(const QVariant &)> reply;
        QStringList log;
    } failures[] = {
        {"host error", [](const QVariant &) { return ChannelReply::error("stale-window"); },
         {"Windows popover update failed: stale-window", "Windows popover update failed: stale-window"}},
        {"not implemented", [](const QVariant &) { return ChannelReply::missing(); }, {}},
        {"invalid geometry", [](const QVariant &args) {
             return ChannelReply::success(QVariantMap{{"id", args.toMap().value("id")},
                                                      {"body", QVariantMap{{"left", 0}, {"top", 0}, {"width", 0}, {"height", 10}}}});
         }, {"Windows popover retained its previous layout: Empty native popover geometry",
             "Windows popover retained its previous layout: Empty native popover geometry"}},
    };
    for (const auto &row : failures) {
        SCOPED_TRACE(row.name);
        host = FakePopoverHost(hostCalls);
        host.main = QRectF(100, 80, 800, 500);
        host.surface = QSizeF(1200, 800);
        host.workAreas = {QRectF(0, 0, 1200, 800)};
        service = std::make_unique<WindowsPopoverService>();
        WindowsPopoverService::setInstance(service.get());
        showRoot();
        WindowsNativePopoverHost *popover = open(config());
        ASSERT_GT(framesUntilShown(), 0);
        const QRectF shownBody = host.popovers.at(1).placed.body;
        g_nativeHostLog.clear();
        // Set after the popover is up, so create and show have gone through and the failure meets
        // the updates alone.
        host.replaceReply["update"] = row.reply;
        date->move(420, 260);
        frame();
        frame();
        EXPECT_EQ(host.callsTo("update").size(), 2); // each sync tries again
        EXPECT_EQ(g_nativeHostLog, row.log);
        EXPECT_TRUE(popover->isShown());
        // Removing the entry brings back the fake's own reply. Three frames follow, yet one call
        // is added, as a successful update ends the retries: 2 failed and 1 accepted give 3.
        host.replaceReply.erase("update");
        frame();
        frame();
        frame();
        EXPECT_EQ(host.callsTo("update").size(), 3);
        // The service is new in this row, so its first popover has id 1 again.
        EXPECT_NE(service->layoutFor(1)->body, shownBody);
        EXPECT_EQ(host.callsTo("show").size(), 1);
        root.reset();
        frame();
    }
}

TEST_F(NativePopoverHostTest, AFailedShowIsNotRepeated)
{
    showRoot();
    host.replaceReply["show"] = [](const QVariant &) { return ChannelReply::error("surface-hidden"); };
    WindowsNativePopoverHost *popover = open(config());
    ASSERT_GT(framesUntilShown(), 0);
    for (int i = 0; i < 5; ++i)
        frame();
    // Unlike an update, a show is sent once whatever the reply. The failure is logged a single
    // time and isShown() stays true, since the content remains on stage.
    EXPECT_EQ(host.callsTo("show").size(), 1);
    EXPECT_EQ(g_nativeHostLog, QStringList{"Windows popover update failed: surface-hidden"});
    EXPECT_TRUE(popover->isShown());
}

TEST_F(NativePopoverHostTest, TheContentLivesInTheRootOverlayWithTheHostsScopesAndThePointerMemory)
{
    showRoot();
    // Attached to the application, where the popover host is opened too. The content is a child of
    // the root overlay, so its widget parents alone would not lead to this scope; the lookup has
    // to go by way of the host.
    new DesktopPanelScope(appView, DesktopPanelPlacement{TargetPlatform::windows, true});
    WindowsNativePopoverHost *popover = open(config());
    ASSERT_GT(framesUntilShown(), 0);
    // Scopes above the host's place reach the content; the content has its own input mode.
    const DesktopPanelPlacement *placement = DesktopPanelScope::maybeRead(content->title);
    ASSERT_NE(placement, nullptr);
    EXPECT_TRUE(placement->eventEditor);
    EXPECT_EQ(CalendarInteraction::of(content->title), CalendarInputMode::pointer);
    EXPECT_EQ(WindowsNativePopoverHost::maybeOf(content->title), popover);
    EXPECT_EQ(ui::FocusScope::maybeOf(content->title), popover->focusScope());
    EXPECT_EQ(popover->focusScope()->debugLabel(), QStringLiteral("Windows popover"));

    // A press inside the popover is remembered like one in the application.
    QTest::mousePress(root->windowHandle(), Qt::LeftButton, {}, content->title->mapTo(root.get(), QPoint(6, 6)));
    QTest::mouseRelease(root->windowHandle(), Qt::LeftButton, {}, content->title->mapTo(root.get(), QPoint(6, 6)));
    // The events were sent to the window and not to the field, so they took Qt's usual route to
    // the widget under the point. The position is kept in global coordinates.
    ASSERT_TRUE(CalendarInteraction::lastPointer().position.has_value());
    EXPECT_EQ(CalendarInteraction::lastPointer().position->toPoint(), content->title->mapToGlobal(QPoint(6, 6)));

    // The host's dismiss request goes to the owner.
    const ChannelReply answered = await(host.requestDismiss(1));
    EXPECT_TRUE(answered.isSuccess());
    EXPECT_EQ(dismissals, 1);
}

// Renders the surface with the application at its main rectangle and an event
// panel shown beside its date. With MIRVO_RENDER_DIR set the image is written there.
TEST_F(NativePopoverHostTest, RendersThePopoverBesideItsDateOnTheSurface)
{
    showRoot();
    appView->setAutoFillBackground(true);
    QPalette palette = appView->palette();
    palette.setColor(QPalette::Window, QColor(232, 236, 242));
    appView->setPalette(palette);
    // Near the window's right edge: the panel reaches out over the surface beyond it.
    date->move(600, 200);
    open(config(QStringLiteral("event")));
    ASSERT_GT(framesUntilShown(), 0);
    content->title->setText(QStringLiteral("Dentist"));
    // grab() renders the root with its children, so image coordinates equal surface coordinates as
    // long as the device pixel ratio is 1.
    const QImage image = root->grab().toImage();
    const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
    if (!dir.isEmpty())
        image.save(QDir(dir).filePath("native-popover-surface.png"));
    // Outside the main rectangle the surface is empty; the body is drawn where the host put it.
    const QRectF body = host.popovers.at(1).placed.body;
    // The date begins at 100 + 600 = 700 and ends at 780. The panel stands to its right and is 320
    // wide, so it reaches past the window's edge at 900.
    EXPECT_GT(body.right(), host.main.right());
    EXPECT_NE(image.pixelColor(QPoint(10, 10)), QColor(232, 236, 242));
    // The point (150, 300) is (50, 220) inside the application, below the field, which ends at 48,
    // and left of the date, so it shows the plain background.
    EXPECT_EQ(image.pixelColor(QPoint(150, 300)), QColor(232, 236, 242));
    // One sample lies 20 in from the lower right corner, below the fields, the other 6 in from the
    // lower left, within the layout margin of 16. Both show the fill and no field.
    EXPECT_EQ(image.pixelColor((body.bottomRight() - QPointF(20, 20)).toPoint()), QColor(250, 250, 252));
    EXPECT_EQ(image.pixelColor((body.topLeft() + QPointF(6, body.height() - 6)).toPoint()), QColor(250, 250, 252));
    // The arrow fills the zone between the date and the body.
    const QPointF tip = *host.popovers.at(1).placed.tip;
    // The tip touches the date's right edge and the body begins 18 further on, so at 12 the fill
    // can come from the arrow alone.
    EXPECT_EQ(image.pixelColor((tip + QPointF(12, 0)).toPoint()), QColor(250, 250, 252));
}

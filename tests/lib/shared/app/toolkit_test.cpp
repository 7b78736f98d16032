#include "shared/app/app_lifecycle.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/navigator.h"
#include "shared/app/overlay.h"
#include "shared/app/scope.h"
#include "shared/app/view.h"
#include "support/test_support.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <type_traits>

using namespace ui;
using testing_support::drainEvents;

namespace {

struct Shade {
    int accent = 0;
    bool operator==(const Shade &) const = default;
};
using ThemeScope = Scope<struct ThemeTag, Shade>;
using CountScope = Scope<struct CountTag, int>;

// Counts rebuilds and reads the theme scope one way or the other.
class ThemeReader : public View {
public:
    enum class Mode { of, read };
    ThemeReader(QWidget *parent, Mode mode) : View(parent), mode_(mode) { rebuild(); }
    int builds = 0;
    int seen = -1;

protected:
    void rebuild() override
    {
        ++builds;
        seen = mode_ == Mode::of ? ThemeScope::of(this).accent : ThemeScope::read(this).accent;
    }

private:
    Mode mode_;
};

} // namespace

TEST(Scope, OfRebuildsOnChangeReadDoesNot)
{
    QWidget root;
    auto *scope = new ThemeScope(&root, Shade{1});
    auto *middle = new QWidget(&root);
    auto *depending = new ThemeReader(middle, ThemeReader::Mode::of);
    auto *reading = new ThemeReader(middle, ThemeReader::Mode::read);
    ASSERT_EQ(depending->seen, 1);
    ASSERT_EQ(reading->seen, 1);

    // Two changes before the loop turns rebuild once, with the latest value.
    scope->setValue(Shade{2});
    scope->setValue(Shade{3});
    drainEvents();
    EXPECT_EQ(depending->builds, 2);
    EXPECT_EQ(depending->seen, 3);
    EXPECT_EQ(reading->builds, 1);

    // An equal value does not notify.
    scope->setValue(Shade{3});
    drainEvents();
    EXPECT_EQ(depending->builds, 2);

    // A destroyed dependent drops out.
    delete depending;
    EXPECT_EQ(scope->dependentCount(), 0);
    scope->setValue(Shade{4});
    drainEvents();
}

TEST(Scope, NearestWinsAndMissingScopeFails)
{
    QWidget root;
    new ThemeScope(&root, Shade{1});
    auto *inner = new QWidget(&root);
    new ThemeScope(inner, Shade{2});
    auto *leaf = new QWidget(inner);
    EXPECT_EQ(ThemeScope::read(leaf).accent, 2);
    EXPECT_EQ(ThemeScope::read(&root).accent, 1);

    QWidget stray;
    EXPECT_EQ(ThemeScope::maybeRead(&stray), nullptr);
    EXPECT_THROW(ThemeScope::read(&stray), StateError);
    // A plain widget below a view registers that view.
    auto *view = new ThemeReader(inner, ThemeReader::Mode::read);
    auto *child = new QWidget(view);
    ThemeScope::of(child);
    EXPECT_EQ(ThemeScope::nearest(leaf)->dependentCount(), 1);
}

TEST(Scope, TagsKeepScopesOfOneValueTypeApart)
{
    using Compact = Scope<struct CompactTag, bool>;
    using Dense = Scope<struct DenseTag, bool>;
    QWidget root;
    auto *compact = new Compact(&root, true);
    auto *inner = new QWidget(&root);
    new Dense(inner, false);
    auto *leaf = new View(inner);
    // The nearer scope of the other tag does not hide this one.
    EXPECT_TRUE(Compact::of(leaf));
    EXPECT_FALSE(Dense::read(leaf));
    EXPECT_EQ(Compact::nearest(leaf), compact);
    EXPECT_EQ(Dense::nearest(&root), nullptr);
    // Only the scope that was read rebuilds its reader.
    Dense::nearest(leaf)->setValue(true);
    EXPECT_FALSE(leaf->needsRebuild());
    compact->setValue(false);
    EXPECT_TRUE(leaf->needsRebuild());
    drainEvents();
}

TEST(Scope, ARebuildThatNoLongerReadsDropsTheDependency)
{
    QWidget root;
    auto *scope = new ThemeScope(&root, Shade{1});
    struct Switching : View {
        using View::View;
        bool reads = true;
        int builds = 0;
        void rebuild() override
        {
            ++builds;
            if (reads)
                ThemeScope::of(this);
        }
    };
    auto *view = new Switching(&root);
    view->markNeedsRebuild();
    drainEvents();
    ASSERT_EQ(scope->dependentCount(), 1);
    scope->setValue(Shade{2});
    drainEvents();
    EXPECT_EQ(view->builds, 2);

    view->reads = false;
    scope->setValue(Shade{3}); // rebuilds once more, without reading
    drainEvents();
    EXPECT_EQ(view->builds, 3);
    EXPECT_EQ(scope->dependentCount(), 0);
    scope->setValue(Shade{4});
    drainEvents();
    EXPECT_EQ(view->builds, 3);

    // A read outside a rebuild holds until the view goes.
    ThemeScope::of(view);
    scope->setValue(Shade{5});
    drainEvents();
    scope->setValue(Shade{6});
    drainEvents();
    EXPECT_EQ(view->builds, 5);
    delete view;
    EXPECT_EQ(scope->dependentCount(), 0);
}

TEST(Scope, ContentDrawnElsewhereTakesItsScopesFromItsPlace)
{
    // The content lives under another window (as a popover's content lives in the
    // root overlay) but names the host's place as its scope parent.
    QWidget app;
    auto *theme = new ThemeScope(&app, Shade{1});
    auto *place = new QWidget(&app);
    QWidget elsewhere;
    new CountScope(&elsewhere, 7);
    auto *content = new QWidget(&elsewhere);
    setScopeParent(content, place);
    auto *reader = new ThemeReader(content, ThemeReader::Mode::of);
    EXPECT_EQ(reader->seen, 1);
    EXPECT_EQ(scopeParent(content), place);
    // Scopes between the content and its place are skipped, not mixed in.
    EXPECT_EQ(CountScope::maybeRead(reader), nullptr);

    theme->setValue(Shade{2});
    drainEvents();
    EXPECT_EQ(reader->seen, 2);

    // Taking the place out of the interface takes the content with it.
    EXPECT_TRUE(isMounted(reader));
    markUnmounted(place);
    EXPECT_FALSE(isMounted(reader));

    // Once the place is gone, lookups go up the content's own parents again.
    delete place;
    EXPECT_EQ(scopeParent(content), &elsewhere);
    EXPECT_EQ(CountScope::read(reader), 7);
    EXPECT_TRUE(isMounted(reader));
}

TEST(Scope, NotifierChangesRebuildDependents)
{
    struct Counter : Observable {
        void bump() { notifyListeners(); }
    } a, b;
    QWidget root;
    auto *scope = new CountScope(&root, 0);
    scope->setNotifier(&a);
    auto *reader = new View(&root);
    CountScope::of(reader);
    a.bump();
    EXPECT_TRUE(reader->needsRebuild());
    drainEvents();
    EXPECT_FALSE(reader->needsRebuild());
    scope->setNotifier(&b); // another notifier counts as a change
    EXPECT_TRUE(reader->needsRebuild());
    drainEvents();
    a.bump(); // no longer listened to
    EXPECT_FALSE(reader->needsRebuild());
    delete scope; // stops listening
    b.bump();
    EXPECT_FALSE(reader->needsRebuild());
}

namespace {

struct Recorder : NavigatorObserver {
    QStringList log;
    void didPush(Route *r, Route *p) override { log << "push " + r->name() + " on " + (p ? p->name() : "-"); }
    void didPop(Route *r, Route *p) override { log << "pop " + r->name() + " to " + (p ? p->name() : "-"); }
    void didRemove(Route *r, Route *p) override { log << "remove " + r->name() + " above " + (p ? p->name() : "-"); }
};

Route *labelPage(const QString &name)
{
    return pageRoute(name, [name](QWidget *parent) { return new QLabel(name, parent); });
}

} // namespace

class NavigatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nav = std::make_unique<Navigator>();
        nav->resize(400, 300);
        nav->addObserver(&recorder);
        nav->pushRoute(labelPage("/"));
        nav->show();
    }
    std::unique_ptr<Navigator> nav;
    Recorder recorder;
};

TEST_F(NavigatorTest, DialogResultArrivesAsTaskValue)
{
    auto *dialog = dialogRoute<bool>("confirm", [](QWidget *p) { return new QPushButton("OK", p); }, false);
    auto task = nav->push(dialog);
    drainEvents();
    EXPECT_TRUE(dialog->isCurrent());
    EXPECT_TRUE(Navigator::of(dialog->content()) == nav.get());
    QWidget *content = dialog->content();
    auto *inside = new QWidget(content);
    EXPECT_EQ(Route::of(inside), dialog);
    EXPECT_EQ(Route::of(content), dialog);
    EXPECT_EQ(Route::of(nav.get()), nullptr);
    EXPECT_FALSE(nav->routes().first()->pop(false)); // only the top route pops itself
    EXPECT_TRUE(popRouteOf(inside, true));
    EXPECT_FALSE(isMounted(content)); // gone at once, even before its deletion
    EXPECT_EQ(testing_support::await(std::move(task)), std::optional<bool>(true));

    // None answers none.
    auto none = nav->push(pageRoute<bool>("a", [](QWidget *p) { return new QLabel("a", p); }));
    nav->pop();
    EXPECT_EQ(testing_support::await(std::move(none)), std::nullopt);

    // A value of another type is a programming error: fatal in a debug build,
    // logged and answered as none otherwise.
    auto other = nav->push(pageRoute<bool>("b", [](QWidget *p) { return new QLabel("b", p); }));
    EXPECT_DEBUG_DEATH(nav->pop(QString("x")), "popped with another type");
    nav->pop(); // in a debug build the route is still there
    EXPECT_EQ(testing_support::await(std::move(other)), std::nullopt);
}

namespace {

// Asks to be 600 wide, with wrapped text as tall as that width makes it.
class WideTextBox : public QWidget {
public:
    explicit WideTextBox(QWidget *parent) : QWidget(parent)
    {
        auto *column = new QVBoxLayout(this);
        auto *text = new QLabel(QString("A long line of text that wraps. ").repeated(12), this);
        text->setWordWrap(true);
        column->addWidget(text);
    }
    QSize sizeHint() const override { return {600, heightForWidth(600)}; }
    QSize minimumSizeHint() const override { return {100, 20}; }
};

} // namespace

TEST_F(NavigatorTest, ADialogNarrowerThanItAskedTakesTheHeightOfItsWrappedText)
{
    auto *route = dialogRoute("wide", [](QWidget *p) { return new WideTextBox(p); });
    nav->pushRoute(route);
    drainEvents();
    QWidget *content = route->content();
    EXPECT_EQ(content->width(), nav->width());
    EXPECT_EQ(content->height(), std::min(content->heightForWidth(nav->width()), nav->height()));
    EXPECT_GT(content->height(), content->sizeHint().height()) << "more lines than at the width it asked for";
    nav->pop();
}

TEST_F(NavigatorTest, BarrierAndGuardDecidePops)
{
    auto *sticky = dialogRoute("sticky", [](QWidget *p) { return new QLabel("x", p); }, false);
    nav->pushRoute(sticky);
    QTest::mouseClick(sticky->content()->parentWidget(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(sticky->isCurrent()); // the barrier does not close it
    nav->pop();

    auto *open = dialogRoute("open", [](QWidget *p) { return new QLabel("x", p); }, true);
    bool allow = false;
    open->setPopGuard([&] { return allow; });
    nav->pushRoute(open);
    QTest::mouseClick(open->content()->parentWidget(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(open->isCurrent()); // the guard refused
    EXPECT_FALSE(nav->maybePop());
    allow = true;
    QTest::mouseClick(open->content()->parentWidget(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(nav->routes().size(), 1);
    EXPECT_FALSE(nav->pop()); // the first route stays
}

TEST_F(NavigatorTest, ObserversSeePushPopRemoveInOrder)
{
    nav->pushRoute(labelPage("a"));
    Route *b = labelPage("b");
    nav->pushRoute(b);
    nav->pushRoute(labelPage("c"));
    EXPECT_FALSE(b->content()->isVisible()); // covered by c
    nav->removeRoute(b);
    nav->pop();
    nav->popUntil([](const Route &r) { return r.isFirst(); });
    EXPECT_EQ(recorder.log, (QStringList{"push / on -", "push a on /", "push b on a", "push c on b", "remove b above a",
                                         "pop c to a", "pop a to /"}));
    EXPECT_TRUE(nav->currentRoute()->isFirst());
}

TEST_F(NavigatorTest, NestedNavigatorsAndGoneNavigator)
{
    Navigator *inner = nullptr;
    nav->pushRoute(pageRoute("shell", [&](QWidget *p) {
        inner = new Navigator(p);
        return inner;
    }));
    auto *page = labelPage("inner");
    inner->pushRoute(page);
    EXPECT_EQ(Navigator::of(page->content()), inner);
    EXPECT_EQ(Navigator::rootOf(page->content()), nav.get());

    auto pending = inner->push(pageRoute<int>("never", [](QWidget *p) { return new QLabel("never", p); }));
    nav.reset(); // the whole tree goes; the push answers none
    EXPECT_EQ(testing_support::await(std::move(pending)), std::nullopt);
}

TEST_F(NavigatorTest, ContentDrawnElsewhereBelongsToTheRouteOfItsPlace)
{
    // A panel's popover content lives in another layer but names a widget of the
    // panel's route as its place; inside it the panel has a navigator of its own.
    auto *panel = labelPage("panel");
    nav->pushRoute(panel);
    auto *place = new QWidget(panel->content());
    QWidget layer;
    auto *content = new QWidget(&layer);
    setScopeParent(content, place);
    auto *inner = new Navigator(content);
    auto *subPage = labelPage("sub");
    inner->pushRoute(subPage);

    EXPECT_EQ(Route::of(content), panel);
    EXPECT_EQ(Navigator::of(content), nav.get());
    EXPECT_EQ(Navigator::of(subPage->content()), inner);
    EXPECT_EQ(Route::of(subPage->content()), subPage);
    EXPECT_EQ(Route::of(inner), panel);
    EXPECT_EQ(Navigator::rootOf(subPage->content()), nav.get()); // dialogs of the app go there
    // A window of its own lies in no route.
    QWidget dialog(panel->content(), Qt::Dialog);
    EXPECT_EQ(Route::of(&dialog), nullptr);
}

TEST(ViewGuard, DestroyedViewStopsContinuation)
{
    auto view = std::make_unique<QWidget>();
    Completion<int> later;
    bool ranAfterAwait = false;
    auto body = [](QWidget *self, Completion<int> c, bool &ran) -> Task<> {
        ViewGuard guard(self);
        co_await c.wait();
        if (!guard)
            co_return;
        ran = true;
    };
    runDetached(body(view.get(), later, ranAfterAwait));
    view.reset();
    later.complete(1);
    drainEvents();
    EXPECT_FALSE(ranAfterAwait);
}

// A typed guard reaches its view while it stands, in a coroutine or in a
// copy kept by a callback; taken out of the interface or destroyed, it fails.
namespace {

// A view whose rebuild runs `step` (which may ask other views for theirs) and logs its name.
class StepView : public View {
public:
    StepView(QString name, QStringList &log, QWidget *parent = nullptr)
        : View(parent), name_(std::move(name)), log_(log)
    {
    }
    std::function<void()> step;

protected:
    void rebuild() override
    {
        log_ << name_;
        if (step)
            step();
    }

private:
    QString name_;
    QStringList &log_;
};

} // namespace

TEST(View, SettledOnceNoRebuildIsPendingThoughTheyAskForOthersOnLaterTurns)
{
    drainEvents();
    QStringList log;
    View::whenRebuildsSettle([&log] { log << QStringLiteral("settled"); });
    EXPECT_EQ(log, QStringList{"settled"}) << "none pending: at once";

    // The outer view's rebuild asks for the inner one's, on the next turn; one
    // left pending and then deleted holds nothing up.
    log.clear();
    QWidget root;
    auto *outer = new StepView(QStringLiteral("outer"), log, &root);
    auto *inner = new StepView(QStringLiteral("inner"), log, &root);
    auto *dropped = new StepView(QStringLiteral("dropped"), log, &root);
    outer->step = [inner] { inner->markNeedsRebuild(); };
    outer->markNeedsRebuild();
    dropped->markNeedsRebuild();
    View::whenRebuildsSettle([&log] { log << QStringLiteral("settled"); });
    delete dropped;
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(log, QStringList{"outer"});
    drainEvents();
    EXPECT_EQ(log, (QStringList{"outer", "inner", "settled"}));

    // A rebuild that asks again for its own is waited for as well; told once.
    log.clear();
    int again = 1;
    outer->step = [outer, &again] {
        if (again-- > 0)
            outer->markNeedsRebuild();
    };
    outer->markNeedsRebuild();
    View::whenRebuildsSettle([&log] { log << QStringLiteral("settled"); });
    drainEvents();
    outer->markNeedsRebuild();
    drainEvents();
    EXPECT_EQ(log, (QStringList{"outer", "outer", "settled", "outer"}));

    // The last pending view deleted before its rebuild: told on the next turn.
    log.clear();
    auto *last = new StepView(QStringLiteral("last"), log, &root);
    last->markNeedsRebuild();
    View::whenRebuildsSettle([&log] { log << QStringLiteral("settled"); });
    delete last;
    EXPECT_TRUE(log.isEmpty());
    drainEvents();
    EXPECT_EQ(log, QStringList{"settled"});
}

TEST(ViewGuard, TypedGuardReachesItsViewOnlyWhileMounted)
{
    QWidget root;
    auto *label = new QLabel(&root);
    ViewGuardOf guard(label);
    static_assert(std::is_same_v<decltype(guard), ViewGuardOf<QLabel>>);
    const std::function<void()> later = [guard] {
        if (guard)
            guard->setText(QStringLiteral("reached"));
    };
    ASSERT_TRUE(guard);
    EXPECT_EQ(guard.view(), label);
    later();
    EXPECT_EQ(label->text(), QStringLiteral("reached"));

    label->setText(QString());
    markUnmounted(label);
    EXPECT_FALSE(guard);
    EXPECT_EQ(guard.view(), nullptr);
    later();
    EXPECT_EQ(label->text(), QString());

    delete label;
    EXPECT_FALSE(guard);
    later();
}

// Layers kept over their siblings at every layout: out of place they are put
// back on top in order; in place nothing moves, and nothing is drawn again.
TEST(View, RaiseInOrderMovesOnlyLayersOutOfPlace)
{
    QWidget root;
    root.resize(200, 100);
    auto *base = new QWidget(&root);
    base->setGeometry(root.rect());
    auto *layer = new QWidget(&root);
    layer->setGeometry(root.rect());
    auto *banner = new QWidget(&root);
    banner->setGeometry(50, 0, 100, 20);
    auto *later = new QWidget(&root);
    later->setGeometry(root.rect());
    root.show();
    int paints = 0;
    struct PaintCount : QObject {
        int &count;
        explicit PaintCount(int &c) : count(c) {}
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                ++count;
            return false;
        }
    } counter(paints);
    layer->installEventFilter(&counter);
    const auto drain = [] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };

    raiseInOrder({layer, nullptr, banner});
    EXPECT_EQ(root.childAt(100, 10), banner);
    EXPECT_EQ(root.childAt(100, 60), layer);
    drain();
    paints = 0;
    raiseInOrder({layer, banner});
    drain();
    EXPECT_EQ(paints, 0) << "layers in place were drawn again";
    EXPECT_EQ(root.childAt(100, 60), layer);

    later->raise();
    raiseInOrder({layer, banner});
    EXPECT_EQ(root.childAt(100, 10), banner);
    EXPECT_EQ(root.childAt(100, 60), layer);
    drain();
    EXPECT_GT(paints, 0) << "a layer that moved is drawn where it now shows";
}

TEST(Overlay, EntriesPaintAboveBaseAndGoAway)
{
    Overlay overlay;
    overlay.resize(300, 200);
    auto *base = new QLabel("base");
    overlay.setBase(base);
    auto *menu = new QLabel("menu");
    overlay.insert(menu, [](QSize s) { return QRect(10, 10, s.width() / 2, 20); });
    auto *feedback = new QLabel("drag");
    overlay.insert(feedback);
    overlay.show();
    EXPECT_EQ(Overlay::of(menu), &overlay);
    EXPECT_EQ(overlay.childAt(12, 12), feedback); // the later entry is on top
    EXPECT_EQ(menu->geometry(), QRect(10, 10, 150, 20));
    overlay.resize(400, 200);
    EXPECT_EQ(menu->geometry(), QRect(10, 10, 200, 20));
    overlay.remove(feedback);
    EXPECT_EQ(overlay.childAt(12, 12), menu);
    overlay.remove(menu);
    EXPECT_EQ(overlay.childAt(12, 12), base);
    EXPECT_TRUE(overlay.entries().isEmpty());
}

class Frames : public ::testing::Test {
protected:
    void SetUp() override { FrameScheduler::instance().setHeld(true); }
    void TearDown() override
    {
        FrameScheduler::instance().runFrame();
        FrameScheduler::instance().setHeld(false);
    }
};

TEST_F(Frames, RequestsInOneFrameCoalesce)
{
    int calls = 0;
    FrameRequest request([&] { ++calls; });
    request.request();
    request.request();
    request.request();
    drainEvents();
    EXPECT_EQ(calls, 0); // not before the frame
    FrameScheduler::instance().runFrame();
    EXPECT_EQ(calls, 1);
    FrameScheduler::instance().runFrame();
    EXPECT_EQ(calls, 1);

    // A request made while a frame's callbacks run waits for the next frame.
    std::vector<int> order;
    FrameScheduler::instance().addPostFrameCallback([&] {
        order.push_back(1);
        FrameScheduler::instance().addPostFrameCallback([&] { order.push_back(3); });
    });
    FrameScheduler::instance().addPostFrameCallback([&] { order.push_back(2); });
    FrameScheduler::instance().runFrame();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    FrameScheduler::instance().runFrame();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

    // A cancelled or destroyed request does not run.
    {
        FrameRequest gone([&] { ++calls; });
        gone.request();
    }
    request.request();
    request.cancel();
    FrameScheduler::instance().runFrame();
    EXPECT_EQ(calls, 1);
}

TEST_F(Frames, EndOfFrameResumesAfterFrame)
{
    bool drawn = false;
    auto wait = [](bool &flag) -> Task<> {
        co_await FrameScheduler::instance().endOfFrame();
        flag = true;
    };
    runDetached(wait(drawn));
    drainEvents();
    EXPECT_FALSE(drawn);
    FrameScheduler::instance().runFrame();
    drainEvents();
    EXPECT_TRUE(drawn);
}

TEST(FramesDefault, PaintOfVisibleWindowEndsFrame)
{
    QWidget window;
    window.resize(50, 50);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int calls = 0;
    FrameScheduler::instance().addPostFrameCallback([&] { ++calls; });
    EXPECT_EQ(calls, 0);
    // The repaint that the request asked for ends the frame.
    for (int i = 0; i < 50 && calls == 0; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    EXPECT_EQ(calls, 1);
}

namespace {

// Counts its paints.
class PaintCounter : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

} // namespace

TEST(FramesDefault, ACallbackThatAsksForNoFrameRidesAlongWithTheNextPaint)
{
    PaintCounter window;
    window.resize(50, 50);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    drainEvents();
    const int paintsBefore = window.paints;
    int calls = 0;
    std::function<void()> again = [&] {
        ++calls;
        FrameScheduler::instance().addPostFrameCallback(again, FrameScheduler::Demand::none);
    };
    FrameScheduler::instance().addPostFrameCallback(again, FrameScheduler::Demand::none);
    // An idle window draws nothing for it, however often it registers again.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(window.paints, paintsBefore);

    // One paint pass, one call; the callback it registers waits for the next paint.
    window.update();
    for (int i = 0; i < 20 && calls == 0; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    drainEvents();
    EXPECT_EQ(calls, 1);
    // A frame asked for by someone else serves it too.
    bool asked = false;
    FrameScheduler::instance().addPostFrameCallback([&] { asked = true; });
    for (int i = 0; i < 20 && !asked; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    drainEvents();
    EXPECT_TRUE(asked);
    EXPECT_EQ(calls, 2);
    // Held frames come only from runFrame.
    FrameScheduler::instance().setHeld(true);
    window.update();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    EXPECT_EQ(calls, 2);
    FrameScheduler::instance().runFrame();
    EXPECT_EQ(calls, 3);
    again = [] {};
    FrameScheduler::instance().runFrame();
    FrameScheduler::instance().setHeld(false);
}

// The timing hook hears each push once, after the frame that painted the route,
// by its name, else by its content's object name or class.
TEST_F(NavigatorTest, ThePushTimingHookReportsEachPushOnceAfterItsFirstPaint)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
    drainEvents();
    struct Report {
        QString name;
        Route::Kind kind;
        int paintsSeen;
    };
    QList<Report> reports;
    PaintCounter *shown = nullptr;
    Navigator::setPushTimingHook([&](const QString &name, Route::Kind kind, double ms) {
        EXPECT_GE(ms, 0);
        reports.append({name, kind, shown ? shown->paints : -1});
    });
    const auto unhook = qScopeGuard([] { Navigator::setPushTimingHook({}); });
    const auto counted = [&shown](const QString &objectName) {
        return [&shown, objectName](QWidget *parent) {
            shown = new PaintCounter;
            shown->setParent(parent);
            shown->setObjectName(objectName);
            return shown;
        };
    };
    const auto settle = [&reports](qsizetype expected) {
        for (int i = 0; i < 50 && reports.size() < expected; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        drainEvents();
    };

    nav->pushRoute(pageRoute(QStringLiteral("/sync-conflicts"), counted({})));
    EXPECT_TRUE(reports.isEmpty()); // not before its frame
    settle(1);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].name, QStringLiteral("/sync-conflicts"));
    EXPECT_EQ(reports[0].kind, Route::Kind::page);
    EXPECT_GE(reports[0].paintsSeen, 1);
    // Later repaints are not openings.
    shown->update();
    settle(2);
    EXPECT_EQ(reports.size(), 1);

    // A second push is a new opening; unnamed routes go by what they show.
    nav->pop();
    nav->pushRoute(pageRoute(QStringLiteral("/sync-conflicts"), counted({})));
    settle(2);
    nav->pushRoute(pageRoute({}, counted(QStringLiteral("calendar-management"))));
    settle(3);
    nav->pushRoute(dialogRoute({}, [](QWidget *parent) { return new QPushButton(QStringLiteral("OK"), parent); }));
    settle(4);
    ASSERT_EQ(reports.size(), 4);
    EXPECT_EQ(reports[1].name, QStringLiteral("/sync-conflicts"));
    EXPECT_GE(reports[1].paintsSeen, 1);
    EXPECT_EQ(reports[2].name, QStringLiteral("calendar-management"));
    EXPECT_GE(reports[2].paintsSeen, 1);
    EXPECT_EQ(reports[3].name, QStringLiteral("QPushButton"));
    EXPECT_EQ(reports[3].kind, Route::Kind::dialog);

    Navigator::setPushTimingHook({});
    EXPECT_FALSE(Navigator::hasPushTimingHook());
    nav->pushRoute(labelPage(QStringLiteral("/after")));
    settle(5);
    EXPECT_EQ(reports.size(), 4);
}

namespace {
// Queues a microtask while it handles a press, like a drag ending after the pointer event.
class PressTarget : public QWidget {
public:
    std::vector<QString> log;

protected:
    void mousePressEvent(QMouseEvent *) override
    {
        log.push_back("press");
        Microtasks::schedule([this] { log.push_back("task"); });
        log.push_back("press done");
    }
    void mouseReleaseEvent(QMouseEvent *) override { log.push_back("release"); }
};
} // namespace

TEST(Microtasks, RunAfterCurrentEventBeforeNextOne)
{
    PressTarget target;
    target.resize(40, 40);
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
    QWindow *window = target.windowHandle();
    // Press and release reach the window back to back, with no loop turn between them.
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(target.log, (std::vector<QString>{"press", "press done", "task", "release"}));

    // Without a later event the queue drains ahead of ordinary posted work.
    std::vector<int> order;
    QMetaObject::invokeMethod(qApp, [&] { order.push_back(2); }, Qt::QueuedConnection);
    Microtasks::schedule([&] {
        order.push_back(1);
        Microtasks::schedule([&] { order.push_back(11); });
    });
    drainEvents();
    EXPECT_EQ(order, (std::vector<int>{1, 11, 2}));
    EXPECT_EQ(Microtasks::pending(), 0);
}

TEST(AppLifecycle, StatesFromSystemAndWindows)
{
    using S = AppLifecycleState;
    struct Case {
        Qt::ApplicationState system;
        bool exists, visible, quitting;
        S expected;
    };
    const Case cases[] = {
        {Qt::ApplicationActive, true, true, false, S::resumed},
        {Qt::ApplicationInactive, true, true, false, S::inactive},
        {Qt::ApplicationActive, true, false, false, S::hidden},
        {Qt::ApplicationHidden, true, true, false, S::hidden},
        {Qt::ApplicationSuspended, true, true, false, S::paused},
        {Qt::ApplicationActive, false, false, false, S::detached},
        {Qt::ApplicationActive, true, true, true, S::detached},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AppLifecycle::derive(c.system, c.exists, c.visible, c.quitting), c.expected)
            << appLifecycleStateName(c.expected);

    auto &lifecycle = AppLifecycle::instance();
    std::vector<S> seen;
    auto id = lifecycle.listen([&] { seen.push_back(lifecycle.state()); });
    lifecycle.simulate(S::inactive);
    lifecycle.simulate(S::inactive);
    lifecycle.simulate(S::hidden);
    id.reset();
    lifecycle.release();
    EXPECT_EQ(seen, (std::vector<S>{S::inactive, S::hidden}));
}

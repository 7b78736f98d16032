/*
 * Checks what passes between a page and its view: calls of `mirvoHost.callHandler` arriving at
 * named handlers, scripts evaluated from outside, zoom by wheel and touch, permission requests and
 * dialogs. Several tests must show that something did not happen. They let the page do one more
 * thing that can be observed, such as a last handler call, a new title or another pointer move,
 * wait for it, and look at the result only then. Input tests open their page through `openDrawn`,
 * since a loaded page need not be drawn yet.
 */
#include "web_view_fixture.h"

#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTest>
#include <QWebEngineView>
#include <QWheelEvent>

using namespace web_view_testing;

namespace {

class WebViewScriptsTest : public WebViewFixture {
protected:
    // A view of `page` (which titles itself "drawn" once drawn: input finds
    // its way only then), with the handler "h" or none.
    WindowsWebView *openDrawn(ViewRecord &record, const QString &page, bool withHandler)
    {
        WindowsWebView *view =
            openWithPage(record, onlyBlank, page, withHandler ? QStringList{QStringLiteral("h")} : QStringList{});
        QWebEnginePage *webPage = record.controller->page();
        // The page passed in has to set this title itself; otherwise the wait runs its full 30
        // seconds and fails.
        EXPECT_TRUE(waitUntil([&] { return webPage->title() == QLatin1String("drawn"); }));
        return view;
    }
};

// Closes every dialog as it is shown, so one the page opened fails the test
// instead of holding it in the dialog's own event loop.
class DialogCatcher : public QObject {
public:
    // A filter on the application object sees the events of the widgets in its thread, so the
    // dialog's parent need not be known.
    DialogCatcher() { qApp->installEventFilter(this); }
    ~DialogCatcher() override { qApp->removeEventFilter(this); }
    QStringList shown;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *dialog = qobject_cast<QDialog *>(watched)) {
                shown.append(QString::fromLatin1(dialog->metaObject()->className()));
                // Queued, because a dialog run with `exec` is shown before it enters its own event
                // loop. The call then runs inside that loop and ends it; the class name noted
                // above is what the test reports.
                QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
            }
        }
        return false;
    }
};

// The strict policy the assistant's page carries: handlers still reach the application.
const QString kHandlerPage = QStringLiteral(R"(<!DOCTYPE html><html><head>
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'nonce-web-view-test'; connect-src 'none'">
</head><body><script nonce="web-view-test">mirvoHost.callHandler('h', 'while parsing');</script></body></html>)");

TEST_F(WebViewScriptsTest, AHandlerIsCalledOnlyForExactlyOneText)
{
    ViewRecord &record = newRecord();
    openWithPage(record, onlyBlank, kHandlerPage, {QStringLiteral("h"), QStringLiteral("g")});
    // The page's first script ran before the channel was up: its call waited for it.
    ASSERT_TRUE(waitUntil([&] { return !record.received.isEmpty(); }));

    // Of these eleven calls two may arrive: 'a' for "h" and the empty text for "g", as empty is
    // still one text. `Promise.all` goes on only when no call was rejected, so the ignored ones
    // have to settle normally too, or 'last' would never be sent.
    evaluate(record, QStringLiteral(R"(
        Promise.all([
            mirvoHost.callHandler('h', 'a'),
            mirvoHost.callHandler('h', 1),
            mirvoHost.callHandler('h'),
            mirvoHost.callHandler('h', 'a', 'b'),
            mirvoHost.callHandler('h', null),
            mirvoHost.callHandler('h', undefined),
            mirvoHost.callHandler('h', ['in a list']),
            mirvoHost.callHandler('h', {text: 'in an object'}),
            mirvoHost.callHandler('unknown', 'x'),
            mirvoHost.callHandler(7, 'x'),
            mirvoHost.callHandler('g', ''),
        ]).then(() => mirvoHost.callHandler('h', 'last'));
        0)"));
    ASSERT_TRUE(waitUntil([&] { return record.received.contains(QStringLiteral("h:last")); }));
    // Comparing the whole list checks the order as well, and that none of the ignored calls
    // slipped in between.
    EXPECT_EQ(record.received, (QStringList{QStringLiteral("h:while parsing"), QStringLiteral("h:a"), QStringLiteral("g:"),
                                            QStringLiteral("h:last")}));
}

TEST_F(WebViewScriptsTest, WithoutHandlersThePageHasNoBridge)
{
    ViewRecord &record = newRecord();
    openWithPage(record, onlyBlank, QStringLiteral("<html><body>plain</body></html>"));
    // `typeof` answers "undefined" for a name that does not exist instead of throwing, so the
    // script has a value either way. `qt` is the object under which Qt's web channel offers its
    // transport to a page.
    const std::optional<QJsonValue> seen = evaluate(record, QStringLiteral("typeof mirvoHost + ' ' + typeof qt"));
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->toString(), QStringLiteral("undefined undefined"));
}

TEST_F(WebViewScriptsTest, ThePageZoomsOnlyWithoutHandlers)
{
    // The page says when it has been drawn (input finds its way only then)
    // and where it last saw the pointer.
    const QString page = QStringLiteral(R"(<html><body>zoom<script>
        requestAnimationFrame(() => requestAnimationFrame(() => { document.title = 'drawn'; }));
        addEventListener('mousemove', (e) => { document.title = 'pointer at ' + e.clientX; });
    </script></body></html>)");
    for (const bool withHandler : {false, true}) {
        SCOPED_TRACE(withHandler ? "a handler" : "no handlers");
        ViewRecord &record = newRecord();
        WindowsWebView *view = openDrawn(record, page, withHandler);
        QWebEnginePage *webPage = record.controller->page();
        // The web view hands its focus to an inner widget that takes the input for the page, so
        // the events are sent there.
        QWidget *target = view->browserView()->focusProxy();
        ASSERT_NE(target, nullptr);
        // Sends a move and waits until the page reports that x in its title. Callers need a new x
        // each time, since the title left by an earlier move would end the wait at once.
        auto moveTo = [&](int x) {
            const QPointF at(x, 60);
            QMouseEvent move(QEvent::MouseMove, at, target->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(target, &move);
            return waitUntil([&] { return webPage->title() == QStringLiteral("pointer at %1").arg(x); });
        };
        // As a user's would, the pointer comes in before the wheel turns.
        ASSERT_TRUE(moveTo(60));
        const QPointF at(60, 60);
        // An angle of 120 is one notch of an ordinary wheel; with Ctrl held it asks for zooming
        // in.
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
        if (!withHandler) {
            ASSERT_TRUE(waitUntil([&] { return webPage->zoomFactor() > 1.0; }));
        } else {
            // The engine zooms once the page has let a Ctrl turn pass, before it
            // sees the pointer move on: by then any zoom would have happened.
            ASSERT_TRUE(moveTo(80));
            EXPECT_DOUBLE_EQ(webPage->zoomFactor(), 1.0);
        }
        delete view;
    }
}

// Two fingers spreading on a touch screen zoom the page only without handlers,
// as the wheel does.
TEST_F(WebViewScriptsTest, ATouchPinchZoomsOnlyWithoutHandlers)
{
    // Static, so that both rounds use one registered touch screen.
    static QPointingDevice *touchScreen = QTest::createTouchDevice();
    const QString page = QStringLiteral(R"(<html><body style="height:2000px">pinch<script>
        requestAnimationFrame(() => requestAnimationFrame(() => { document.title = 'drawn'; }));
        addEventListener('touchend', () => { document.title = 'touch ended ' + visualViewport.scale; });
    </script></body></html>)");
    for (const bool withHandler : {false, true}) {
        SCOPED_TRACE(withHandler ? "a handler" : "no handlers");
        ViewRecord &record = newRecord();
        WindowsWebView *view = openDrawn(record, page, withHandler);
        QWebEnginePage *webPage = record.controller->page();
        QWidget *target = view->browserView()->focusProxy();
        ASSERT_NE(target, nullptr);
        // The fingers go down 60 apart (together, or the second after the
        // first has moved) and spread to 260 apart.
        const QPoint centre = target->rect().center();
        // Both variants reach the same start, 30 to either side of the centre. The staggered one
        // puts the first finger down at 20, moves it to 30 and only then adds the second.
        const auto pinch = [&](bool staggered) {
            if (staggered) {
                QTest::touchEvent(target, touchScreen).press(0, centre - QPoint(20, 0));
                testing_support::drainEvents();
                QTest::touchEvent(target, touchScreen).move(0, centre - QPoint(30, 0));
                testing_support::drainEvents();
                // A touch event lists the fingers that are down, so the resting first finger is
                // named along with the new one.
                QTest::touchEvent(target, touchScreen).stationary(0).press(1, centre + QPoint(30, 0));
            } else {
                QTest::touchEvent(target, touchScreen).press(0, centre - QPoint(30, 0)).press(1, centre + QPoint(30, 0));
            }
            // Each step moves both fingers 5 further out: the last one stands at 30 + 5 * 20 = 130
            // on either side, which is where they are released. Draining after each step hands the
            // moves on one by one.
            for (int step = 1; step <= 20; ++step) {
                QTest::touchEvent(target, touchScreen)
                    .move(0, centre - QPoint(30 + 5 * step, 0))
                    .move(1, centre + QPoint(30 + 5 * step, 0));
                testing_support::drainEvents();
            }
            QTest::touchEvent(target, touchScreen).release(0, centre - QPoint(130, 0)).release(1, centre + QPoint(130, 0));
        };
        pinch(false);
        if (withHandler)
            pinch(true);
        // A pinch scales the visual viewport and not the page's `zoomFactor`, so the page itself
        // is asked. No answer counts as 0, which passes neither check below.
        const auto scale = [&] {
            const std::optional<QJsonValue> v = evaluate(record, QStringLiteral("visualViewport.scale"));
            return v ? v->toDouble() : 0.0;
        };
        if (!withHandler) {
            // This round also proves that the simulated pinch works; without it the unchanged
            // scale in the other round would mean little.
            ASSERT_TRUE(waitUntil([&] { return scale() > 1.0; }, 10000)) << scale();
        } else {
            // A one-finger tap after it still reaches the page; once the page
            // has heard it end, a pinch before it would have zoomed the page.
            QTest::touchEvent(target, touchScreen).press(0, centre);
            QTest::touchEvent(target, touchScreen).release(0, centre);
            ASSERT_TRUE(waitUntil([&] { return webPage->title().startsWith(QLatin1String("touch ended")); }, 10000))
                << webPage->title().toStdString();
            EXPECT_DOUBLE_EQ(scale(), 1.0);
        }
        delete view;
    }
}

TEST_F(WebViewScriptsTest, PermissionRequestsAreDenied)
{
    // 127.0.0.1 is a secure origin: the page may ask at all.
    const QString page = QStringLiteral(R"(<html><body><script>
        navigator.geolocation.getCurrentPosition(
            () => mirvoHost.callHandler('h', 'geolocation granted'),
            (e) => mirvoHost.callHandler('h', 'geolocation error ' + e.code));
        Notification.requestPermission().then((answer) => mirvoHost.callHandler('h', 'notifications ' + answer));
    </script></body></html>)");
    ViewRecord &record = newRecord();
    QList<QWebEnginePage::Feature> requested;
    // Opened with `open`, because the page needs a base address other than about:blank and the
    // signal has to be connected before the page's script makes its requests.
    open(record, anything, {QStringLiteral("h")}, [&requested, page](WebViewController controller) {
        QObject::connect(controller.page(), &QWebEnginePage::featurePermissionRequested,
                         [&requested](const QUrl &, QWebEnginePage::Feature feature) { requested.append(feature); });
        controller.loadHtml(page, QUrl(QStringLiteral("http://127.0.0.1/")));
    });
    // The two answers may come in either order, hence the count here and `contains` below.
    ASSERT_TRUE(waitUntil([&] { return record.received.size() == 2; }));
    // Code 1 is the standard's "permission denied"; an unavailable position would give 2.
    EXPECT_TRUE(record.received.contains(QStringLiteral("h:geolocation error 1")));
    EXPECT_TRUE(record.received.contains(QStringLiteral("h:notifications denied")));
    // The engine did raise both requests, so the page was not turned away before the application
    // had a say.
    EXPECT_TRUE(requested.contains(QWebEnginePage::Geolocation));
    EXPECT_TRUE(requested.contains(QWebEnginePage::Notifications));
}

TEST_F(WebViewScriptsTest, ThePagesDialogsNeverReachTheScreen)
{
    ViewRecord &record = newRecord();
    openWithPage(record, onlyBlank, QStringLiteral("<html><body>dialogs</body></html>"), {QStringLiteral("h")});
    DialogCatcher catcher;
    // Each dialog call blocks the script until it is answered, so the handler hears something only
    // after all three have returned.
    evaluate(record, QStringLiteral(R"(
        alert('alert');
        const confirmed = confirm('confirm');
        const answer = prompt('prompt', 'default');
        mirvoHost.callHandler('h', confirmed + ' ' + answer);
        0)"));
    ASSERT_TRUE(waitUntil([&] { return !record.received.isEmpty(); }));
    // These are the answers of cancelled dialogs: false from `confirm`, and null from `prompt` in
    // place of its default text.
    EXPECT_EQ(record.received, QStringList{QStringLiteral("h:false null")});
    EXPECT_TRUE(catcher.shown.isEmpty()) << catcher.shown.join(u' ').toStdString();
}

TEST_F(WebViewScriptsTest, AfterTheViewWasRemovedHandlersAreNotCalled)
{
    ViewRecord &record = newRecord();
    WindowsWebView *view = openWithPage(record, onlyBlank, QStringLiteral("<html><body>late</body></html>"), {QStringLiteral("h")});
    // The page lives on after this, so it can still make the call and be answered; what must not
    // run is the owner's handler.
    ui::markUnmounted(view);
    // The promise settles once the application has taken the call.
    evaluate(record, QStringLiteral("mirvoHost.callHandler('h', 'late').then(() => { document.title = 'answered'; }); 0"));
    ASSERT_TRUE(waitUntil([&] { return record.controller->page()->title() == QLatin1String("answered"); }));
    ui::Microtasks::drain();
    EXPECT_TRUE(record.received.isEmpty());
}

TEST_F(WebViewScriptsTest, AHandlerOrALoadCallbackMayRemoveItsView)
{
    for (const bool byHandler : {true, false}) {
        SCOPED_TRACE(byHandler ? "a handler" : "on page loaded");
        // Becomes null when the view is deleted, which is what the wait below looks for. The
        // callbacks capture it by reference because they are set up before the view exists.
        QPointer<WindowsWebView> view;
        WindowsWebView::Config config;
        config.allowsNavigation = onlyBlank;
        config.onCreated = [](WebViewController c) {
            c.loadHtml(QStringLiteral("<html><body><script>mirvoHost.callHandler('close', 'now');</script></body></html>"));
        };
        if (byHandler)
            config.scriptHandlers[QStringLiteral("close")] = [&view](const QString &) { delete view.data(); };
        else {
            // Both rounds load the same page, which calls 'close'. Here the handler does nothing,
            // so that the deletion comes from `onPageLoaded` alone.
            config.scriptHandlers[QStringLiteral("close")] = [](const QString &) {};
            config.onPageLoaded = [&view] { delete view.data(); };
        }
        view = new WindowsWebView(std::move(config));
        window_->layout()->addWidget(view);
        ASSERT_TRUE(waitUntil([&] { return view.isNull(); }));
        // Runs what was still queued when the view went, so that trouble from it shows up in this
        // round.
        testing_support::drainEvents();
    }
}

TEST_F(WebViewScriptsTest, EvaluatingAScriptAnswersItsValueAsJson)
{
    ViewRecord &record = newRecord();
    WindowsWebView *view = openWithPage(record, onlyBlank, QStringLiteral("<html><body>values</body></html>"));
    struct Case {
        QString script;
        std::optional<QJsonValue> value;
    };
    // The object literal is in parentheses because a script that begins with a brace would be read
    // as a block. `undefined` has no JSON form and is expected as an empty optional.
    const Case cases[] = {
        {QStringLiteral("1 + 1"), QJsonValue(2)},
        {QStringLiteral("'text'"), QJsonValue(QStringLiteral("text"))},
        {QStringLiteral("({a: 'x', b: [true]})"),
         QJsonValue(QJsonObject{{QStringLiteral("a"), QStringLiteral("x")}, {QStringLiteral("b"), QJsonArray{true}}})},
        {QStringLiteral("undefined"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script.toStdString());
        EXPECT_EQ(evaluate(record, c.script), c.value);
    }
    // Copied out so that it is used after its view is gone. On a living page the script would
    // answer 1, so the empty result comes from the removal.
    const WebViewController controller = *record.controller;
    delete view;
    EXPECT_EQ(testing_support::await(controller.evaluateScript(QStringLiteral("1"))), std::nullopt);
}

} // namespace

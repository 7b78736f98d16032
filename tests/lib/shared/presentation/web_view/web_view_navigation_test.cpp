/*
 * Checks which navigations a view lets through, which load results reach its callbacks, and what
 * still works after its removal. Three witnesses are compared: `asking` wraps a rule and logs the
 * addresses it was asked about in `asked_`, `server_` knows which paths were requested, and the
 * page's `loadingChanged` signal tells what the engine did. The callback counters in `ViewRecord`
 * are then held against them. `asked_` and `server_` live for a whole test, so loops clear the
 * first and use separate paths for the second.
 */
#include "web_view_fixture.h"

#include <QWebEngineLoadingInfo>

using namespace web_view_testing;

namespace {

class WebViewNavigationTest : public WebViewFixture {
protected:
    // A rule that remembers every address it was asked about.
    std::function<bool(const QString &)> asking(std::function<bool(const QString &)> rule)
    {
        // The lambda writes into the fixture, which works because `TearDown` destroys the window,
        // and the views in it, before `asked_` goes.
        return [this, rule](const QString &url) {
            asked_.append(url);
            return rule(url);
        };
    }

    QStringList asked_;
    TinyHttpServer server_;
};

// The placeholder takes the link's first address. The text "away" serves as a marker: finding it
// later proves that the page was not replaced.
const QString kLinkPage = QStringLiteral(R"(<html><body>
<a id="link" href="%1">away</a>
</body></html>)");

TEST_F(WebViewNavigationTest, NavigationsGoAheadOnlyWhenTheRuleSaysSo)
{
    struct Way {
        const char *what;
        QString path;
        std::function<void(const ViewRecord &, const QUrl &)> start;
        // A refused navigation of the main frame that the engine started ends "stopped".
        bool endsStopped;
    };
    // Two ways end without "stopped" when refused: the owner's load is turned down before the
    // engine starts anything, and the iframe is not the main frame.
    const Way ways[] = {
        {"the owner's load", QStringLiteral("/owner"),
         [](const ViewRecord &r, const QUrl &url) { r.controller->loadUrl(url); }, false},
        {"a link click", QStringLiteral("/link"),
         [this](const ViewRecord &r, const QUrl &url) {
             evaluate(r, QStringLiteral("document.getElementById('link').href = '%1';"
                                          "document.getElementById('link').click();")
                               .arg(url.toString()));
         },
         true},
        {"a script", QStringLiteral("/script"),
         [this](const ViewRecord &r, const QUrl &url) {
             evaluate(r, QStringLiteral("window.location = '%1'; 0").arg(url.toString()));
         },
         true},
        {"a frame", QStringLiteral("/frame"),
         [this](const ViewRecord &r, const QUrl &url) {
             // The final 0 makes the script's value a plain number, where `appendChild` would
             // leave the frame element.
             evaluate(r, QStringLiteral("var f = document.createElement('iframe'); f.src = '%1';"
                                          "document.body.appendChild(f); 0")
                               .arg(url.toString()));
         },
         false},
    };
    for (const bool allowed : {false, true}) {
        for (const Way &way : ways) {
            SCOPED_TRACE(std::string(way.what) + (allowed ? ", allowed" : ", refused"));
            // The server remembers requested paths for the whole test. With an address for each
            // round, such as /link and /link-allowed, a request from one round cannot pass for
            // another's.
            const QUrl target = server_.url(way.path + (allowed ? QStringLiteral("-allowed") : QString()));
            server_.route(target.path(), {.body = "<html><body>arrived</body></html>"});
            asked_.clear();
            // The assistant's rule, or one that also lets this server in.
            ViewRecord &record = newRecord();
            const QString server = server_.url(QString()).toString();
            WindowsWebView *view = openWithPage(
                record,
                asking([allowed, server](const QString &url) { return onlyBlank(url) || (allowed && url.startsWith(server)); }),
                kLinkPage.arg(QStringLiteral("about:blank")));
            // The start page itself went through the rule, once. From this known state the count
            // taken after `way.start` belongs to the navigation under test.
            ASSERT_EQ(asked_, QStringList{QStringLiteral("about:blank")});

            QList<QPair<QWebEngineLoadingInfo::LoadStatus, QUrl>> statuses;
            QObject::connect(record.controller->page(), &QWebEnginePage::loadingChanged,
                             [&statuses](const QWebEngineLoadingInfo &info) { statuses.append({info.status(), info.url()}); });
            way.start(record, target);
            // Being asked is what allowed and refused rounds have in common; from here on they
            // differ.
            ASSERT_TRUE(waitUntil([&] { return asked_.contains(target.toString()); }));
            if (allowed) {
                ASSERT_TRUE(waitUntil([&] { return server_.wasRequested(target.path()); }));
                // Asked once, the owner's load included.
                EXPECT_EQ(asked_.count(target.toString()), 1);
            } else {
                // The rule refuses before any request goes out.
                if (way.endsStopped)
                    ASSERT_TRUE(waitUntil([&] { return statuses.contains({QWebEngineLoadingInfo::LoadStoppedStatus, target}); }));
                // Asking the page itself shows that it is still the start page: its address, a
                // blank, then the link's text. The answer also takes a trip through the engine,
                // which gives a wrongly started request time to reach the server.
                const std::optional<QJsonValue> shown =
                    evaluate(record, QStringLiteral("location.href + ' ' + document.body.textContent.trim()"));
                ASSERT_TRUE(shown.has_value());
                EXPECT_EQ(shown->toString(), QStringLiteral("about:blank away"));
                ui::Microtasks::drain();
                EXPECT_FALSE(server_.wasRequested(target.path()));
                // Refused is no failure.
                EXPECT_EQ(record.failed, 0);
                EXPECT_EQ(record.loaded, 1);
            }
            delete view;
        }
    }
}

TEST_F(WebViewNavigationTest, TheOwnersHtmlIsJudgedByItsBaseAddress)
{
    ViewRecord &record = newRecord();
    openWithPage(record, asking(onlyBlank), QStringLiteral("<html><body>first</body></html>"));
    EXPECT_EQ(record.controller->page()->url(), QUrl(QStringLiteral("about:blank")));
    // Connected after the first page has loaded, so the list starts empty and holds what the three
    // loads below cause.
    QList<QWebEngineLoadingInfo::LoadStatus> statuses;
    QObject::connect(record.controller->page(), &QWebEnginePage::loadingChanged,
                     [&statuses](const QWebEngineLoadingInfo &info) { statuses.append(info.status()); });

    // Elsewhere than about:blank, or a data: address the owner names itself:
    // refused before anything starts.
    record.controller->loadHtml(QStringLiteral("<html><body>elsewhere</body></html>"), server_.url(QStringLiteral("/base")));
    // Read straight after the call, with no event loop in between: the rule is asked inside
    // `loadHtml`, and about the base address.
    EXPECT_EQ(asked_.last(), server_.url(QStringLiteral("/base")).toString());
    record.controller->loadUrl(QUrl(QStringLiteral("data:text/html,<p>typed</p>")));
    EXPECT_TRUE(asked_.last().startsWith(QStringLiteral("data:")));

    // Without a base the html counts as about:blank, which `onlyBlank` accepts.
    record.controller->loadHtml(QStringLiteral("<html><body>second</body></html>"));
    ASSERT_TRUE(waitUntil([&] { return record.loaded == 2; }));
    ui::Microtasks::drain();
    // One started and one succeeded for three loads: the two refused ones left no trace in the
    // engine.
    EXPECT_EQ(statuses, (QList{QWebEngineLoadingInfo::LoadStartedStatus, QWebEngineLoadingInfo::LoadSucceededStatus}));
    EXPECT_EQ(record.loaded, 2);
    EXPECT_EQ(record.failed, 0);
    const std::optional<QJsonValue> text = evaluate(record, QStringLiteral("document.body.textContent"));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->toString(), QStringLiteral("second"));
    EXPECT_EQ(record.controller->page()->url(), QUrl(QStringLiteral("about:blank")));
}

TEST_F(WebViewNavigationTest, OnlyAFailureOfTheMainFrameCallsOnLoadFailed)
{
    const quint16 closed = TinyHttpServer::closedPort();
    server_.route(QStringLiteral("/not-found"), {.status = "404 Not Found", .body = "<html><body>no</body></html>"});
    server_.route(QStringLiteral("/broken"), {.status = "500 Internal Server Error", .body = "<html><body>no</body></html>"});
    // The image and the script have no route and get the server's 404, the first frame gets a
    // routed 404, and the second frame meets a closed port. The page itself arrives with status
    // 200, so it counts as loaded.
    server_.route(QStringLiteral("/with-broken-parts"),
                  {.body = QStringLiteral("<html><body><img src=\"/missing.png\">"
                                          "<script src=\"/missing.js\"></script>"
                                          "<iframe src=\"/not-found\"></iframe>"
                                          "<iframe src=\"http://127.0.0.1:%1/\"></iframe></body></html>")
                               .arg(closed)
                               .toUtf8()});
    struct Case {
        const char *what;
        QUrl url;
        bool fails;
    };
    const Case cases[] = {
        {"a closed port", QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closed)), true},
        {"an HTTP 404", server_.url(QStringLiteral("/not-found")), true},
        {"an HTTP 500", server_.url(QStringLiteral("/broken")), true},
        {"a page whose image, script and frames fail", server_.url(QStringLiteral("/with-broken-parts")), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ViewRecord &record = newRecord();
        WindowsWebView *view = open(record, anything, {}, [url = c.url](WebViewController controller) { controller.loadUrl(url); });
        ASSERT_TRUE(waitUntil([&] { return record.loaded + record.failed > 0; }));
        // Lets a second callback arrive, so that the checks below prove exactly one of the two
        // ran, and ran once.
        testing_support::drainEvents();
        EXPECT_EQ(record.failed, c.fails ? 1 : 0);
        EXPECT_EQ(record.loaded, c.fails ? 0 : 1);
        if (!c.fails) {
            // Without these the case could pass because the broken parts were never asked for.
            EXPECT_TRUE(server_.wasRequested(QStringLiteral("/missing.png")));
            EXPECT_TRUE(server_.wasRequested(QStringLiteral("/not-found")));
        }
        delete view;
    }
}

TEST_F(WebViewNavigationTest, ALoadThatEndsAfterTheViewWasRemovedCallsNothing)
{
    server_.route(QStringLiteral("/slow-page"), {.body = "<html><body>late</body></html>"});
    server_.route(QStringLiteral("/slow-error"), {.status = "404 Not Found", .body = "<html><body>late</body></html>"});
    for (const QString &path : {QStringLiteral("/slow-page"), QStringLiteral("/slow-error")}) {
        SCOPED_TRACE(path.toStdString());
        // Held before the view opens: a path that is not held is answered at once, and the load
        // could end before the view is removed.
        server_.hold(path);
        asked_.clear();
        ViewRecord &record = newRecord();
        WindowsWebView *view = open(record, asking(anything), {}, [url = server_.url(path)](WebViewController c) { c.loadUrl(url); });
        ASSERT_TRUE(waitUntil([&] { return server_.wasRequested(path); }));
        QList<QWebEngineLoadingInfo::LoadStatus> statuses;
        QObject::connect(record.controller->page(), &QWebEnginePage::loadingChanged,
                         [&statuses](const QWebEngineLoadingInfo &info) { statuses.append(info.status()); });
        // Marks the view as removed but leaves the object and its page alive, so the engine can
        // still finish the load and report it to `statuses`.
        ui::markUnmounted(view);
        server_.release(path);
        // Waits for an end of either kind, as one path delivers a page and the other an error.
        ASSERT_TRUE(waitUntil([&] { return !statuses.isEmpty() && statuses.last() != QWebEngineLoadingInfo::LoadStartedStatus; }));
        ui::Microtasks::drain();
        EXPECT_EQ(record.loaded + record.failed, 0);

        // Nor does it navigate any more, for the owner or the page, without even asking the rule.
        asked_.clear();
        statuses.clear();
        record.controller->loadUrl(QUrl(QStringLiteral("about:blank")));
        record.controller->loadUrl(server_.url(QStringLiteral("/by-owner")));
        // The rule here is `anything`, so what stops these three attempts is the removal. The
        // owner's two leave no status; the page's own gives the started and stopped pair expected
        // below.
        evaluate(record, QStringLiteral("window.location = '%1'; 0").arg(server_.url(QStringLiteral("/by-page")).toString()));
        ASSERT_TRUE(waitUntil([&] { return statuses.contains(QWebEngineLoadingInfo::LoadStoppedStatus); }));
        ui::Microtasks::drain();
        EXPECT_EQ(statuses, (QList{QWebEngineLoadingInfo::LoadStartedStatus, QWebEngineLoadingInfo::LoadStoppedStatus}));
        EXPECT_FALSE(server_.wasRequested(QStringLiteral("/by-owner")));
        EXPECT_FALSE(server_.wasRequested(QStringLiteral("/by-page")));
        // The late answer did arrive in the page, and none of the attempts moved it from there.
        EXPECT_EQ(record.controller->page()->url(), server_.url(path));
        EXPECT_TRUE(asked_.isEmpty());
        EXPECT_EQ(record.loaded + record.failed, 0);
        delete view;
    }
}

} // namespace

#pragma once

#include "shared/presentation/web_view/web_view_controller.h"
#include "shared/utils/async.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>

class QWebEngineProfile;
class QWebEngineView;
class WebViewPage;

// A web page inside the application, on the browser environment every web
// view shares. The owner decides every navigation, loads content through the
// controller it gets in `onCreated`, and hears of failures through
// `onLoadFailed` (nothing is raised). Pages reach the application only through
// the named script handlers, one text per call:
//   mirvoHost.callHandler(name, text)   // a promise, resolved once delivered
// Handlers run after the page's call has been answered, so they may remove
// the view; `allowsNavigation` answers at once and must not.
// Until the browser view exists this is an empty box filling its space.
class WindowsWebView : public QWidget {
    Q_OBJECT

public:
    using ScriptHandlers = std::map<QString, std::function<void(const QString &)>>;

    struct Config {
        // A navigation (the owner's, a link's, a script's, a frame's) goes ahead only when this answers true.
        std::function<bool(const QString &url)> allowsNavigation;
        // Once the browser view exists, after the handlers are registered.
        std::function<void(WebViewController)> onCreated;
        // The environment could not be made, or a load of the main frame failed.
        std::function<void()> onLoadFailed;
        // A page finished loading.
        std::function<void()> onPageLoaded;
        // With any handler the page cannot be zoomed.
        ScriptHandlers scriptHandlers;
    };

    explicit WindowsWebView(Config config, QWidget *parent = nullptr);
    ~WindowsWebView() override;

    // The browser view, none until the environment is ready.
    QWebEngineView *browserView() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Task<> initialize_();
    void createBrowserView_(QWebEngineProfile *profile);
    void deliver_(const QString &name, const QString &text);
    void notifyLater_(std::function<void()> Config::*callback);

    const Config config_;
    QPointer<QWebEngineView> browser_;
    QPointer<WebViewPage> page_;
};

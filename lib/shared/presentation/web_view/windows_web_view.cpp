#include "shared/presentation/web_view/windows_web_view.h"

#include "shared/app/frame_scheduler.h"
#include "shared/app/view.h"
#include "shared/presentation/web_view/web_view_environment.h"
#include "shared/presentation/web_view/web_view_page.h"

#include <QChildEvent>
#include <QFile>
#include <QNativeGestureEvent>
#include <QApplication>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <QCoreApplication>
#include <QTouchEvent>
#include <QWheelEvent>
#include <exception>
#include <utility>

namespace {

const QString kBridgeName = QStringLiteral("mirvoHandlers");

// Runs in the page's own world before its first script: `mirvoHost.callHandler`
// queues calls until the channel is connected, then hands each to the bridge.
// The channel's client stays inside the closure; only `mirvoHost` is left behind.
QString handlerScriptSource()
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    const QString channelClient = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    return QStringLiteral("(function () {\n") + channelClient + QStringLiteral(R"(
var queued = [];
var bridge = null;
function send(name, args, resolve) {
    bridge.call(name, args, function () { resolve(); });
}
new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.%1;
    queued.splice(0).forEach(function (call) { send(call[0], call[1], call[2]); });
});
Object.defineProperty(window, 'mirvoHost', {
    value: Object.freeze({
        callHandler: function (name) {
            var args = Array.prototype.slice.call(arguments, 1);
            return new Promise(function (resolve) {
                if (bridge) send(name, args, resolve);
                else queued.push([name, args, resolve]);
            });
        }
    })
});
})();
)").arg(kBridgeName);
}

QWebEngineScript handlerScript()
{
    QWebEngineScript script;
    script.setName(QStringLiteral("mirvo-handlers"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(handlerScriptSource());
    return script;
}

bool isZoomGesture(const QEvent *event)
{
    if (event->type() == QEvent::Wheel)
        return static_cast<const QWheelEvent *>(event)->modifiers().testFlag(Qt::ControlModifier);
    if (event->type() == QEvent::NativeGesture) {
        const Qt::NativeGestureType gesture = static_cast<const QNativeGestureEvent *>(event)->gestureType();
        return gesture == Qt::ZoomNativeGesture || gesture == Qt::SmartZoomNativeGesture;
    }
    return false;
}

// Stops a touch sequence of two or more fingers (a pinch) before it reaches
// the browser's widgets. It filters the whole application: the engine's own
// filter on its render widget would otherwise see the touches first.
class WebViewPinchStop final : public QObject {
public:
    WebViewPinchStop(QWidget *browser, QObject *owner) : QObject(owner), browser_(browser)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::TouchBegin && type != QEvent::TouchUpdate && type != QEvent::TouchEnd &&
            type != QEvent::TouchCancel)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || !browser_ || !browser_->isAncestorOf(widget))
            return false;
        if (type == QEvent::TouchCancel)
            return std::exchange(pinching_, false);
        auto *touch = static_cast<QTouchEvent *>(event);
        if (!pinching_ && touch->pointCount() >= 2) {
            if (type != QEvent::TouchBegin) {
                // The page saw the first finger go down: its touch ends here.
                QTouchEvent cancel(QEvent::TouchCancel, touch->pointingDevice(), touch->modifiers());
                QCoreApplication::sendEvent(watched, &cancel);
            }
            pinching_ = true;
        }
        if (!pinching_)
            return false;
        if (type == QEvent::TouchEnd)
            pinching_ = false;
        // Taken: the rest of the sequence still comes here, and no mouse is made of it.
        event->accept();
        return true;
    }

private:
    QPointer<QWidget> browser_;
    bool pinching_ = false;
};

} // namespace

WindowsWebView::WindowsWebView(Config config, QWidget *parent) : QWidget(parent), config_(std::move(config))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Starts on the next loop turn: no callback runs inside the constructor.
    QMetaObject::invokeMethod(this, [this] { runDetached(initialize_()); }, Qt::QueuedConnection);
}

WindowsWebView::~WindowsWebView() = default;

QWebEngineView *WindowsWebView::browserView() const { return browser_.data(); }

Task<> WindowsWebView::initialize_()
{
    ui::ViewGuard guard(this);
    QWebEngineProfile *profile = nullptr;
    try {
        auto environment = WebViewEnvironment::obtain();
        profile = co_await std::move(environment);
    } catch (const std::exception &e) {
        qWarning().noquote() << "The web view has no browser environment:" << e.what();
    }
    if (!guard)
        co_return;
    if (!profile) {
        if (config_.onLoadFailed)
            config_.onLoadFailed();
        co_return;
    }
    createBrowserView_(profile);
    if (config_.onCreated)
        config_.onCreated(WebViewController(page_));
}

void WindowsWebView::createBrowserView_(QWebEngineProfile *profile)
{
    auto *browser = new QWebEngineView(this);
    browser_ = browser;
    auto *page = new WebViewPage(profile, this, config_.allowsNavigation, browser);
    page_ = page;
    if (!config_.scriptHandlers.empty()) {
        auto *channel = new QWebChannel(page);
        channel->registerObject(kBridgeName, new WebViewBridge(
                                                 [this](const QString &name, const QString &text) { deliver_(name, text); },
                                                 channel));
        page->setWebChannel(channel, QWebEngineScript::MainWorld);
        page->scripts().insert(handlerScript());
        // The render widget comes and goes with the page; zoom gestures stop at it.
        browser->installEventFilter(this);
        new WebViewPinchStop(browser, this);
    }
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        // Only the main frame's loads arrive here; a navigation the rule refused is "stopped".
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
            notifyLater_(&Config::onLoadFailed);
        else if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
            notifyLater_(&Config::onPageLoaded);
    });
    browser->setPage(page);
    layout()->addWidget(browser);
}

bool WindowsWebView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == browser_) {
        if (event->type() == QEvent::ChildAdded) {
            if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
                child->installEventFilter(this);
        }
    } else if (isZoomGesture(event)) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The page's call is answered first, then the handler runs: it may remove
// this view without pulling the page from under the channel.
void WindowsWebView::deliver_(const QString &name, const QString &text)
{
    ui::Microtasks::schedule([view = QPointer<WindowsWebView>(this), name, text] {
        if (!ui::isMounted(view))
            return;
        const auto handler = view->config_.scriptHandlers.find(name);
        if (handler != view->config_.scriptHandlers.end() && handler->second)
            handler->second(text);
    });
}

// Load signals come from inside the engine, which must not see its page deleted.
void WindowsWebView::notifyLater_(std::function<void()> Config::*callback)
{
    ui::Microtasks::schedule([view = QPointer<WindowsWebView>(this), callback] {
        if (ui::isMounted(view) && view->config_.*callback)
            (view->config_.*callback)();
    });
}

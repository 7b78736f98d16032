/*
 * Decides what a page may do: navigations go to the owner's rule, while permissions, dialogs and
 * file choices are refused. An owner's load is judged first and noted, then recognised when the
 * engine asks about it. The bridge separately checks the shape of script calls before passing them
 * on.
 */
#include "shared/presentation/web_view/web_view_page.h"

#include "shared/app/view.h"

#include <QJsonArray>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <utility>

WebViewPage::WebViewPage(QWebEngineProfile *profile, QWidget *view,
                         std::function<bool(const QString &)> allowsNavigation, QObject *parent)
    : QWebEnginePage(profile, parent), view_(view), allowsNavigation_(std::move(allowsNavigation))
{
    // Camera, microphone, location, notifications, pointer lock, screen capture.
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl &origin, Feature feature) { setFeaturePermission(origin, feature, PermissionDeniedByUser); });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fullScreenRequested, this,
            [](QWebEngineFullScreenRequest request) { request.reject(); });
}

void WebViewPage::loadOwnerUrl(const QUrl &url)
{
    if (!allows(url))
        return;
    // Noted before the load starts, because the engine may ask about the navigation during that
    // call.
    ownerLoad_ = OwnerLoad{url, false};
    load(url);
}

void WebViewPage::loadOwnerHtml(const QString &html, const QUrl &baseUrl)
{
    if (!allows(baseUrl))
        return;
    ownerLoad_ = OwnerLoad{QUrl(), true};
    setHtml(html, baseUrl);
}

// Refuses everything when the view is gone or no rule is set. The view is tested first, so the
// rule is not called after it has gone.
bool WebViewPage::allows(const QUrl &url) const
{
    return ui::isMounted(view_) && url.isValid() && !url.isEmpty() && allowsNavigation_
        && allowsNavigation_(url.toString());
}

bool WebViewPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // No page starts a typed navigation: only the owner's load matches, and
    // the rule has answered for it (for HTML, by its base address).
    if (isMainFrame && type == NavigationTypeTyped) {
        // Taken out whether or not it matches, so one note admits at most one navigation. After an
        // owner's load of A, a typed request for A passes; one for B uses up the note and goes to
        // the rule.
        const std::optional<OwnerLoad> owner = std::exchange(ownerLoad_, std::nullopt);
        if (owner && (owner->html ? url.scheme() == QLatin1String("data") : url == owner->url))
            return ui::isMounted(view_);
    }
    return allows(url);
}

void WebViewPage::javaScriptAlert(const QUrl &, const QString &) {}

// False answers the script as if the user had cancelled.
bool WebViewPage::javaScriptConfirm(const QUrl &, const QString &) { return false; }

bool WebViewPage::javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) { return false; }

QStringList WebViewPage::chooseFiles(FileSelectionMode, const QStringList &, const QStringList &) { return {}; }

WebViewBridge::WebViewBridge(std::function<void(const QString &, const QString &)> deliver, QObject *parent)
    : QObject(parent), deliver_(std::move(deliver))
{
}

// The name "save" with ["x"] delivers "save" and "x"; [], [1] and ["x", "y"] are dropped silently.
// `deliver_` is called untested, so it must hold a function.
void WebViewBridge::call(const QJsonValue &name, const QJsonValue &arguments)
{
    if (!name.isString() || !arguments.isArray())
        return;
    const QJsonArray list = arguments.toArray();
    if (list.size() != 1 || !list.first().isString())
        return;
    deliver_(name.toString(), list.first().toString());
}

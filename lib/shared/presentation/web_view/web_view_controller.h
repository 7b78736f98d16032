#pragma once

#include "shared/utils/async.h"

#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <optional>

class QWebEnginePage;
class WebViewPage;

// What the owner of a web view drives the page with; handed over once the
// browser view exists. Every load still passes the view's navigation rule.
// Once the view is gone the calls do nothing.
class WebViewController {
public:
    WebViewController() = default;

    void loadUrl(const QUrl &url) const;
    // HTML text as the page (text/html, UTF-8) at the base address.
    void loadHtml(const QString &html, const QUrl &baseUrl = QUrl(QStringLiteral("about:blank"))) const;
    // Runs a script in the page; its completion value read as JSON, none when
    // it gives none (or the page went away).
    Task<std::optional<QJsonValue>> evaluateScript(QString script) const;

    QWebEnginePage *page() const;

private:
    friend class WindowsWebView;
    explicit WebViewController(WebViewPage *page);

    QPointer<WebViewPage> page_;
};

/*
 * Forwards loads and scripts to a page it holds weakly, so a call after the page is gone falls
 * through. A script run turns the engine's callback into a task, which ends with either the
 * script's answer or the page's destruction.
 */
#include "shared/presentation/web_view/web_view_controller.h"

#include "shared/presentation/web_view/web_view_page.h"
#include "shared/utils/completion.h"

#include <QWebEngineScript>
#include <memory>

WebViewController::WebViewController(WebViewPage *page) : page_(page) {}

QWebEnginePage *WebViewController::page() const { return page_.data(); }

void WebViewController::loadUrl(const QUrl &url) const
{
    if (page_)
        page_->loadOwnerUrl(url);
}

void WebViewController::loadHtml(const QString &html, const QUrl &baseUrl) const
{
    if (page_)
        page_->loadOwnerHtml(html, baseUrl);
}

Task<std::optional<QJsonValue>> WebViewController::evaluateScript(QString script) const
{
    // Copied into the task: nothing after the wait touches the controller, which may be gone by
    // then.
    QPointer<WebViewPage> page = page_;
    if (!page)
        co_return std::nullopt;
    Completion<std::optional<QJsonValue>> done;
    // A page that goes away before answering answers none.
    auto gone = std::make_shared<QMetaObject::Connection>(
        QObject::connect(page, &QObject::destroyed, [done]() mutable { done.complete(std::optional<QJsonValue>()); }));
    page->runJavaScript(script, QWebEngineScript::MainWorld, [done, gone](const QVariant &value) mutable {
        // The answer came first, so the page's later destruction must not complete the result
        // again.
        QObject::disconnect(*gone);
        if (value.isValid())
            done.complete(std::optional<QJsonValue>(QJsonValue::fromVariant(value)));
        else
            done.complete(std::optional<QJsonValue>());
    });
    auto answered = done.wait();
    co_return co_await std::move(answered);
}

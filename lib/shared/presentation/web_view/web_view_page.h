#pragma once

#include <QJsonValue>
#include <QPointer>
#include <QWebEnginePage>
#include <QWidget>
#include <functional>
#include <optional>

// The page of a web view: every navigation goes through the owner's rule,
// every permission request is denied, and the page's own dialogs and file
// choosers never reach the screen.
class WebViewPage : public QWebEnginePage {
    Q_OBJECT

public:
    WebViewPage(QWebEngineProfile *profile, QWidget *view, std::function<bool(const QString &)> allowsNavigation,
                QObject *parent);

    // The owner's loads, judged here: the engine never asks about some
    // addresses (about:blank), and shows HTML text under a data: address.
    void loadOwnerUrl(const QUrl &url);
    // HTML text (UTF-8) as the page at `baseUrl`, when the rule allows that address.
    void loadOwnerHtml(const QString &html, const QUrl &baseUrl);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                          QString *result) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                            const QStringList &acceptedMimeTypes) override;

private:
    bool allows(const QUrl &url) const;

    QPointer<QWidget> view_;
    const std::function<bool(const QString &)> allowsNavigation_;
    // An owner's load already judged, expected back as the next typed navigation.
    struct OwnerLoad {
        QUrl url;
        bool html = false;
    };
    std::optional<OwnerLoad> ownerLoad_;
};

// The one object page scripts reach: a call by handler name with the list of
// its arguments. Only a text name with exactly one text argument is passed on.
class WebViewBridge : public QObject {
    Q_OBJECT

public:
    WebViewBridge(std::function<void(const QString &name, const QString &text)> deliver, QObject *parent);

    Q_INVOKABLE void call(const QJsonValue &name, const QJsonValue &arguments);

private:
    const std::function<void(const QString &, const QString &)> deliver_;
};

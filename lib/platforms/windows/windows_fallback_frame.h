#pragma once

#include "shared/app/view.h"

#include <QPointer>
#include <QString>
#include <functional>

class QLabel;
class QToolButton;

namespace app {

class WindowsWindowChrome;

// A frame with its own caption for the screens shown outside the workspace (the
// splash and the load failure): once the Windows chrome above it knows the
// window's state, a title bar with the title and the caption buttons sits above
// the child; otherwise the child alone.
class WindowsFallbackFrame : public ui::View {
    Q_OBJECT

public:
    using Translate = std::function<QString(const QString &key)>;

    WindowsFallbackFrame(QString title, Translate translate, QWidget *child, QWidget *parent = nullptr);

    void setTitle(QString title, Translate translate);
    QWidget *child() const { return child_; }
    QWidget *titleBar() const { return titleBar_; }
    bool showsTitleBar() const;

    static constexpr int kCaptionButtonWidth = 46;
    static constexpr int kCaptionButtonHeight = 28;

protected:
    void rebuild() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString title_;
    Translate translate_;
    QWidget *child_;
    QWidget *titleBar_;
    QLabel *titleLabel_;
    QToolButton *minimize_, *maximize_, *close_;
    WindowsWindowChrome *chrome_ = nullptr; // outlives the frame (both belong to the start-up view)
    QPoint pressAt_;
    bool tracking_ = false;
};

} // namespace app

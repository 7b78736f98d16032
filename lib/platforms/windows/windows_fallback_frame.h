#pragma once

#include "shared/app/view.h"

#include <QString>
#include <functional>

namespace app {

class WindowsCaptionButtons;
class WindowsTitlebarDragRegion;
class WindowsWindowChrome;
class WindowsWindowTitle;

// A frame with its own caption for the screens shown outside the workspace (the
// splash and the load failure): once the Windows chrome above it knows the
// window's state, a title bar above the child (a drag region that reports
// itself to the host, around the title and the caption buttons, on the low
// surface container); otherwise the child alone.
class WindowsFallbackFrame : public ui::View {
    Q_OBJECT

public:
    using Translate = std::function<QString(const QString &key)>;

    WindowsFallbackFrame(QString title, Translate translate, QWidget *child, QWidget *parent = nullptr);

    void setTitle(QString title, Translate translate);
    QWidget *child() const { return child_; }
    // None while the frame shows no caption.
    WindowsTitlebarDragRegion *titleBar() const { return titleBar_; }
    WindowsWindowTitle *windowTitle() const { return title_; }
    WindowsCaptionButtons *captionButtons() const { return buttons_; }
    bool showsTitleBar() const { return titleBar_ != nullptr; }

protected:
    void rebuild() override;

private:
    void buildTitleBar(WindowsWindowChrome *chrome);

    QString titleText_;
    Translate translate_;
    QWidget *child_;
    WindowsWindowChrome *chrome_ = nullptr; // outlives the frame (both belong to the start-up view)
    WindowsTitlebarDragRegion *titleBar_ = nullptr;
    WindowsWindowTitle *title_ = nullptr;
    WindowsCaptionButtons *buttons_ = nullptr;
};

} // namespace app

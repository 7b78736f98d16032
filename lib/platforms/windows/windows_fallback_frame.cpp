/*
 * Puts a caption above a child widget while a window chrome can be found from the frame, and shows
 * the child alone otherwise. The constructor and setTitle() both lead to rebuild(), which looks up
 * the chrome, has buildTitleBar() replace the caption if that pointer changed, and then passes the
 * current colours, title and translation to it. The layout and the child stay in place throughout;
 * just the item above the child comes and goes.
 */
#include "platforms/windows/windows_fallback_frame.h"

#include "platforms/windows/windows_caption_buttons.h"
#include "platforms/windows/windows_titlebar_drag_region.h"
#include "platforms/windows/windows_window_chrome.h"
#include "platforms/windows/windows_window_title.h"
#include "shared/app/theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace app {

WindowsFallbackFrame::WindowsFallbackFrame(QString title, Translate translate, QWidget *child, QWidget *parent)
    : View(parent), titleText_(std::move(title)), translate_(std::move(translate)), child_(child)
{
    setObjectName(QStringLiteral("windows-fallback-frame"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(child_, 1);
    rebuild();
}

void WindowsFallbackFrame::setTitle(QString title, Translate translate)
{
    titleText_ = std::move(title);
    translate_ = std::move(translate);
    markNeedsRebuild();
}

void WindowsFallbackFrame::buildTitleBar(WindowsWindowChrome *chrome)
{
    // The title and button pointers are cleared along with the bar: rebuild() tests titleBar_
    // alone before it uses all three.
    delete titleBar_;
    titleBar_ = nullptr;
    title_ = nullptr;
    buttons_ = nullptr;
    chrome_ = chrome;
    if (!chrome_)
        return;
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("windows-title-row"));
    title_ = new WindowsWindowTitle(chrome_, titleText_, row);
    buttons_ = new WindowsCaptionButtons(chrome_, translate_, row);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    rowLayout->addWidget(title_, 1);
    rowLayout->addWidget(buttons_);
    titleBar_ = new WindowsTitlebarDragRegion(chrome_, row, true, this);
    titleBar_->setObjectName(QStringLiteral("windows-title-bar"));
    titleBar_->setAutoFillBackground(true);
    // The child was added by the constructor, so index 0 places the bar above it. The cast relies
    // on the constructor's QVBoxLayout.
    static_cast<QVBoxLayout *>(layout())->insertWidget(0, titleBar_);
}

void WindowsFallbackFrame::rebuild()
{
    WindowsWindowChrome *chrome = WindowsWindowChromeScope::maybeOf(this);
    if (chrome != chrome_)
        buildTitleBar(chrome);
    if (!titleBar_)
        return;
    // The caption sits on the low surface container, above the page's surface.
    const ColorScheme &scheme = ui::Theme::of(this).scheme();
    QPalette bar = titleBar_->palette();
    // A surfaceContainerLow of 0 counts as unset, and the plain surface colour stands in.
    bar.setColor(QPalette::Window,
                 ui::roleColor(scheme.surfaceContainerLow ? scheme.surfaceContainerLow : scheme.surface));
    titleBar_->setPalette(bar);
    title_->setTitle(titleText_);
    buttons_->setTranslate(translate_);
}

} // namespace app

#include "platforms/windows/windows_fallback_frame.h"

#include "platforms/windows/windows_window_chrome.h"
#include "shared/app/theme.h"
#include "shared/presentation/common/input/desktop_input_target.h"
#include "shared/presentation/common/kit/labels.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace app {

namespace {

enum class Glyph { minimize, maximize, restore, close };

QIcon glyphIcon(Glyph glyph, QColor color)
{
    QPixmap pixmap(32, 32);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1));
    switch (glyph) {
    case Glyph::minimize: p.drawLine(QPointF(3, 8.5), QPointF(13, 8.5)); break;
    case Glyph::maximize: p.drawRect(QRectF(3.5, 3.5, 9, 9)); break;
    case Glyph::restore:
        p.drawRect(QRectF(3.5, 5.5, 7, 7));
        p.drawPolyline(QPolygonF({QPointF(5.5, 5.5), QPointF(5.5, 3.5), QPointF(12.5, 3.5), QPointF(12.5, 10.5),
                                  QPointF(10.5, 10.5)}));
        break;
    case Glyph::close:
        p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
        break;
    }
    return QIcon(pixmap);
}

QToolButton *captionButton(const QString &name, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QStringLiteral("windows-caption-") + name);
    b->setFixedSize(WindowsFallbackFrame::kCaptionButtonWidth, WindowsFallbackFrame::kCaptionButtonHeight);
    b->setIconSize(QSize(16, 16));
    b->setAutoRaise(true);
    return b;
}

} // namespace

WindowsFallbackFrame::WindowsFallbackFrame(QString title, Translate translate, QWidget *child, QWidget *parent)
    : View(parent), title_(std::move(title)), translate_(std::move(translate)), child_(child)
{
    setObjectName(QStringLiteral("windows-fallback-frame"));
    titleBar_ = new QWidget(this);
    titleBar_->setObjectName(QStringLiteral("windows-title-bar"));
    titleBar_->setAutoFillBackground(true);
    titleBar_->installEventFilter(this);
    // The caption drags the window: the host treats it as part of the window.
    desktop_input_target::mark(titleBar_, DesktopInputTarget::control);
    titleLabel_ = new PlainLabel(titleBar_);
    titleLabel_->setObjectName(QStringLiteral("windows-window-title"));
    titleLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleLabel_->setContentsMargins(14, 0, 8, 0);
    minimize_ = captionButton(QStringLiteral("minimize"), titleBar_);
    maximize_ = captionButton(QStringLiteral("maximize"), titleBar_);
    close_ = captionButton(QStringLiteral("close"), titleBar_);
    auto *bar = new QHBoxLayout(titleBar_);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    bar->addWidget(titleLabel_, 1);
    bar->addWidget(minimize_);
    bar->addWidget(maximize_);
    bar->addWidget(close_);
    connect(minimize_, &QToolButton::clicked, this, [this] { if (chrome_) runDetached(chrome_->minimize()); });
    connect(maximize_, &QToolButton::clicked, this, [this] { if (chrome_) runDetached(chrome_->toggleMaximize()); });
    connect(close_, &QToolButton::clicked, this, [this] { if (chrome_) runDetached(chrome_->close()); });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(titleBar_);
    column->addWidget(child_, 1);
    rebuild();
}

void WindowsFallbackFrame::setTitle(QString title, Translate translate)
{
    title_ = std::move(title);
    translate_ = std::move(translate);
    markNeedsRebuild();
}

bool WindowsFallbackFrame::showsTitleBar() const { return !titleBar_->isHidden(); }

void WindowsFallbackFrame::rebuild()
{
    chrome_ = WindowsWindowChromeScope::maybeOf(this);
    titleBar_->setVisible(chrome_ != nullptr);
    if (!chrome_)
        return;
    // The caption sits on the low surface container, above the page's surface.
    QPalette bar = titleBar_->palette();
    bar.setColor(QPalette::Window, ui::roleColor(ui::Theme::of(this).scheme().surfaceContainerLow));
    titleBar_->setPalette(bar);
    const QPalette pal = palette();
    const QColor text = pal.color(chrome_->active() ? QPalette::Active : QPalette::Inactive, QPalette::WindowText);
    titleLabel_->setText(title_);
    const auto tr = [this](const char *key) { return translate_ ? translate_(QString::fromLatin1(key)) : QString(); };
    minimize_->setToolTip(tr("core.window.minimize"));
    minimize_->setEnabled(chrome_->desktopPinned() != true);
    minimize_->setIcon(glyphIcon(Glyph::minimize, text));
    maximize_->setToolTip(tr(chrome_->maximized() ? "core.window.restore" : "core.window.maximize"));
    maximize_->setIcon(glyphIcon(chrome_->maximized() ? Glyph::restore : Glyph::maximize, text));
    close_->setToolTip(tr("core.window.close"));
    close_->setIcon(glyphIcon(Glyph::close, text));
}

bool WindowsFallbackFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != titleBar_ || !chrome_)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        tracking_ = e->buttons() == Qt::LeftButton;
        pressAt_ = e->position().toPoint();
        break;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (tracking_ && e->buttons() != Qt::LeftButton)
            tracking_ = false;
        if (tracking_ && (e->position().toPoint() - pressAt_).manhattanLength() >= 4) {
            tracking_ = false;
            runDetached(chrome_->beginDrag());
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        tracking_ = false;
        if (e->button() == Qt::RightButton)
            runDetached(chrome_->showSystemMenu());
        break;
    }
    case QEvent::MouseButtonDblClick: runDetached(chrome_->toggleMaximize()); break;
    case QEvent::Resize:
    case QEvent::Move:
        runDetached(chrome_->setWindowDragRegion(QRectF(titleBar_->mapTo(window(), QPoint(0, 0)), titleBar_->size())));
        break;
    default: break;
    }
    return false;
}

} // namespace app

#include "shared/app/backdrop.h"

#include "shared/app/frame_scheduler.h"
#include "shared/app/theme.h"
#include "shared/app/view.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QWindow>
#include <cmath>

namespace ui {

namespace {

// After a change beneath, the frames through which the picture is taken again
// at each frame: what follows the change on later turns (lists that build
// their rows again, work after the frame) is pictured too.
constexpr int kSettlingFrames = 10;

// The backdrops covering what lies beneath them, which a view's rebuild may concern.
QList<Backdrop *> &coveringBackdrops()
{
    static QList<Backdrop *> list;
    return list;
}

// While a backdrop covers: the changes of look that reach a widget without a
// view's rebuild (a new palette, font or style, the theme's restyle).
class LookChanges : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::PaletteChange:
        case QEvent::ApplicationPaletteChange:
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::EnabledChange: break;
        default:
            if (!Theme::isRestyleEvent(event))
                return false;
        }
        if (watched->isWidgetType())
            Backdrop::viewRebuilt(static_cast<const QWidget *>(watched));
        return false;
    }
};

void followCovering()
{
    static LookChanges filter;
    static bool installed = false;
    const bool wanted = !coveringBackdrops().isEmpty() && QCoreApplication::instance();
    if (wanted == installed)
        return;
    installed = wanted;
    if (wanted)
        QCoreApplication::instance()->installEventFilter(&filter);
    else if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(&filter);
}

} // namespace

Backdrop::Backdrop(QWidget *owner, Painter painter)
    : QWidget(owner->parentWidget()), owner_(owner), painter_(std::move(painter))
{
    setObjectName(QStringLiteral("backdrop"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    owner->installEventFilter(this);
    // Goes at once: a sibling that outlived its owner would keep painting.
    connect(owner, &QObject::destroyed, this, [this] { delete this; });
    follow();
}

Backdrop::~Backdrop()
{
    coveringBackdrops().removeAll(this);
    followCovering();
    watchCovered({});
}

void Backdrop::viewRebuilt(const QWidget *view)
{
    if (coveringBackdrops().isEmpty())
        return;
    // Copied: a backdrop may go while the others are told.
    const QList<Backdrop *> covering = coveringBackdrops();
    for (Backdrop *backdrop : covering)
        if (coveringBackdrops().contains(backdrop) && !backdrop->picture_.isNull() && backdrop->shows(view))
            backdrop->changedBeneath();
}

void Backdrop::setPainter(Painter painter)
{
    painter_ = std::move(painter);
    update();
}

void Backdrop::setPaintedArea(std::optional<QRegion> area)
{
    if (area == paintedArea_)
        return;
    paintedArea_ = std::move(area);
    clip();
}

void Backdrop::clip()
{
    // An empty mask is none: a backdrop that draws nothing is left unclipped.
    if (paintedArea_ && !covering_)
        setMask(*paintedArea_);
    else
        clearMask();
}

void Backdrop::setCovering(bool covering)
{
    if (covering == covering_)
        return;
    covering_ = covering;
    clip();
    coveredChanged();
    // Opaque, Qt draws nothing of what lies beneath it; see-through again, it draws that anew.
    setAttribute(Qt::WA_OpaquePaintEvent, covering);
    if (covering)
        coveringBackdrops().append(this);
    else
        coveringBackdrops().removeAll(this);
    followCovering();
}

void Backdrop::changedBeneath()
{
    settling_ = kSettlingFrames;
    coveredChanged();
}

void Backdrop::coveredChanged()
{
    picture_ = QImage();
    watchCovered({});
    update();
}

void Backdrop::watchCovered(const QList<QWidget *> &siblings)
{
    for (const QPointer<QWidget> &sibling : std::as_const(covered_))
        if (sibling) {
            sibling->removeEventFilter(this);
            disconnect(sibling, &QObject::destroyed, this, nullptr);
        }
    covered_.clear();
    for (QWidget *sibling : siblings) {
        sibling->installEventFilter(this);
        connect(sibling, &QObject::destroyed, this, [this] { changedBeneath(); });
        covered_.append(sibling);
    }
}

bool Backdrop::shows(const QWidget *widget) const
{
    if (!widget)
        return false;
    // An ancestor's own painting, or something a covered sibling holds.
    if (widget->isAncestorOf(this))
        return true;
    for (const QPointer<QWidget> &sibling : covered_)
        if (sibling && (sibling == widget || sibling->isAncestorOf(widget)))
            return true;
    return false;
}

void Backdrop::takePicture()
{
    QWidget *parent = parentWidget();
    const qreal ratio = devicePixelRatioF();
    const QSize pixels(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
    // In the window's own format, so that text and edges come out as the window draws them.
    const bool translucent = window()->testAttribute(Qt::WA_TranslucentBackground);
    picture_ = QImage(pixels, translucent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    picture_.setDevicePixelRatio(ratio);
    picture_.fill(Qt::transparent);
    ++pictures_;
    if (!parent)
        return;
    QPainter painter(&picture_);
    // The ancestors' own painting, the window's first, as the window draws it.
    QList<QWidget *> ancestors;
    for (QWidget *w = parent; w; w = w->isWindow() ? nullptr : w->parentWidget())
        ancestors.prepend(w);
    for (QWidget *ancestor : std::as_const(ancestors)) {
        // A region given renders from its top left corner at the offset.
        const QPoint at = mapTo(ancestor, QPoint(0, 0));
        const QRect seen = ancestor->rect() & QRect(at, size());
        if (!seen.isEmpty())
            ancestor->render(&painter, seen.topLeft() - at, QRegion(seen),
                             ancestor->isWindow() ? RenderFlags(DrawWindowBackground) : RenderFlags());
    }
    // Then the siblings beneath, lowest first, with what they hold.
    const QList<QWidget *> covered = coveredSiblings();
    for (QWidget *sibling : covered) {
        const QRect seen = sibling->rect() & QRect(pos() - sibling->pos(), size());
        sibling->render(&painter, sibling->pos() - pos() + seen.topLeft(), QRegion(seen), RenderFlags(DrawChildren));
    }
    watchCovered(covered);
    if (settling_ > 0) {
        --settling_;
        ui::FrameScheduler::instance().addPostFrameCallback([self = QPointer<Backdrop>(this)] {
            if (self && self->covering_)
                self->coveredChanged();
        });
    }
}

QList<QWidget *> Backdrop::coveredSiblings() const
{
    QList<QWidget *> covered;
    if (!parentWidget())
        return covered;
    for (QObject *child : parentWidget()->children()) {
        if (child == this)
            break;
        auto *sibling = qobject_cast<QWidget *>(child);
        if (!sibling || sibling->isHidden() || sibling->isWindow())
            continue;
        if (sibling->geometry().intersects(geometry()))
            covered.append(sibling);
    }
    return covered;
}

void Backdrop::ownerShowing()
{
    if (!covering_ || !owner_ || !owner_->isHidden() || settling_ > 0)
        return;
    follow();
    // Polished now, before there is a picture that its polish would take again.
    ensurePolished();
    QWidget *top = window();
    if (!parentWidget() || !isHidden() || top == this || !top->isVisible())
        return;
    QImage drawn = drawnPicture();
    if (drawn.isNull())
        return;
    picture_ = std::move(drawn);
    ++pictures_;
    watchCovered(coveredSiblings());
}

QImage Backdrop::drawnPicture()
{
    QWidget *top = window();
    // A window not exposed holds nothing drawn yet (and draws nothing when asked);
    // one that composes widgets drawn apart (native or texture-backed ones) has
    // pixels of theirs that are not in its image.
    const QWindow *handle = top->windowHandle();
    if (!handle || !handle->isExposed() || handle->surfaceType() != QSurface::RasterSurface
        || !handle->findChildren<QWindow *>(Qt::FindDirectChildrenOnly).isEmpty())
        return {};
    QBackingStore *store = top->backingStore();
    QPaintDevice *device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image || device->paintingActive())
        return {};
    const auto *drawn = static_cast<const QImage *>(device);
    const qreal ratio = devicePixelRatioF();
    if (drawn->devicePixelRatio() != ratio || ratio != std::floor(ratio))
        return {};
    const QRect area(mapTo(top, QPoint(0, 0)), size());
    // Within every ancestor, and nothing shown above it there: the pixels are
    // the ancestors' painting and the siblings' beneath, as a picture draws them.
    const QWidget *below = this;
    for (const QWidget *w = parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        // A widget whose painting is held (a paint hold) still shows an older frame.
        if (!QRect(w->mapTo(top, QPoint(0, 0)), w->size()).contains(area) || w->graphicsEffect()
            || !w->updatesEnabled())
            return {};
        if (w != top && (w->mask() != QRegion() || w->internalWinId()))
            return {};
        bool above = false;
        for (QObject *child : w->children()) {
            auto *sibling = qobject_cast<QWidget *>(child);
            if (sibling == below) {
                above = true;
                continue;
            }
            if (above && sibling && !sibling->isHidden() && !sibling->isWindow()
                && QRect(sibling->mapTo(top, QPoint(0, 0)), sibling->size()).intersects(area))
                return {};
        }
        below = w;
    }
    const QRect pixels(area.topLeft() * int(ratio), area.size() * int(ratio));
    if (!drawn->rect().contains(pixels))
        return {};
    // What waits to be drawn is drawn now (nothing when nothing does), so the
    // pixels are what the window shows.
    QCoreApplication::sendPostedEvents(top, QEvent::UpdateRequest);
    if (store->paintDevice() != device || !drawn->rect().contains(pixels))
        return {};
    const bool translucent = top->testAttribute(Qt::WA_TranslucentBackground);
    QImage picture = drawn->copy(pixels).convertToFormat(translucent ? QImage::Format_ARGB32_Premultiplied
                                                                     : QImage::Format_RGB32);
    picture.setDevicePixelRatio(ratio);
    return picture;
}

void Backdrop::follow()
{
    if (!owner_)
        return;
    if (parentWidget() != owner_->parentWidget()) {
        setParent(owner_->parentWidget());
        coveredChanged();
    }
    // Never a window of its own.
    if (!parentWidget()) {
        hide();
        return;
    }
    setGeometry(owner_->geometry());
    setVisible(!owner_->isHidden());
    stackUnder(owner_);
}

void Backdrop::paintEvent(QPaintEvent *)
{
    if (covering_ && (picture_.isNull() || picture_.deviceIndependentSize() != QSizeF(size())))
        takePicture();
    QPainter painter(this);
    if (covering_) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPoint(0, 0), picture_);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (painter_)
        painter_(painter);
}

bool Backdrop::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == owner_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
        case QEvent::ZOrderChange: follow(); break;
        default: break;
        }
    } else if (!picture_.isNull()) {
        // A covered sibling moved, was resized, shown or hidden.
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide: changedBeneath(); break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace ui

#pragma once

#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <functional>
#include <optional>

class QPainter;

namespace ui {

// What a widget paints beneath itself where it does not take the pointer. A
// mask (`setPointerRegion`) lets clicks through but also clips the widget's
// painting; shadows and dimming around what it shows go on its backdrop
// instead: a sibling kept just below its owner, at the owner's geometry and
// visibility, that never takes the pointer and paints through a callback in
// the owner's coordinates. It goes with its owner.
//
// A backdrop whose owner takes every press over what lies beneath it (a
// modal panel) is told so with `setCovering(true)`: it then draws that content
// itself, from a picture, below its own painting, and stands opaque in front
// of it, so what the owner changes or fades never has the covered content
// drawn again. The picture is what the window draws there (the ancestors' own
// painting, then the siblings beneath in their order), pixel for pixel; it is
// taken again before the next paint once a view it shows has rebuilt, a
// widget there took a new palette, font or style or the theme's restyle, a
// covered sibling moved, was resized, shown or hidden, or the backdrop was
// resized, and then at each of the next frames for a while (what such a change
// brings on later turns). A covered widget's repaint that none of these asked
// for shows once the covering ends.
class Backdrop : public QWidget {
    Q_OBJECT

public:
    using Painter = std::function<void(QPainter &painter)>;

    explicit Backdrop(QWidget *owner, Painter painter = {});
    ~Backdrop() override;

    QWidget *owner() const { return owner_; }
    void setPainter(Painter painter);

    // Where the painter draws, in the owner's coordinates (none: anywhere). The
    // backdrop is clipped to it, so that its showing and its repaints (a fade)
    // draw nothing else of the window again. A covering backdrop draws anywhere.
    void setPaintedArea(std::optional<QRegion> area);

    void setCovering(bool covering);
    bool isCovering() const { return covering_; }
    // The owner is about to show: a covering backdrop takes its picture now,
    // from the pixels the window has drawn there, its pending updates drawn
    // first, so that showing draws nothing of what it covers. Where those
    // pixels may hold something else (a widget shown above it there, a window
    // not drawn into a raster image) the picture is drawn at the first paint.
    void ownerShowing();
    // How often the covered content was pictured (for tests and benchmarks).
    int pictureCount() const { return pictures_; }

    // A view has rebuilt, or a widget's look changed (palette, font, style, the
    // theme's restyle): the covering backdrops whose picture shows it take it again.
    static void viewRebuilt(const QWidget *view);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();
    // The picture is out of date: taken again before the next paint.
    void coveredChanged();
    // Something beneath changed: pictured again now and at the next frames.
    void changedBeneath();
    void takePicture();
    // The picture from the window's pixels, what waits to be drawn drawn
    // first, when they hold only what lies beneath; none otherwise.
    QImage drawnPicture();
    // The siblings beneath that the picture shows.
    QList<QWidget *> coveredSiblings() const;
    void clip();
    void watchCovered(const QList<QWidget *> &siblings);
    // Whether the picture shows what the widget paints.
    bool shows(const QWidget *widget) const;

    QPointer<QWidget> owner_;
    Painter painter_;
    bool covering_ = false;
    std::optional<QRegion> paintedArea_;
    QImage picture_;
    int pictures_ = 0;
    int settling_ = 0;
    QList<QPointer<QWidget>> covered_;
};

} // namespace ui

#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QPainter;

namespace ui {

// What a widget paints beneath itself where it does not take the pointer. A
// mask (`setPointerRegion`) lets clicks through but also clips the widget's
// painting; shadows and dimming around what it shows go on its backdrop
// instead: a sibling kept just below its owner, at the owner's geometry and
// visibility, that never takes the pointer and paints through a callback in
// the owner's coordinates. It goes with its owner.
class Backdrop : public QWidget {
    Q_OBJECT

public:
    using Painter = std::function<void(QPainter &painter)>;

    explicit Backdrop(QWidget *owner, Painter painter = {});

    QWidget *owner() const { return owner_; }
    void setPainter(Painter painter);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();

    QPointer<QWidget> owner_;
    Painter painter_;
};

} // namespace ui

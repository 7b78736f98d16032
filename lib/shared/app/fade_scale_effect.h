#pragma once

#include <QGraphicsEffect>
#include <QtGlobal>

namespace ui {

// A widget drawn at an opacity and a scale about one of its points (its centre
// unless told otherwise), for fades that grow into place. The widget keeps its
// geometry and its input; only its picture changes.
class FadeScaleEffect : public QGraphicsEffect {
public:
    explicit FadeScaleEffect(QObject *parent = nullptr, Qt::Alignment anchor = Qt::AlignCenter);

    void set(double opacity, double scale);
    double opacity() const { return opacity_; }
    double scale() const { return scale_; }

protected:
    void draw(QPainter *painter) override;

private:
    Qt::Alignment anchor_;
    double opacity_ = 1;
    double scale_ = 1;
};

} // namespace ui

#pragma once

#include <QPointer>
#include <QWidget>

// Hairlines drawn over what a pane holds, in outline-variant at 55 %: each
// edge's thickness, 0 for none. Presses pass through.
class HairlineOverlay : public QWidget {
public:
    struct Edges {
        double top = 0.5;
        double left = 0;
        double right = 0;
    };
    HairlineOverlay(const char *key, Edges edges, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Edges edges_;
};

// A section of the macOS workspace: its child fills it and hairlines edge it,
// along the top and the left (heavier where asked) and, where asked, the right.
class MacOSSectionFrame : public QWidget {
public:
    static constexpr double kHairline = 0.5;
    static constexpr double kHeavierEdge = 1;

    MacOSSectionFrame(const char *key, bool heavierLeftEdge, bool rightEdge, QWidget *parent = nullptr);

    // Takes the child into the frame (none: an empty frame).
    void setChild(QWidget *child);
    QWidget *child() const { return child_; }
    HairlineOverlay *edges() const { return edges_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QWidget> child_;
    HairlineOverlay *edges_;
};

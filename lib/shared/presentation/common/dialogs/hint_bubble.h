#pragma once

#include "shared/app/animation.h"
#include "shared/app/view.h"

#include <QColor>
#include <QString>

class ElidedLabel;
class HintBubbleStore;
class IconButton;

namespace ui {
class PaintTransformEffect;
}

// A one-time hint above a control: a small card with a light bulb, one text and
// a close button, pointing down at what it explains. It shows until the user
// closes it, and once closed never again for that user (HintBubbleStore).
// While the store has not answered whether the hint was closed the bubble stays
// hidden (no size); it fades in, growing from its bottom-left corner, once the
// store says it is open, and fades out when closed.
class HintBubble : public ui::View {
    Q_OBJECT

public:
    static constexpr int defaultMaxWidth = 320;
    static constexpr qint64 switchMs = 200;
    static constexpr double scaleFrom = 0.96;
    // Around the card: its sides, and below the arrow.
    static constexpr int sideInset = 16;
    static constexpr int bottomInset = 2;
    static constexpr int cardRadius = 14;
    // The arrow under the card, from the card's left edge.
    static constexpr int arrowLeft = 22;
    static constexpr int arrowWidth = 18;
    static constexpr int arrowHeight = 9;

    // Without a store, the one of the process.
    HintBubble(QString hintId, QString message, int maxWidth = defaultMaxWidth, QWidget *parent = nullptr,
               HintBubbleStore *store = nullptr);
    ~HintBubble() override;

    // The bubble made again with other values: another id decides again
    // whether it shows.
    void setHint(QString hintId, QString message);

    const QString &hintId() const { return hintId_; }
    const QString &message() const { return message_; }
    int maxWidth() const { return maxWidth_; }
    // Whether the bubble is meant to show (it may still be fading).
    bool isShowing() const { return visible_; }
    // The switch between bubble and placeholder: 1 the bubble in place, 0 gone.
    double switchValue() const { return switch_.value(); }
    bool isSwitching() const { return switch_.isRunning(); }

    // The card with its arrow, "hint-bubble-" and the id; none while hidden.
    QWidget *bubble() const;
    IconButton *closeButton() const { return close_; }
    ElidedLabel *messageLabel() const { return text_; }

    // The card's fill and edge for a theme brightness (the arrow takes both).
    static QColor cardColor(bool dark);
    static QColor borderColor(const QColor &outlineVariant, bool dark);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void rebuild() override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Frame;

    void resolve();
    void close();
    void showBubble(bool visible, bool animate);
    void placeChildren();
    void applySwitch();
    int bubbleWidth(int width) const;
    int cardHeight(int bubbleWidth) const;
    // Whether the bubble takes room: shown, or still fading out.
    bool takesRoom() const;

    QString hintId_;
    QString message_;
    int maxWidth_;
    HintBubbleStore *store_;
    bool visible_ = false;
    bool constructing_ = true;

    Frame *frame_ = nullptr;
    QWidget *placeholder_ = nullptr;
    QWidget *icon_ = nullptr;
    ElidedLabel *text_ = nullptr;
    IconButton *close_ = nullptr;
    ui::PaintTransformEffect *effect_ = nullptr;
    ui::Animation switch_{switchMs, ui::Curve::linear};
};

#pragma once

#include "shared/app/theme.h"
#include "shared/utils/clock.h"

#include <QHash>
#include <QWidget>
#include <functional>

// One column of the civil time picker: items on a turning cylinder, one every
// 36 pixels, snapping to an item. Items are made from their index while they
// are in view (a date wheel of millions of days holds no list). Dragging,
// flinging, the mouse wheel and the arrow keys move it; where it comes to rest
// on another item than the selected one, `onSelected` hears the index. Moving
// it from the code (`setSelectedIndex`) never answers as a selection.
class CivilWheel : public ui::Themed<QWidget> {
public:
    using ItemLabel = std::function<QString(int index)>;

    explicit CivilWheel(QString label, QWidget *parent = nullptr);
    ~CivilWheel() override;

    // The items and the selected one. A new item set (another `generation`)
    // drops the cached texts.
    void setItems(int count, ItemLabel itemLabel, quint64 generation);
    // Moves to the index without animation when it is not there already.
    void setSelectedIndex(int index);
    std::function<void(int)> onSelected;

    int itemCount() const { return count_; }
    int selectedIndex() const { return selected_; }
    // Where the wheel stands, in items (fractional while it moves).
    double position() const { return position_; }
    bool isMoving() const { return timer_.isActive() || dragging_; }
    // A move from the code is being shown (no selection may come of it).
    bool isJumping() const { return jumping_; }
    QString itemText(int index) const;
    // The indexes drawn at the current position.
    std::pair<int, int> visibleRange() const;

    // Tests and benchmarks: stand at a position as a fling would pass it.
    void setPositionForTest(double position);
    // Starts a fling at `itemsPerSecond`, as a release of a drag does.
    void fling(double itemsPerSecond);

    static constexpr int kItemExtent = 36;
    static constexpr double kDiameterRatio = 1.7;
    static constexpr double kPerspective = 0.003;
    static constexpr double kMagnification = 1.04;

    QSize sizeHint() const override { return {60, 192}; }

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void animateTo(double target, qint64 durationMs);
    void step();
    void settle();
    double clamp(double position) const;

    QString label_;
    int count_ = 0;
    int selected_ = 0;
    ItemLabel itemLabel_;
    quint64 generation_ = 0;
    mutable QHash<int, QString> texts_;
    double position_ = 0;
    // A run from `from_` to `to_` on the clock.
    ClockTimer timer_;
    double from_ = 0, to_ = 0;
    Instant started_;
    qint64 durationMs_ = 0;
    // A drag: the last pointer samples for the release velocity.
    bool dragging_ = false;
    double lastY_ = 0;
    double velocity_ = 0; // items per second
    Instant lastSample_;
    double wheelRest_ = 0;
    bool jumping_ = false;
};

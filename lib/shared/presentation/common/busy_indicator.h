#pragma once

#include "shared/app/theme.h"
#include "shared/utils/clock.h"

#include <QWidget>

// An indeterminate circular progress indicator `diameter` wide. It turns on
// the clock only while shown.
class BusyIndicator : public ui::Themed<QWidget> {
public:
    // The colour: the primary role, or on-primary over a filled button.
    enum class Tone { primary, onPrimary };

    explicit BusyIndicator(int diameter, QWidget *parent = nullptr, Tone tone = Tone::primary);

    bool isRunning() const { return timer_.isActive(); }

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void step();

    Tone tone_;
    ClockTimer timer_;
    int angle_ = 0;
};

// A thin indeterminate bar across its width (4 high): a primary segment
// sweeping over a primary-container track, on the clock only while shown.
class LinearBusyIndicator : public ui::Themed<QWidget> {
public:
    explicit LinearBusyIndicator(QWidget *parent = nullptr);

    bool isRunning() const { return timer_.isActive(); }
    QSize sizeHint() const override { return {100, kHeight}; }

    static constexpr int kHeight = 4;

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void step();

    ClockTimer timer_;
    int phase_ = 0; // 0..99 of one sweep
};

#pragma once

#include "shared/app/theme.h"
#include "shared/utils/clock.h"

#include <QWidget>
#include <optional>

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

// A thin bar across its width (4 high) over a primary-container track:
// indeterminate, a primary segment sweeping on the clock only while shown; or,
// given a value, the track filled in primary up to that fraction, still.
class LinearBusyIndicator : public ui::Themed<QWidget> {
public:
    explicit LinearBusyIndicator(QWidget *parent = nullptr);

    bool isRunning() const { return timer_.isActive(); }
    // A fraction 0..1 (clamped) shows that much done; none sweeps.
    void setValue(std::optional<double> value);
    std::optional<double> value() const { return value_; }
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
    std::optional<double> value_;
};

#pragma once

#include "shared/app/theme.h"

#include <QAbstractButton>

// An on/off switch in the theme's switch style: a rounded track (the primary
// colour when on) with a round thumb at the end of its state.
class Switch : public ui::Themed<QAbstractButton> {
public:
    explicit Switch(QWidget *parent = nullptr);

    // Drawn smaller (or larger) than the style's size; 1 by default.
    void setScale(double scale);
    double scale() const { return scale_; }

    QSize sizeHint() const override { return {qRound(kTrackWidth * scale_), qRound(kTrackHeight * scale_)}; }
    QSize minimumSizeHint() const override { return sizeHint(); }
    QColor trackColor() const;
    QColor thumbColor() const;

    static constexpr int kTrackWidth = 52;
    static constexpr int kTrackHeight = 32;

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *event) override;

private:
    double scale_ = 1.0;
};

#pragma once

#include "shared/app/theme.h"

#include <QAbstractButton>

// An on/off switch in the theme's switch style: a rounded track (the primary
// colour when on) with a round thumb at the end of its state.
class Switch : public ui::Themed<QAbstractButton> {
public:
    explicit Switch(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {kTrackWidth, kTrackHeight}; }
    QSize minimumSizeHint() const override { return sizeHint(); }
    QColor trackColor() const;
    QColor thumbColor() const;

    static constexpr int kTrackWidth = 52;
    static constexpr int kTrackHeight = 32;

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *event) override;
};

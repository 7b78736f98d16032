#pragma once

#include "shared/app/theme.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointF>
#include <functional>
#include <optional>

// The tick that marks an event done: round in agenda rows, square on coloured
// blocks. It never changes itself: a tap asks `onChanged` with the other state
// and the owner sets it back. Without `onChanged` it still shows the state and
// is announced as a disabled check box.
class EventCompletionControl : public ui::Themed<QAbstractButton> {
    Q_OBJECT

public:
    struct Config {
        bool completed = false;
        bool square = false;
        QString semanticLabel;
        std::function<void(bool completed)> onChanged;
        // None: the theme's outline when completed, on-surface-variant when not.
        std::optional<QColor> color;
        double width = 30;
        double iconSize = 20;
        QPointF iconOffset;
    };

    explicit EventCompletionControl(Config config, QWidget *parent = nullptr);
    void setConfig(Config config);
    const Config &config() const { return config_; }

    // The glyph colour now.
    QColor glyphColor() const;
    // The glyph colour of a configuration over a scheme.
    static QColor glyphColor(const Config &config, const ColorScheme &scheme);
    // Draws the tick's glyph (no ink reaction) centred in `box`, as the control does.
    static void paintGlyph(QPainter &painter, const Config &config, const ColorScheme &scheme, const QRectF &box);

    QSize sizeHint() const override;

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override {}

private:
    Config config_;
    ui::ThemeData theme_;
};

#pragma once

#include "shared/app/animation.h"
#include "shared/app/theme.h"

#include <QAbstractButton>
#include <QColor>
#include <QMarginsF>
#include <QPointer>
#include <QPushButton>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class ElidedLabel;

// The compact rows and controls of settings forms in the macOS layout. They
// draw in the current theme's scheme, so they follow light and dark themes;
// callers hand them texts already translated.

// A form row: an optional icon, the label (and a smaller second line), and a
// trailing control or value at the end, at most 62 % of the row wide. With
// `stackOnNarrow`, below 300 wide the trailing part goes under the label.
class MacOSFormRow : public ui::Themed<QWidget> {
    Q_OBJECT

public:
    static constexpr int narrowWidth = 300;
    static constexpr int minimumHeight = 34;
    static constexpr double trailingShare = 0.62;

    struct Config {
        QString title;
        std::optional<QString> subtitle;
        QWidget *leading = nullptr;
        QWidget *trailing = nullptr;
        std::function<void()> onTap;
        bool enabled = true;
        bool stackOnNarrow = false;
    };

    explicit MacOSFormRow(Config config, QWidget *parent = nullptr);

    bool isStacked() const { return stacked_; }
    QWidget *trailing() const { return trailing_; }
    ElidedLabel *titleLabel() const { return title_; }
    bool isRowEnabled() const { return enabled_; }
    void setRowEnabled(bool enabled);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // Places the parts for the row's width.
    void placeParts_();
    struct Placement {
        QRect leading, label, trailing;
        int height = 0;
        bool stacked = false;
    };
    Placement place_(int width) const;
    int labelHeight_(int width) const;

    ElidedLabel *title_;
    ElidedLabel *subtitle_ = nullptr;
    QPointer<QWidget> leading_;
    QPointer<QWidget> trailing_;
    std::function<void()> onTap_;
    bool enabled_;
    bool stackOnNarrow_;
    bool stacked_ = false;
    bool pressed_ = false;
};

// A small raised button, 24 high, rounded 5 with a hairline edge; the error
// colour when destructive; greyed without `onPressed`.
class MacOSFormButton : public ui::Themed<QPushButton> {
    Q_OBJECT

public:
    struct Config {
        QString text;
        std::function<void()> onPressed;
        bool destructive = false;
        std::optional<QMarginsF> padding;
    };

    explicit MacOSFormButton(Config config, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QColor backgroundColor() const;
    QColor contentColor() const;

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QMarginsF padding_() const;

    Config config_;
    ui::ThemeData theme_;
};

// One of a few values as a strip of equally wide segments; the chosen one on
// the primary colour. A tap reports its segment's value, chosen or not; the
// owner sets the choice back. Colours change over 200 ms.
class MacOSFormSegmentedControl : public ui::Themed<QWidget> {
    Q_OBJECT

public:
    static constexpr qint64 colourMs = 200;
    static constexpr int stripHeight = 24;

    struct Config {
        std::vector<std::pair<QVariant, QString>> segments;
        QVariant selected;
        std::function<void(const QVariant &value)> onChanged;
    };

    explicit MacOSFormSegmentedControl(Config config, QWidget *parent = nullptr);

    void setSelected(const QVariant &selected);
    const QVariant &selected() const { return config_.selected; }
    QAbstractButton *segment(int index) const;
    int segmentCount() const { return int(buttons_.size()); }
    // The segment's fill now (mid-animation too).
    QColor segmentFill(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Segment;
    friend class Segment;
    void relayout_();
    double selectedness_(int index) const;

    Config config_;
    ui::ThemeData theme_;
    std::vector<Segment *> buttons_;
    // From the previous choice (0) to the current one (1).
    ui::Animation colours_;
    int previous_ = -1;
};

// A switch: a 32 x 18 track with a 14-point knob, on the primary colour when
// on; the knob and the track's colour move over 120 ms. It takes the keyboard
// focus when enabled (a glow shows it), toggles on a tap, Space or Enter, and
// without `onChanged` is greyed and ignores all of that.
class MacOSFormSwitch : public ui::Themed<QAbstractButton> {
    Q_OBJECT

public:
    static constexpr qint64 moveMs = 120;

    struct Config {
        bool value = false;
        std::function<void(bool value)> onChanged;
    };

    explicit MacOSFormSwitch(Config config, QWidget *parent = nullptr);

    bool value() const { return config_.value; }
    void setValue(bool value);
    bool showsFocusHighlight() const { return focusHighlight_; }
    // 0 at the left end, 1 at the right (mid-animation too).
    double knobPosition() const { return knob_.value(); }
    QColor trackColor() const;
    QColor knobColor() const;

    QSize sizeHint() const override { return QSize(32, 20); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void toggle_();
    void setFocusHighlight_(bool shown);

    Config config_;
    ui::ThemeData theme_;
    ui::Animation knob_;
    bool focusHighlight_ = false;
};

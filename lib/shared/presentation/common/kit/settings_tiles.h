#pragma once

#include "shared/app/theme.h"
#include "shared/presentation/common/kit/glyphs.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class GlyphView;
class MacOSFormRow;
class PlainLabel;
class QScrollArea;

// A row of a settings-like list: a leading view, the title, and the value at
// the row's end (right-aligned, body-medium, in the on-surface-variant colour,
// or the theme's disabled colour when not enabled). A value view, when given,
// stands in for the value text and takes its style and alignment. The chevron
// shows whenever a tap callback is set; taps reach it only while enabled.
class SettingsValueTile : public ui::Themed<QWidget> {
public:
    struct Config {
        QString title;
        QString value;
        QWidget *valueView = nullptr; // owned by the tile
        QWidget *leading = nullptr;   // owned by the tile
        std::function<void()> onTap;
        bool enabled = true;
    };

    explicit SettingsValueTile(Config config, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setValue(const QString &value);
    void setTileEnabled(bool enabled);
    bool tileEnabled() const { return enabled_; }

    PlainLabel *titleLabel() const { return title_; }
    // The value text's label; none when a value view stands in for it.
    PlainLabel *valueLabel() const { return value_; }
    QWidget *valueView() const { return valueView_; }
    // The chevron; none without a tap callback.
    GlyphView *chevron() const { return chevron_; }
    // The colour the value is drawn in now.
    QColor valueColor() const;
    // The macOS form (a form row; once inside a panel of the macOS layout), or none.
    MacOSFormRow *macRow() const { return macRow_; }

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void activate();
    void toMacForm_();

    Config config_;
    MacOSFormRow *macRow_ = nullptr;
    PlainLabel *title_ = nullptr;
    PlainLabel *value_ = nullptr;
    QPointer<QWidget> valueView_;
    GlyphView *chevron_ = nullptr;
    std::function<void()> onTap_;
    bool enabled_ = true;
    bool pressed_ = false;
};

// The heading of a group of rows: label-large in the primary colour, inset 20
// at the sides, 24 above and 8 below (in the macOS form 20 above, semibold in
// the on-surface-variant colour).
class SectionLabel : public ui::Themed<QWidget> {
public:
    explicit SectionLabel(const QString &text, QWidget *parent = nullptr);
    PlainLabel *label() const { return label_; }

protected:
    void applyTheme(const ui::ThemeData &theme) override;

private:
    PlainLabel *label_;
};

// Whether a settings form takes its macOS look: the theme's platform is macOS
// and the widget lies inside a desktop panel.
bool macForm_(QWidget *context);

// What a list shows while it has nothing: centred and scrollable with a margin
// of 24, the icon in a circle of radius 36 on the secondary container, the
// title (title-medium), the optional message (body-medium, on-surface-variant)
// and the optional action button below.
class EmptyState : public ui::Themed<QWidget> {
public:
    EmptyState(Glyph icon, const QString &title, const QString &message = {}, QWidget *action = nullptr,
               QWidget *parent = nullptr);

    PlainLabel *titleLabel() const { return title_; }
    // None without a message.
    PlainLabel *messageLabel() const { return message_; }
    QWidget *action() const { return action_; }
    QWidget *badge() const { return badge_; }

protected:
    void applyTheme(const ui::ThemeData &theme) override;

private:
    QScrollArea *scroll_ = nullptr;
    QWidget *badge_ = nullptr;
    GlyphView *icon_ = nullptr;
    PlainLabel *title_ = nullptr;
    PlainLabel *message_ = nullptr;
    QWidget *action_ = nullptr;
};

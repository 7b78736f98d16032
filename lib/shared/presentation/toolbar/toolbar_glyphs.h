#pragma once

#include "shared/app/theme.h"
#include "shared/models/calendar_toolbar_item.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <optional>

class AppStrings;
class QPainter;

namespace toolbar_items {

// The translation key of an item's label, which is also its button's tooltip.
QString labelKey(CalendarToolbarItem item);
QString label(const AppStrings &strings, CalendarToolbarItem item);

} // namespace toolbar_items

// The toolbar's own drawings: one image per item name and "more", shipped
// beside the module under lib/resources/toolbar. Only their alpha counts.
namespace toolbar_artwork {

// <application dir>/data/assets/lib/resources/toolbar unless set (tests point at the tree).
QString folder();
void setFolder(const QString &folder);
QString path(const QString &name);
// The image of that name, read once; null when there is no such file.
QImage image(const QString &name);
// Draws the artwork into the box with every pixel in `color`, masked by its alpha.
void paint(QPainter &painter, const QString &name, const QRectF &box, const QColor &color);

} // namespace toolbar_artwork

// The colour a toolbar glyph takes: the given one, else the widget's icon
// colour (its palette's foreground, so inside a button the button's), else
// on-surface.
QColor toolbarGlyphForeground(const QWidget *widget, std::optional<QColor> given = std::nullopt);

// Draws an item's glyph: settings as the outlined cog, every other item as its artwork.
void paintToolbarGlyph(QPainter &painter, CalendarToolbarItem item, const QRectF &box, const QColor &color);

// An item's glyph as an icon, drawn in black at any size: a shape that menus tint.
QIcon toolbarGlyphIcon(CalendarToolbarItem item);

// One artwork at 24 x 24, tinted, left out of the accessibility tree.
class ToolbarArtwork : public QWidget {
    Q_OBJECT

public:
    static constexpr int size = 24;

    ToolbarArtwork(QString name, QColor color, QWidget *parent = nullptr);
    const QString &name() const { return name_; }
    const QColor &color() const { return color_; }
    void setColor(QColor color);
    QSize sizeHint() const override { return QSize(size, size); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString name_;
    QColor color_;
};

// The glyph of a toolbar item at 24 x 24; decorative, since the button
// around it names the item.
class ToolbarGlyph : public ui::Themed<QWidget> {
    Q_OBJECT

public:
    explicit ToolbarGlyph(CalendarToolbarItem item, std::optional<QColor> color = std::nullopt,
                          QWidget *parent = nullptr);

    CalendarToolbarItem item() const { return item_; }
    void setColor(std::optional<QColor> color);
    // What it draws in now.
    QColor effectiveColor() const { return toolbarGlyphForeground(this, color_); }
    QSize sizeHint() const override { return QSize(ToolbarArtwork::size, ToolbarArtwork::size); }

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *event) override;

private:
    CalendarToolbarItem item_;
    std::optional<QColor> color_;
};

// The overflow button's glyph ("more"), in the foreground colour.
class ToolbarMoreGlyph : public ui::Themed<QWidget> {
    Q_OBJECT

public:
    explicit ToolbarMoreGlyph(QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(ToolbarArtwork::size, ToolbarArtwork::size); }

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *event) override;
};

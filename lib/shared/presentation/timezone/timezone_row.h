#pragma once

#include "shared/app/theme.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/services/time/timezone_catalog.h"
#include "shared/services/time/timezone_clock.h"

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QPainter;

// The list rows of the time-zone lists, drawn by hand so that a list of
// several hundred zones can paint only the rows in view (a delegate calls the
// same functions as the row widgets).
namespace timezone_rows {

// What a two-line list row shows.
struct TileContent {
    std::optional<Glyph> leading;
    QString title; // at most 2 lines, elided
    QString subtitle;
    // A right-aligned column: the zone's time above its offset label.
    QString trailingTop;
    QString trailingBottom;
    bool selected = false; // the primary colour and a check mark
    bool enabled = true;
};

// How a row is drawn now.
struct TileState {
    bool hovered = false;
    bool pressed = false;
    bool focused = false;
};

// A zone row's content: the display name, the id with spaces, its clock value.
TileContent zoneContent(const TimezoneEntry &entry, const TimezoneClockValue &value, bool selected, bool enabled);

// The room the trailing column takes: enough for any time and offset of the
// locale in the theme's fonts (the same for every row, so heights never need
// the clock).
int trailingWidth(const ui::ThemeData &theme, const QString &locale, bool use24Hour);

int tileHeight(const ui::ThemeData &theme, const TileContent &content, int width, int trailing);
void paintTile(QPainter &painter, const QRect &rect, const ui::ThemeData &theme, const TileContent &content,
               int trailing, TileState state);

// A section heading: title-small in the primary colour, insets 16, 20, 16, 6.
int headingHeight(const ui::ThemeData &theme);
void paintHeading(QPainter &painter, const QRect &rect, const ui::ThemeData &theme, const QString &text);

// Minimum heights of a two-line row at standard and compact density.
constexpr int kTileMinHeight = 72;
constexpr int kCompactTileMinHeight = 64;

} // namespace timezone_rows

// One zone of a list: its localised name, the id, the zone's time and offset
// now, and a check when selected. Without a tap callback it is disabled.
class TimezoneRow : public ui::Themed<QAbstractButton> {
public:
    TimezoneRow(const QString &key, TimezoneEntry entry, std::shared_ptr<const TimezoneClock> clock, bool selected,
                std::function<void()> onTap, QWidget *parent = nullptr);

    const TimezoneEntry &entry() const { return entry_; }
    bool selected() const { return selected_; }
    void setClock(std::shared_ptr<const TimezoneClock> clock);
    timezone_rows::TileContent content() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void applyTheme(const ui::ThemeData &) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int trailing() const;

    TimezoneEntry entry_;
    std::shared_ptr<const TimezoneClock> clock_;
    bool selected_;
    std::function<void()> onTap_;
    bool hovered_ = false;
};

// The heading of a section of a time-zone list.
class TimezoneSectionHeading : public ui::Themed<QWidget> {
public:
    explicit TimezoneSectionHeading(const QString &text, QWidget *parent = nullptr);
    const QString &text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void applyTheme(const ui::ThemeData &) override { updateGeometry(); }
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
};

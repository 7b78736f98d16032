#pragma once

#include "shared/app/theme.h"
#include "shared/utils/async.h"

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class CalendarDateMenuSession;

// One entry of a calendar context menu (dates, events, times, recurrence edit
// scopes, the directional guide's pointer form), answering `value` when chosen.
template <typename T>
struct CalendarMenuItem {
    T value;
    // Already localised by the caller.
    QString label;
    QIcon icon;
    // The entry's identifier (callers build it from a prefix such as "day-event-scope-").
    QString key;
    // The icon's tint; none: the theme's.
    std::optional<QColor> color;
    // A divider is drawn above the entry.
    bool dividerBefore = false;
};

namespace calendar_menu {

// The measures of a row: the popup menu's compact rows, or the sheet's list rows.
struct RowMetrics {
    int height = 32;
    int iconSize = 16;
    int gap = 10;
    int horizontalPadding = 12;
    ui::TextTheme::Style textStyle = ui::TextTheme::bodyLarge;
};
// The popup menu at the pointer.
inline constexpr RowMetrics popupRow{32, 16, 10, 12, ui::TextTheme::bodyLarge};
inline constexpr int popupDividerHeight = 16;
inline constexpr int popupVerticalPadding = 8;
inline constexpr int popupMinWidth = 112;
inline constexpr int popupMaxWidth = 280;
inline constexpr int popupWidthStep = 56;

} // namespace calendar_menu

struct CalendarMenuOptions {
    // A date's context menu: on desktop hosts a right click elsewhere closes it
    // or moves it to the date clicked (`CalendarDateMenuSession`).
    bool dateContextMenu = false;
    // Where the menu opens, in view coordinates; none: where the pointer last went down.
    std::optional<QPointF> globalPosition;
    // A title row above the entries of the sheet.
    QString title;
    // The popup menu's row measures; none: its compact rows.
    std::optional<calendar_menu::RowMetrics> rowMetrics;
    // Where the popup menu points, in screen coordinates, asked whenever it is
    // placed (none once what it points at has gone); it wins over the position.
    std::function<std::optional<QRectF>()> anchor;
};

namespace calendar_menu {

// What a row shows, whatever the value type.
struct Entry {
    QString label;
    QIcon icon;
    QString key;
    std::optional<QColor> color;
    bool dividerBefore = false;
};

// One entry: its icon tinted by the entry's colour (else the theme's), the gap
// and the label on one line, cut with an ellipsis. It clicks like a button; a
// highlighted row (hovered or chosen with the keys) is drawn in the state layer.
class MenuRow : public ui::Themed<QAbstractButton> {
    Q_OBJECT

public:
    MenuRow(const Entry &entry, RowMetrics metrics, QWidget *parent = nullptr);

    const Entry &entry() const { return entry_; }
    const RowMetrics &metrics() const { return metrics_; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool on);
    // The label as drawn at the row's width (cut with an ellipsis when it does not fit).
    QString shownLabel() const;
    // The width the row needs to show everything.
    int naturalWidth() const;

    QSize sizeHint() const override;

signals:
    void hovered();

protected:
    void applyTheme(const ui::ThemeData &) override { updateGeometry(); update(); }
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QRect labelRect() const;

    Entry entry_;
    RowMetrics metrics_;
    bool highlighted_ = false;
};

// The compact popup menu: rows 32 high, a divider 16 high before a flagged
// entry, 8 above and below, as wide as its widest row (in steps of 56, 112 to
// 280). It takes the keyboard focus: up and down (home, end) move the
// highlight, Enter or Space chooses; choosing pops its route with the entry's index.
class PopupMenu : public ui::Themed<QWidget> {
    Q_OBJECT

public:
    PopupMenu(const std::vector<Entry> &entries, CalendarDateMenuSession *session, QWidget *parent = nullptr,
              RowMetrics metrics = popupRow);

    const std::vector<MenuRow *> &rows() const { return rows_; }
    int highlighted() const { return highlighted_; }
    void setHighlighted(int index);
    QSize sizeHint() const override;

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void choose(int index);
    void relayout();

    RowMetrics metrics_;
    std::vector<MenuRow *> rows_;
    std::vector<QWidget *> dividers_;
    int highlighted_ = -1;
};

// The list of a sheet or choice window: an optional title row, then each
// entry (a divider before a flagged one) as a row of the list style; choosing
// pops its route with the entry's index.
class SheetList : public ui::Themed<QWidget> {
    Q_OBJECT

public:
    SheetList(const std::vector<Entry> &entries, const QString &title, QWidget *parent = nullptr,
              std::optional<RowMetrics> metrics = std::nullopt);

    const std::vector<MenuRow *> &rows() const { return rows_; }

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }

private:
    std::vector<MenuRow *> rows_;
};

// The row measures of the sheet list under a theme.
RowMetrics sheetRowMetrics(const ui::ThemeData &theme);
// The anchored list of the macOS host: 16-pixel icons in the compact rows.
RowMetrics anchoredListMetrics(const ui::ThemeData &theme);

// Shows the entries and answers the index of the one chosen; none when dismissed.
Task<std::optional<int>> show(QWidget *context, std::vector<Entry> entries, CalendarMenuOptions options);

} // namespace calendar_menu

// Shows the items as the calendar's context menu and answers the chosen item's
// value, or none when dismissed. On the macOS host an anchored list in a form
// sheet at a 1 x 1 rectangle at the given position. Elsewhere, with pointer
// input and a position (given, or where the pointer last went down) a popup
// menu at that point; otherwise a
// form sheet (a bottom sheet with a drag handle on touch hosts, a choice
// window on desktop hosts). A date's context menu on a desktop host carries a
// `CalendarDateMenuSession`.
template <typename T>
Task<std::optional<T>> showCalendarActionMenu(QWidget *context, std::vector<CalendarMenuItem<T>> items,
                                              CalendarMenuOptions options = {})
{
    std::vector<calendar_menu::Entry> entries;
    entries.reserve(items.size());
    for (const CalendarMenuItem<T> &item : items)
        entries.push_back({item.label, item.icon, item.key, item.color, item.dividerBefore});
    Task<std::optional<int>> menu = calendar_menu::show(context, std::move(entries), std::move(options));
    const std::optional<int> chosen = co_await std::move(menu);
    if (!chosen || *chosen < 0 || size_t(*chosen) >= items.size())
        co_return std::nullopt;
    co_return items[size_t(*chosen)].value;
}

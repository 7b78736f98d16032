#pragma once

#include "shared/app/animation.h"
#include "shared/app/theme.h"
#include "shared/app/view.h"
#include "shared/models/calendar_toolbar_item.h"
#include "shared/models/toolbar_configuration.h"
#include "shared/utils/async.h"
#include "shared/utils/civil_date.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class PlainLabel;
class ToolbarGlyph;
class ToolbarVoiceRegion;

namespace calendar_toolbar {

// One button of the bar: the item's glyph on a 36 x 32 pill that fills with a
// tint of the primary colour over 220 ms when the item is the current one.
class ItemButton : public ui::Themed<QAbstractButton> {
    Q_OBJECT

public:
    static constexpr qint64 pillMs = 220;
    static constexpr QSize pillSize{36, 32};

    ItemButton(CalendarToolbarItem item, QWidget *parent = nullptr);

    CalendarToolbarItem item() const { return item_; }
    // Moves the pill towards the current item's look, or away from it
    // (at once when not animated: the bar's first look).
    void setCurrent(bool current, bool animate = true);
    bool isCurrent() const { return current_; }
    // 0: clear pill, 1: the current item's pill.
    double pillValue() const { return pill_.value(); }
    ToolbarGlyph *glyph() const { return glyph_; }
    QSize sizeHint() const override { return QSize(pillSize.width(), 48); }
    QSize minimumSizeHint() const override { return QSize(0, 48); }

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeGlyph();
    QRectF pillRect() const;

    CalendarToolbarItem item_;
    bool current_ = false;
    ui::Animation pill_;
    ToolbarGlyph *glyph_ = nullptr;
    QWidget *glyphHolder_ = nullptr;
};

// The overflow button: the "more" glyph, scaled down to fit.
class MoreButton : public ui::Themed<QAbstractButton> {
    Q_OBJECT

public:
    explicit MoreButton(QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(36, 48); }
    QSize minimumSizeHint() const override { return QSize(0, 48); }

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *event) override;
};

// The overflow sheet's content: the header with the toolbar settings button,
// then one row per item. It answers by popping its route: -1 for the settings
// button, else the row's index.
class MoreSheet : public ui::Themed<QWidget> {
    Q_OBJECT

public:
    static constexpr int settingsAnswer = -1;

    MoreSheet(QList<CalendarToolbarItem> items, CalendarToolbarItem currentItem, QString title,
              QStringList labels, QWidget *parent = nullptr);

    QAbstractButton *settingsButton() const { return settings_; }
    QAbstractButton *row(CalendarToolbarItem item) const;
    // Its content, at most three quarters of the window's height.
    QSize sizeHint() const override;

protected:
    void applyTheme(const ui::ThemeData &theme) override;

private:
    QList<CalendarToolbarItem> items_;
    QList<QAbstractButton *> rows_;
    QAbstractButton *settings_ = nullptr;
    PlainLabel *title_ = nullptr;
    QWidget *list_ = nullptr;
};

} // namespace calendar_toolbar

// The touch shell's bottom toolbar: one button per configured item that
// fits, an overflow button opening the rest in a sheet, the whole bar a
// hold-to-talk region for the assistant. What an item does is its owner's:
// the bar hands the chosen item to `onSelected`.
class CalendarToolbar : public ui::Themed<QWidget> {
    Q_OBJECT

public:
    static constexpr int barHeight = 64;
    static constexpr int cellHeight = 48;
    static constexpr qint64 backgroundMs = 200;

    struct Inputs {
        ToolbarConfiguration configuration = ToolbarConfiguration::defaultConfiguration();
        CalendarToolbarItem currentItem = CalendarToolbarItem::monthView;
        std::function<void(CalendarToolbarItem)> onSelected;
        // The date the calendar shows, and moving it: for the voice region.
        std::function<CivilDate()> shownDate;
        std::function<void(CivilDate)> onNavigateToDate;
        std::function<void()> onOpenToolbarSettings;
    };

    explicit CalendarToolbar(Inputs inputs, QWidget *parent = nullptr);

    // The owner's new inputs: the buttons are made again only when the items change.
    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return inputs_; }

    // Opens a feature by its item name (the voice region's `onOpenFeature`):
    // only the names of offered items count.
    void openFeature(const QString &name);
    // Opens the overflow sheet; completes when it closed and its choice ran.
    Task<> openMore();

    QAbstractButton *button(CalendarToolbarItem item) const;
    QAbstractButton *moreButton() const { return more_; }
    QList<CalendarToolbarItem> barItems() const;
    // The bar itself and the hold-to-talk region around it (none without items).
    QWidget *bar() const { return bar_; }
    ToolbarVoiceRegion *voiceRegion() const { return region_; }
    QColor backgroundColor() const;
    QSize sizeHint() const override;

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void build();
    void markCurrent();
    void configureRegion();

    Inputs inputs_;
    QList<CalendarToolbarItem> builtItems_;
    bool builtMore_ = false;
    QWidget *bar_ = nullptr;
    ToolbarVoiceRegion *region_ = nullptr;
    QList<calendar_toolbar::ItemButton *> buttons_;
    calendar_toolbar::MoreButton *more_ = nullptr;
    ui::Animation background_;
    QColor backgroundFrom_, backgroundTo_;
};

#pragma once

#include "shared/app/theme.h"
#include "shared/app/view.h"
#include "shared/presentation/calendar/actions/calendar_action_menu.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/utils/async.h"

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

// One entry of a display-mode menu: the value it answers, its label, an
// optional icon, whether it is checked (the mode or style in force) and a
// divider above it.
template <typename T>
struct CalendarDisplayModeItem {
    T value;
    QString label;
    QString key;
    std::optional<Glyph> glyph;
    bool checked = false;
    bool dividerBefore = false;
};

// The round display-mode button in a corner of a touch calendar view: a
// surface face 36 across at 85 % opacity showing the mode's icon (20). With
// the phone's look it is a 48 x 48 box at the host's bottom right corner
// whose face (keyed) sits in that corner; elsewhere the keyed button is the
// face itself, 10 from the host's right and bottom edges. A press builds the
// entries afresh and shows them as a calendar menu.
class CalendarDisplayModeButton : public ui::Themed<QAbstractButton> {
    Q_OBJECT

public:
    static constexpr int faceSize = 36;
    static constexpr int phoneBox = 48;
    static constexpr int edgeMargin = 10;
    static constexpr int iconSize = 20;

    CalendarDisplayModeButton(QString key, Glyph glyph, QString tooltip, QWidget *parent);

    Glyph glyph() const { return glyph_; }
    // The phone's form (the theme's platform is the phone's).
    bool phoneFace() const { return face_ != nullptr; }
    // The widget that carries the key: the face with the phone's look, else the button.
    QWidget *keyed() const;
    // Where it goes in a host of that size.
    QRect placement(QSize host) const;
    void placeIn(QSize host) { setGeometry(placement(host)); }

protected:
    // Opens the menu.
    virtual void open() = 0;
    void applyTheme(const ui::ThemeData &theme) override;
    void paintEvent(QPaintEvent *event) override;

private:
    class Face;
    QString key_;
    Glyph glyph_;
    Face *face_ = nullptr;
};

// Paints the face and its icon (of that size) into a box.
void paintCalendarDisplayModeFace(QPainter &painter, const QRectF &box, Glyph glyph, const ColorScheme &scheme,
                                  double iconSize = CalendarDisplayModeButton::iconSize);

// The round display-mode button of the desktop calendar views: a face 44
// across at elevation 1, the surface at 85 %, the mode's icon at 22, 16 from
// its host's right and bottom edges. Pressing it is the view's to answer
// (`clicked`): it opens the view's own chooser.
class CalendarDesktopModeButton : public ui::Themed<QAbstractButton> {
    Q_OBJECT

public:
    static constexpr int side = 44;
    static constexpr int edgeMargin = 16;
    static constexpr int iconSize = 22;

    CalendarDesktopModeButton(QString key, Glyph glyph, QString tooltip, QWidget *parent);

    Glyph glyph() const { return glyph_; }
    QRect placement(QSize host) const;
    void placeIn(QSize host) { setGeometry(placement(host)); }

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Glyph glyph_;
};

// One row of a desktop mode chooser, at least 36 high: with a glyph, the
// glyph (18), the label and a check (18) at the end while current; without
// one, an 18-wide leading box holding the check while current, then the
// label. The current row is drawn selected.
class CalendarModeChoiceRow : public ui::Themed<QAbstractButton> {
    Q_OBJECT

public:
    static constexpr int minHeight = 36;
    static constexpr int glyphSize = 18;

    CalendarModeChoiceRow(QString key, QString label, std::optional<Glyph> glyph, bool current, QWidget *parent);

    bool isCurrent() const { return current_; }
    std::optional<Glyph> glyph() const { return glyph_; }
    QSize sizeHint() const override;

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<Glyph> glyph_;
    bool current_;
};

// The button over a value type (the day screen's modes, the week screen's
// texts): the item builder runs on every opening, and the chosen entry's value
// goes to the selection callback.
template <typename T>
class CalendarDisplayModeMenu final : public CalendarDisplayModeButton {
public:
    struct Config {
        QString key;
        Glyph glyph = Glyph::list;
        QString tooltip;
        std::function<void(const T &)> onSelected;
        std::function<std::vector<CalendarDisplayModeItem<T>>()> itemBuilder;
    };

    explicit CalendarDisplayModeMenu(Config config, QWidget *parent = nullptr)
        : CalendarDisplayModeButton(config.key, config.glyph, config.tooltip, parent), config_(std::move(config))
    {
    }

    const Config &config() const { return config_; }
    // What the menu offers if it opened now.
    std::vector<CalendarDisplayModeItem<T>> items() const
    {
        return config_.itemBuilder ? config_.itemBuilder() : std::vector<CalendarDisplayModeItem<T>>{};
    }

protected:
    void open() override { runDetached(choose(QPointer<CalendarDisplayModeButton>(this), items())); }

private:
    static Task<> choose(QPointer<CalendarDisplayModeButton> self, std::vector<CalendarDisplayModeItem<T>> items)
    {
        std::vector<CalendarMenuItem<T>> entries;
        entries.reserve(items.size());
        const QColor checked = ui::roleColor(ui::Theme::read(self).scheme().primary);
        for (const CalendarDisplayModeItem<T> &item : items) {
            const std::optional<Glyph> glyph = item.checked ? std::optional(Glyph::check) : item.glyph;
            entries.push_back({item.value, item.label, glyph ? glyphIcon(*glyph) : QIcon(), item.key,
                               item.checked ? std::optional(checked) : std::nullopt, item.dividerBefore});
        }
        Task<std::optional<T>> menu = showCalendarActionMenu<T>(self, std::move(entries));
        const std::optional<T> chosen = co_await std::move(menu);
        auto *menuButton = static_cast<CalendarDisplayModeMenu *>(self.data());
        if (!chosen || !menuButton || !ui::isMounted(menuButton) || !menuButton->config_.onSelected)
            co_return;
        menuButton->config_.onSelected(*chosen);
    }

    Config config_;
};

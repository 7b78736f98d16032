#pragma once

#include "shared/app/view.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/observable.h"

#include <QAbstractButton>
#include <QFont>
#include <QHash>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class CalendarActionPanel;
class MonthCalendarDecorationStore;
class QPainter;
class QRectF;
class QVBoxLayout;

// Fills `area` with the 4 x 4 checkerboard that stands for "no colour": white
// where row plus column is even, light grey where it is odd, cut at the edges.
void paintTransparencyCheckerboard(QPainter &painter, const QRectF &area);

// The control dates are painted from: the store's 14 colours with one of them
// selected. It never paints a date itself; it reports what the user picks and
// the hosts paint. As a bar (the screens' painting mode, the picker off the
// desktop) it shows a heading, back and settings buttons and a strip of
// swatches; on a desktop host given a date it is a date menu with one row
// per colour. Its only write is seeding the store's opacity, once per guest
// store, from the older weekday-background preference.
class MonthDatePaintBar : public ui::View {
    Q_OBJECT

public:
    struct Inputs {
        MonthCalendarDecorationStore *store = nullptr;
        // The host's paint colour (screens) or the date's colour (picker).
        std::optional<quint32> selectedColor;
        // Every tapped colour, and the default selection when `reportDefault` is set.
        std::function<void(quint32)> onColorChanged;
        // The back button (bar) or the close button (date menu).
        std::function<void()> onDone;
        // After an explicit tap, after onColorChanged.
        std::function<void(quint32)> onColorPicked;
        bool reportDefault = false;
        // Only the picker passes one, only on desktop hosts.
        std::optional<CivilDate> date;
    };

    explicit MonthDatePaintBar(Inputs inputs, QWidget *parent = nullptr);
    ~MonthDatePaintBar() override;

    // What a rebuild of the host brings.
    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return inputs_; }

    std::optional<quint32> selectedColor() const { return selected_; }
    bool isReady() const { return ready_; }
    bool isMenuForm() const { return menuForm_; }
    bool isCompact() const { return compact_; }
    // The button of a colour of the display palette; none for another colour.
    QAbstractButton *colorButton(quint32 color) const;

    // Whether `text`, laid out in `font` at `width`, needs more than two lines.
    static bool exceedsTwoLines(const QString &text, const QFont &font, double width);

    QSize sizeHint() const override;

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void listen_();
    void selectDefault_(bool report, bool preferHostSelection = true);
    void syncSelection_();
    void tapped_(quint32 color);
    void seedOpacity_();
    void openSettings_();
    bool inPalette_(quint32 color) const;
    bool compactAt_(int width) const;
    void buildContent_();
    void refreshButtons_();
    void fitPanel_();

    Inputs inputs_;
    std::optional<quint32> selected_;
    bool ready_ = false;
    bool seeded_ = false;
    bool menuForm_ = false;
    bool compact_ = false;
    bool built_ = false;
    Subscription storeListener_;
    QVBoxLayout *column_ = nullptr;
    QPointer<QWidget> content_;
    QPointer<CalendarActionPanel> actionPanel_;
    QPointer<QWidget> hint_;
    QHash<quint32, QPointer<QAbstractButton>> buttons_;
};

// Shows a paint bar over `host` in the calendar action overlay of its
// overlay, the entry named `name`; nothing (null) when `host` has none.
QWidget *showDatePaintBarOverlay(QWidget *host, const MonthDatePaintBar::Inputs &inputs, const QString &name);
// Takes an entry shown that way out of its overlay, and clears `entry`.
void hideDatePaintBarOverlay(QPointer<QWidget> &entry);

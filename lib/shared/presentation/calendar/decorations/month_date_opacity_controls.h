#pragma once

#include "shared/app/view.h"
#include "shared/presentation/common/kit/slider.h"
#include "shared/utils/observable.h"

#include <QPointer>
#include <QtGlobal>

class IconButton;
class MonthCalendarDecorationStore;
class PlainLabel;



// The row that sets the opacity painted dates are drawn with: a title, then a
// minus button, a slider from 10 % to 80 % in whole percents and a plus
// button. Dragging previews the value in the store (every view repaints with
// it, nothing is stored); the value is stored on release, on a button, when
// the application leaves the foreground and when the row goes. Of overlapping
// saves only the latest may restore the shown value and report its failure.
// While the store switches accounts the controls are disabled.
class MonthDateOpacityControls : public ui::View {
    Q_OBJECT

public:
    // Keeps `value` within the store's bounds (0.1..0.8); a value that is not
    // finite gives the default opacity.
    static double clampOpacity(double value);

    explicit MonthDateOpacityControls(MonthCalendarDecorationStore *store, QWidget *parent = nullptr);
    ~MonthDateOpacityControls() override;

    // Another store: a pending preview is stored into the old one first.
    void setStore(MonthCalendarDecorationStore *store);
    MonthCalendarDecorationStore *store() const { return store_; }

    // The value shown, within 0.1..0.8.
    double opacity() const { return opacity_; }
    // The store has not switched since the row was built for it.
    bool currentScope() const;
    int pendingSaves() const { return pendingSaves_; }

    Slider *slider() const { return slider_; }
    IconButton *minusButton() const { return minus_; }
    IconButton *plusButton() const { return plus_; }
    PlainLabel *title() const { return title_; }
    // Whether the title stands above the controls (too narrow for one row).
    bool titleAbove() const { return titleAbove_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    friend struct MonthDateOpacitySave;

    void followStore_();
    void makeSlider_();
    void showValue_();
    void place_();
    bool titleAboveAt_(int width) const;
    void previewOpacity_(double value);
    void flushOpacity_(MonthCalendarDecorationStore *target = nullptr);
    void saveOpacity_(double value, bool force = false, MonthCalendarDecorationStore *target = nullptr);
    void stepOpacity_(int direction);
    void sliderMoved_(double value);
    void lifecycleChanged_();

    MonthCalendarDecorationStore *store_;
    double opacity_ = 0.35;
    int pendingSaves_ = 0;
    quint64 serial_ = 0;
    quint64 scope_ = 0;
    bool previewPending_ = false;
    bool released_ = false;
    bool titleAbove_ = false;
    Subscription storeListener_;
    Subscription lifecycleListener_;
    PlainLabel *title_ = nullptr;
    PlainLabel *value_ = nullptr;
    IconButton *minus_ = nullptr;
    IconButton *plus_ = nullptr;
    QPointer<Slider> slider_;
};

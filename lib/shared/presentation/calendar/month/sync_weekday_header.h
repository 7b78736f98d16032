#pragma once

#include "shared/app/animation.h"
#include "shared/app/view.h"
#include "shared/services/account/sync_activity_indicator.h"
#include "shared/utils/clock.h"

#include <QColor>
#include <QList>
#include <functional>
#include <optional>

class GlyphView;
class PlainLabel;

// The weekday names above the month grid, turned into the sync indicator while
// the account syncs: a bar glides along the bottom from column to column, the
// names give way for a second to the status line and then hop in a wave; at
// the end the status says synced and a bar grows across and fades. With
// reduced motion the status still shows and the names still pulse in opacity,
// but nothing moves, grows or glides.
class SyncWeekdayHeader : public ui::View {
    Q_OBJECT

public:
    static constexpr qint64 waveMs = 1310;
    static constexpr qint64 doneMs = 900;
    static constexpr qint64 statusHoldMs = 1000;
    static constexpr qint64 fadeMs = 280;
    static constexpr qint64 slideMs = 320;

    // Given the decoration (label index and label -> what to place), the row
    // of weekday labels with every label passed through it.
    using Decorate = std::function<QWidget *(int index, QWidget *label)>;
    using RowBuilder = std::function<QWidget *(const Decorate &decorate)>;

    SyncWeekdayHeader(SyncActivityIndicator *indicator, QList<double> centres, QColor color, double fontSize,
                      RowBuilder rowBuilder, QWidget *parent = nullptr);
    ~SyncWeekdayHeader() override;

    // Moves the listener to another indicator.
    void setIndicator(SyncActivityIndicator *indicator);
    void setCentres(QList<double> centres);

    // How high label i hops (0..1) at wave value t, and the moment of its top.
    static double hop(int index, double t);
    static double stop(int index);

    // One bar of the cursor: centre, width and opacity (none drawn at 0 or less).
    struct Bar {
        double x = 0;
        double width = 0;
        double opacity = 0;
    };
    // The bars at these values: the gliding one while syncing, the done one while it runs.
    static QList<Bar> cursorBars(bool syncing, const QList<double> &centres, double wave, double done,
                                 bool doneActive, double width);

    SyncActivityPhase lastPhase() const { return phase_; }
    SyncActivityPhase displayPhase() const { return displayPhase_; }
    bool statusShown() const { return statusShown_; }
    // The row's opacity now (0 while the status is shown, fading over 280 ms).
    double rowOpacity() const { return 1.0 - rowFade_.value(); }
    double statusOpacity() const { return statusFade_.value(); }
    QWidget *row() const { return row_; }
    // The decorated label i (its paint effect carries the hop).
    QWidget *decorated(int index) const;
    // Null with reduced motion.
    QWidget *cursor() const;
    QWidget *statusLine() const { return status_; }
    const ui::Animation &wave() const { return wave_; }
    const ui::Animation &done() const { return done_; }

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Cursor;
    void changed();
    void tickWave();
    void layoutLayers();
    void applyStatus();
    bool animationsDisabled() const;

    SyncActivityIndicator *indicator_;
    QList<double> centres_;
    QColor color_;
    double fontSize_;
    RowBuilder rowBuilder_;
    Subscription indicatorListener_;

    ui::Animation wave_;
    ui::Animation done_;
    ui::Animation rowFade_;
    ui::Animation statusFade_;
    ui::Animation statusSlide_;
    ClockTimer timer_;
    SyncActivityPhase phase_;
    SyncActivityPhase displayPhase_ = SyncActivityPhase::synced;
    bool statusShown_ = false;
    bool disabled_ = false;

    QWidget *row_ = nullptr;
    QList<QWidget *> labels_;
    Cursor *cursor_ = nullptr;
    QWidget *status_ = nullptr;
    GlyphView *statusIcon_ = nullptr;
    PlainLabel *statusText_ = nullptr;
};

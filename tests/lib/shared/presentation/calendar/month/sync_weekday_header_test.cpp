/*
 * Exercises a weekday header that reacts to a sync indicator's phase, first through its static
 * timing functions and then as a live widget. The fixture builds a 280 px wide header around seven
 * decorated labels; a test sets the indicator's phase, advances the harness's time, and reads
 * opacities, effects and status text back from the header. The expected animation values come from
 * the same hop and stop functions that the first test pins to fixed numbers, so the widget tests
 * rely on that one holding. Reduced motion is process-wide state, set before a header is built and
 * cleared after each fixture test.
 */
#include "shared/app/accessibility.h"
#include "shared/app/paint_effect.h"
#include "shared/presentation/calendar/month/sync_weekday_header.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/labels.h"
#include "support/zone_view_harness.h"

#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <gtest/gtest.h>

using zone_testing::ZoneViewHarness;

namespace {

// Middles of seven 40 px columns across 280 px: column i is centred at 20 + 40 * i, so the last is
// at 260. The bar expectations below depend on this spacing and on the 280 width passed beside it.
const QList<double> kHeaderCentres = {20, 60, 100, 140, 180, 220, 260};

// Seven weekday labels, each through the header's decoration.
SyncWeekdayHeader::RowBuilder weekdayRow()
{
    // The index given to decorate is the one the tests later pass to decorated(i), so labels must
    // be built in weekday order. The layout takes the widget decorate returns, not the bare label.
    // The row comes back without a parent, leaving its ownership to the caller.
    return [](const SyncWeekdayHeader::Decorate &decorate) {
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        const QStringList names = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
        for (int i = 0; i < names.size(); ++i) {
            auto *label = new PlainLabel(names[i]);
            label->setAlignment(Qt::AlignCenter);
            // A fixed family and pixel size keep the label metrics from following the platform's
            // default font.
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(12);
            label->setFont(font);
            layout->addWidget(decorate(i, label));
        }
        return row;
    };
}

class SyncHeaderTest : public ::testing::Test {
protected:
    void SetUp() override { harness.start(); }
    // The accessibility override outlives the fixture, so without this reset a reduced-motion test
    // would change the tests that run after it.
    void TearDown() override { ui::setPlatformAccessibility({}); }

    // The parent owns the header. No layout places it, hence the explicit geometry, which has to
    // agree with the size showHeader gives the window.
    SyncWeekdayHeader *makeHeader(QWidget *parent)
    {
        auto *header = new SyncWeekdayHeader(&indicator, kHeaderCentres, QColor(0x33, 0x33, 0x33), 12, weekdayRow(), parent);
        header->setGeometry(0, 0, 280, 28);
        return header;
    }
    void showHeader(SyncWeekdayHeader *header)
    {
        header->window()->resize(280, 28);
        header->window()->show();
        harness.settle();
    }
    // Visibility is asked relative to the status line, so a hidden ancestor further up does not
    // count. An empty result means the label is either absent or hidden.
    QString statusText(SyncWeekdayHeader *header)
    {
        auto *label = header->statusLine()->findChild<PlainLabel *>();
        return label && label->isVisibleTo(header->statusLine()) ? label->text() : QString();
    }
    Glyph statusGlyph(SyncWeekdayHeader *header) { return header->statusLine()->findChild<GlyphView *>()->glyph(); }
    // Null when the decorated widget has no effect or one of another type; callers dereference it
    // directly, so they need a header whose labels carry this effect.
    ui::PaintTransformEffect *hopOf(SyncWeekdayHeader *header, int i)
    {
        return dynamic_cast<ui::PaintTransformEffect *>(header->decorated(i)->graphicsEffect());
    }
    QImage renderHeader(SyncWeekdayHeader *header, const QString &name)
    {
        // Twice the pixels with a device pixel ratio of 2: a 280 by 28 header gives a 560 by 56
        // image, still painted in logical coordinates.
        QImage image(header->size() * 2, QImage::Format_ARGB32);
        image.setDevicePixelRatio(2);
        image.fill(Qt::white);
        {
            // The inner scope ends the painter before the image is saved or returned.
            QPainter painter(&image);
            header->render(&painter);
        }
        // Images are written only when this variable names a directory; otherwise the call still
        // exercises painting.
        const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
        if (!dir.isEmpty())
            image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
        return image;
    }

    ZoneViewHarness harness;
    SyncActivityIndicator indicator;
};

} // namespace

TEST(SyncWeekdayHeaderTiming, LabelsHopInTurnAndTheBarsFollowTheirStops)
{
    // Label i rises from 0.09 i s for 0.21 s and falls for the next 0.21 s of the 1.31 s cycle.
    EXPECT_EQ(SyncWeekdayHeader::hop(0, 0), 0);
    // Label 0 peaks at 0.21 s, so its stop is 0.21 / 1.31, about 0.16 of the cycle. Label 6 starts
    // at 6 * 0.09 = 0.54 s, peaks at 0.75 s and is back at rest at 0.96 s.
    EXPECT_NEAR(SyncWeekdayHeader::hop(0, SyncWeekdayHeader::stop(0)), 1, 1e-9);
    EXPECT_NEAR(SyncWeekdayHeader::hop(6, 0.54 / 1.31), 0, 1e-9);
    EXPECT_GT(SyncWeekdayHeader::hop(6, 0.55 / 1.31), 0);
    EXPECT_NEAR(SyncWeekdayHeader::hop(6, SyncWeekdayHeader::stop(6)), 1, 1e-9);
    EXPECT_NEAR(SyncWeekdayHeader::hop(6, 0.96 / 1.31), 0, 1e-9);
    EXPECT_NEAR(SyncWeekdayHeader::stop(6), 0.75 / 1.31, 1e-12);

    struct Case {
        double t;
        double x;
        double opacity;
    } glides[] = {
        {0, 20, 0},
        {SyncWeekdayHeader::stop(0) / 2, 20, 0.5},
        {SyncWeekdayHeader::stop(0), 20, 1},
        // Halfway between the stops of labels 2 and 3, the ease-in-out is at its middle.
        {(SyncWeekdayHeader::stop(2) + SyncWeekdayHeader::stop(3)) / 2, 120, 1},
        {SyncWeekdayHeader::stop(6), 260, 1},
        {(SyncWeekdayHeader::stop(6) + 1) / 2, 260, 0.5},
    };
    // The bar waits at the first centre while it fades in up to stop(0), glides from centre to
    // centre, then fades out at the last one until the cycle ends.
    for (const Case &c : glides) {
        const QList<SyncWeekdayHeader::Bar> bars = SyncWeekdayHeader::cursorBars(true, kHeaderCentres, c.t, 0, false, 280);
        ASSERT_EQ(bars.size(), 1) << c.t;
        EXPECT_NEAR(bars[0].x, c.x, 1e-9) << c.t;
        EXPECT_NEAR(bars[0].opacity, c.opacity, 1e-9) << c.t;
        // 45 % of a 40-wide column, at most 14.
        EXPECT_EQ(bars[0].width, 14);
    }
    // Centres 6 px apart would give 45 % of 6 = 2.7, so the width is held at a minimum of 4. A
    // single centre has no column spacing to measure and yields no bar.
    EXPECT_EQ(SyncWeekdayHeader::cursorBars(true, {10, 16}, 0.5, 0, false, 280)[0].width, 4);
    EXPECT_TRUE(SyncWeekdayHeader::cursorBars(true, {20}, 0.5, 0, false, 280).isEmpty());
    EXPECT_TRUE(SyncWeekdayHeader::cursorBars(false, kHeaderCentres, 0.5, 0, false, 280).isEmpty());

    // The done bar grows to the width less 32 by half its run, holds, then fades.
    struct Done {
        double v;
        double width;
        double opacity;
    } dones[] = {{0.075, -1, 0.45}, {0.5, 248, 0.9}, {0.55, 248, 0.9}, {0.775, 248, 0.45}};
    // Opacity peaks at 0.9: it is half that at 0.075 on the way in, and again at 0.775, midway
    // between 0.55 and 1. A width of -1 marks the row whose width is not checked, as the bar is
    // still growing there.
    for (const Done &d : dones) {
        const QList<SyncWeekdayHeader::Bar> bars = SyncWeekdayHeader::cursorBars(false, kHeaderCentres, 0, d.v, true, 280);
        ASSERT_EQ(bars.size(), 1) << d.v;
        EXPECT_EQ(bars[0].x, 140);
        if (d.width > 0)
            EXPECT_NEAR(bars[0].width, d.width, 1e-9) << d.v;
        EXPECT_NEAR(bars[0].opacity, d.opacity, 1e-9) << d.v;
    }
    EXPECT_TRUE(SyncWeekdayHeader::cursorBars(false, kHeaderCentres, 0, 1, false, 280).isEmpty());
}

TEST_F(SyncHeaderTest, AShortSyncKeepsTheNamesFadedWhileTheBarGlidesThenSaysSynced)
{
    auto *header = makeHeader(harness.window.get());
    showHeader(header);
    EXPECT_EQ(header->rowOpacity(), 1.0);
    EXPECT_EQ(header->statusOpacity(), 0.0);

    indicator.setValue(SyncActivityPhase::syncing);
    // Just past the 280 ms fade, so both opacities have reached their end values.
    harness.advance(288);
    EXPECT_TRUE(header->statusShown());
    EXPECT_EQ(statusText(header), QStringLiteral("Syncing…"));
    EXPECT_EQ(statusGlyph(header), Glyph::sync);
    EXPECT_EQ(header->rowOpacity(), 0.0);
    EXPECT_EQ(header->statusOpacity(), 1.0);
    ASSERT_TRUE(header->cursor());
    EXPECT_EQ(SyncWeekdayHeader::cursorBars(true, kHeaderCentres, header->wave().progress(), 0, false, 280).size(), 1);
    renderHeader(header, QStringLiteral("sync-header-syncing"));

    // Together with the 288 ms above this makes 688 ms, still short of the second after which the
    // names would return.
    harness.advance(400);
    indicator.setValue(SyncActivityPhase::synced);
    harness.settle();
    EXPECT_EQ(statusText(header), QStringLiteral("Synced"));
    EXPECT_EQ(statusGlyph(header), Glyph::checkCircleOutline);
    EXPECT_TRUE(header->done().isRunning());
    EXPECT_FALSE(header->wave().isRunning());
    // The one-second timer of the sync is gone: the names never came back to hop.
    harness.advance(1000);
    EXPECT_TRUE(header->statusShown());
    EXPECT_EQ(header->rowOpacity(), 0.0);

    // Back to hidden: the names fade in over 280 ms.
    indicator.setValue(SyncActivityPhase::hidden);
    // About half of the fade; the wide bounds leave room for easing.
    harness.advance(144);
    EXPECT_GT(header->rowOpacity(), 0.2);
    EXPECT_LT(header->rowOpacity(), 0.8);
    harness.advance(144);
    EXPECT_EQ(header->rowOpacity(), 1.0);
    // A label at rest is fully opaque here, unlike during the wave, where rest means 0.55.
    EXPECT_EQ(hopOf(header, 0)->opacity(), 1.0);
}

TEST_F(SyncHeaderTest, ALongSyncBringsTheNamesBackAfterASecondHoppingLeftToRight)
{
    auto *header = makeHeader(harness.window.get());
    showHeader(header);
    indicator.setValue(SyncActivityPhase::syncing);
    harness.advance(1000);
    EXPECT_FALSE(header->statusShown());
    harness.advance(288);
    EXPECT_EQ(header->rowOpacity(), 1.0);
    EXPECT_EQ(header->statusOpacity(), 0.0);

    // Through a whole cycle every label's effect follows its hop, the first
    // peaking before the seventh starts.
    double firstPeakAt = -1;
    double seventhStartAt = -1;
    // 90 steps of 16 ms make 1440 ms, more than one 1310 ms cycle, so every position is passed
    // wherever the wave stands at the start.
    for (int step = 0; step < 90; ++step) {
        harness.advance(16);
        const double t = header->wave().progress();
        for (int i = 0; i < 7; ++i) {
            const double h = SyncWeekdayHeader::hop(i, t);
            ui::PaintTransformEffect *effect = hopOf(header, i);
            // At the peak (h = 1) a label is opaque, 1.18 times its size and 3 px higher; at h = 0
            // it is at 0.55, unscaled and unshifted.
            ASSERT_NEAR(effect->opacity(), 0.55 + 0.45 * h, 1e-9);
            ASSERT_NEAR(effect->scale(), 1 + 0.18 * h, 1e-9);
            ASSERT_NEAR(effect->shift().y(), -3 * h, 1e-9);
        }
        if (firstPeakAt < 0 && SyncWeekdayHeader::hop(0, t) > 0.99)
            firstPeakAt = t;
        if (seventhStartAt < 0 && SyncWeekdayHeader::hop(6, t) > 0)
            seventhStartAt = t;
        if (step == 20)
            renderHeader(header, QStringLiteral("sync-header-hopping"));
    }
    EXPECT_GE(firstPeakAt, 0);
    // Both values are positions within the cycle, not elapsed time, so the comparison holds even
    // if the loop begins mid-cycle: roughly 0.16 against at least 0.41.
    EXPECT_GT(seventhStartAt, firstPeakAt);
    EXPECT_TRUE(header->wave().isRepeating());
}

TEST_F(SyncHeaderTest, WithReducedMotionTheNamesOnlyPulseAndNoCursorIsDrawn)
{
    // Set before the header is built, which then has no cursor from the start.
    ui::setPlatformAccessibility({.reduceMotion = true});
    auto *header = makeHeader(harness.window.get());
    showHeader(header);
    EXPECT_EQ(header->cursor(), nullptr);

    indicator.setValue(SyncActivityPhase::syncing);
    harness.settle();
    // Shown at its place at once: no slide.
    const QRect place = header->statusLine()->geometry();
    // QRect::bottom() is the last row inside the rectangle, so 26 in a 28 px header leaves one
    // free row beneath.
    EXPECT_EQ(place.bottom(), header->height() - 2);
    // Passes the one-second mark, so the names are back and pulsing when sampling starts.
    harness.advance(1300);
    bool pulsed = false;
    for (int step = 0; step < 80; ++step) {
        harness.advance(16);
        for (int i = 0; i < 7; ++i) {
            ui::PaintTransformEffect *effect = hopOf(header, i);
            ASSERT_EQ(effect->scale(), 1.0);
            ASSERT_EQ(effect->shift(), QPointF());
            pulsed = pulsed || effect->opacity() < 0.9;
        }
    }
    EXPECT_TRUE(pulsed);

    indicator.setValue(SyncActivityPhase::synced);
    harness.settle();
    EXPECT_FALSE(header->done().isRunning());
    EXPECT_EQ(header->cursor(), nullptr);
    EXPECT_EQ(statusText(header), QStringLiteral("Synced"));
}

TEST_F(SyncHeaderTest, WithoutAnAppScopeTheStatusShowsOnlyItsIconAndAStartedSyncWavesAtOnce)
{
    // The phase is set before the header exists, so the header must read the current value rather
    // than wait for a change.
    indicator.setValue(SyncActivityPhase::syncing);
    QWidget bare;
    auto *header = makeHeader(&bare);
    bare.resize(280, 28);
    bare.show();
    harness.settle();
    // Already syncing: the wave runs, no status.
    EXPECT_TRUE(header->wave().isRepeating());
    EXPECT_FALSE(header->statusShown());

    indicator.setValue(SyncActivityPhase::synced);
    harness.settle();
    EXPECT_TRUE(header->statusShown());
    EXPECT_EQ(statusText(header), QString());
    // The empty text above would also fit a wholly hidden status, so the icon is checked
    // separately.
    EXPECT_TRUE(header->statusLine()->findChild<GlyphView *>()->isVisibleTo(header->statusLine()));

    // Another indicator: the listener moves and the header takes its phase.
    SyncActivityIndicator other;
    header->setIndicator(&other);
    harness.settle();
    EXPECT_EQ(header->lastPhase(), SyncActivityPhase::hidden);
    // A change on the replaced indicator must no longer reach the header.
    indicator.setValue(SyncActivityPhase::syncing);
    EXPECT_EQ(header->lastPhase(), SyncActivityPhase::hidden);
}

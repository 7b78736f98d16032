#include "shared/presentation/calendar/dates/calendar_strip_bottom_aligned_text.h"
#include "support/test_support.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <optional>

using testing_support::drainEvents;

namespace {

QFont stripFont(int pixels, const QString &family = QStringLiteral("DejaVu Sans"))
{
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

InkBaselineKey stripKey(const QString &text, int pixels = 14, double ratio = 1.0)
{
    InkBaselineKey key;
    key.text = text;
    key.font = stripFont(pixels);
    key.pixelRatio = ratio;
    return key;
}

// The lowest and highest rows of `image` within columns [left, right) that hold ink.
struct InkRows {
    int top = -1;
    int bottom = -1;
};
InkRows stripInkRows(const QImage &image, int left, int right)
{
    InkRows rows;
    for (int y = 0; y < image.height(); ++y)
        for (int x = std::max(0, left); x < std::min(right, image.width()); ++x)
            if (qGray(image.pixel(x, y)) < 160) {
                if (rows.top < 0)
                    rows.top = y;
                rows.bottom = y;
                break;
            }
    return rows;
}

QImage stripRender(QWidget &widget, const QString &name)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
    if (!dir.isEmpty())
        image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
    return image;
}

// Measurements run on later turns, then the coroutines that wait for them.
void settleStripMeasurements()
{
    for (int round = 0; round < 6; ++round)
        drainEvents();
}

} // namespace

TEST(InkBaselineMeasure, FindsTheInkOfDigitsLettersAndDescendersAndNoneInBlanks)
{
    // Digits sit on the baseline; "g" reaches below it; capitals rise higher than "x".
    const std::optional<InkBaseline> digits = measureInkBaseline(stripKey(QStringLiteral("28"), 24));
    const std::optional<InkBaseline> descender = measureInkBaseline(stripKey(QStringLiteral("g"), 24));
    const std::optional<InkBaseline> low = measureInkBaseline(stripKey(QStringLiteral("x"), 24));
    ASSERT_TRUE(digits && descender && low);
    EXPECT_NEAR(digits->bottom, digits->alphabetic, 1.0);
    EXPECT_GT(descender->bottom, descender->alphabetic + 2);
    EXPECT_LT(digits->top, low->top - 2);
    EXPECT_GT(digits->top, 0);

    // At twice the pixel ratio the same text measures the same in logical pixels, within a device pixel.
    const std::optional<InkBaseline> sharp = measureInkBaseline(stripKey(QStringLiteral("28"), 24, 2.0));
    ASSERT_TRUE(sharp);
    EXPECT_NEAR(sharp->bottom, digits->bottom, 1.0);
    EXPECT_NEAR(sharp->top, digits->top, 1.0);

    for (const QString &blank : {QString(), QStringLiteral(" "), QStringLiteral("   ")})
        EXPECT_FALSE(measureInkBaseline(stripKey(blank))) << blank.size();
}

TEST(InkBaselineMeasure, TheOffsetPutsTheInkBottomOrTheReferencesCentreOnTheBaseline)
{
    const InkBaseline label{10, 2, 12};
    const InkBaseline reference{20, 4, 20};
    struct Case {
        std::optional<InkBaseline> label;
        std::optional<InkBaseline> reference;
        double offset;
    } cases[] = {
        {std::nullopt, std::nullopt, 0},
        {std::nullopt, reference, 0},
        {label, std::nullopt, 2},
        // Label ink centre 7, plus half the reference's ink height 8, from its baseline 10.
        {label, reference, 5},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(inkBaselineOffset(c.label, c.reference), c.offset);
}

TEST(InkBaselineCacheOrder, OneMeasurementPerKeyAndTheLeastRecentlyUsedGoesFirst)
{
    int measured = 0;
    InkBaselineCache cache([&](const InkBaselineKey &key) -> std::optional<InkBaseline> {
        ++measured;
        if (key.text == QStringLiteral("boom"))
            throw std::runtime_error("drawing failed");
        return InkBaseline{10, 0, double(key.text.size())};
    });

    // Two labels of one key share the running measurement.
    Task<std::optional<InkBaseline>> first = cache.measurement(stripKey(QStringLiteral("k0")));
    Task<std::optional<InkBaseline>> second = cache.measurement(stripKey(QStringLiteral("k0")));
    EXPECT_TRUE(cache.isPending(stripKey(QStringLiteral("k0"))));
    EXPECT_TRUE(testing_support::await(std::move(first)).has_value());
    EXPECT_TRUE(testing_support::await(std::move(second)).has_value());
    EXPECT_EQ(measured, 1);
    // A failure is a result of none, kept like any other.
    EXPECT_FALSE(testing_support::await(cache.measurement(stripKey(QStringLiteral("boom")))));

    for (int i = 1; i < InkBaselineCache::maxEntries - 1; ++i)
        (void)cache.measurement(stripKey(QStringLiteral("k%1").arg(i)));
    EXPECT_EQ(cache.size(), InkBaselineCache::maxEntries);
    // Using k0 again makes "boom" the least recently used; the 129th key evicts it.
    (void)cache.measurement(stripKey(QStringLiteral("k0")));
    (void)cache.measurement(stripKey(QStringLiteral("new")));
    EXPECT_EQ(cache.size(), InkBaselineCache::maxEntries);
    EXPECT_TRUE(cache.contains(stripKey(QStringLiteral("k0"))));
    EXPECT_FALSE(cache.contains(stripKey(QStringLiteral("boom"))));
    EXPECT_TRUE(cache.contains(stripKey(QStringLiteral("k1"))));
    drainEvents();
    const int before = measured;
    (void)testing_support::await(cache.measurement(stripKey(QStringLiteral("k0"))));
    EXPECT_EQ(measured, before);

    // Another pixel ratio or text scale is another key.
    InkBaselineKey scaled = stripKey(QStringLiteral("k0"));
    scaled.textScale = 1.15;
    EXPECT_FALSE(cache.contains(scaled));
    EXPECT_FALSE(cache.contains(stripKey(QStringLiteral("k0"), 14, 2.0)));
}

TEST(BaselineRowPlace, LinesUpTheReportedBaselinesWhateverTheirBoxes)
{
    // Fixed metrics: a small label with its baseline 9 down a 12-high box, a large one 30 down 36.
    const QList<BaselineRow::Item> items = {{QSizeF(20, 12), 9}, {QSizeF(30, 36), 30}, {QSizeF(10, 40), 40}};
    const BaselineRow::Placement placement = BaselineRow::place(items, 4);
    ASSERT_EQ(placement.positions.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(placement.positions[i].y() + items[i].baseline, 40) << i;
    EXPECT_DOUBLE_EQ(placement.positions[1].x(), 24);
    EXPECT_DOUBLE_EQ(placement.positions[2].x(), 58);
    // 40 above the baseline and 6 below it (the large label's box).
    EXPECT_EQ(placement.size, QSizeF(68, 46));
    EXPECT_EQ(BaselineRow::place({}, 4).size, QSizeF(0, 0));
}

TEST(CalendarStripBottomAlignedTextRender, AMonthBesideADayNumberSharesItsInkBottomAndAWeekdayItsCentre)
{
    InkBaselineCache cache;
    QWidget window;
    window.resize(220, 80);
    auto *row = new BaselineRow(6, &window);
    const QColor ink(Qt::black);
    auto *month = new CalendarStripBottomAlignedText({QStringLiteral("Jan"), stripFont(11), ink}, std::nullopt, nullptr,
                                                      &cache);
    auto *day = new CalendarStripBottomAlignedText({QStringLiteral("28"), stripFont(30), ink}, std::nullopt, nullptr,
                                                    &cache);
    // A descender reaches below the baseline; its ink bottom meets the digits' too.
    auto *september = new CalendarStripBottomAlignedText({QStringLiteral("Sep"), stripFont(11), ink}, std::nullopt,
                                                          nullptr, &cache);
    // "Mon" in the Chinese fallback face beside it, centred on the day number's digits.
    auto *weekday = new CalendarStripBottomAlignedText({QStringLiteral("周一"), stripFont(12, "WenQuanYi Micro Hei"), ink},
                                                        CalendarStripBottomAlignedText::Text{QStringLiteral("28"),
                                                                                             stripFont(30), ink},
                                                        nullptr, &cache);
    // Until measured a label sits on its ordinary baseline.
    EXPECT_EQ(month->offset(), 0);
    row->addWidget(month);
    row->addWidget(day);
    row->addWidget(weekday);
    row->addWidget(september);
    row->move(10, 10);
    window.show();
    settleStripMeasurements();
    row->resize(row->sizeHint());
    drainEvents();

    const QImage image = stripRender(window, QStringLiteral("strip-text-jan-28"));
    const auto columns = [&](QWidget *label) {
        const QRect r = label->geometry().translated(row->pos());
        return stripInkRows(image, r.left(), r.right() + 1);
    };
    const InkRows monthInk = columns(month);
    const InkRows dayInk = columns(day);
    const InkRows weekdayInk = columns(weekday);
    const InkRows septemberInk = columns(september);
    ASSERT_GE(monthInk.bottom, 0);
    ASSERT_GE(dayInk.bottom, 0);
    ASSERT_GE(weekdayInk.bottom, 0);
    EXPECT_LE(std::abs(monthInk.bottom - dayInk.bottom), 1) << monthInk.bottom << " " << dayInk.bottom;
    EXPECT_LE(std::abs(septemberInk.bottom - dayInk.bottom), 1) << septemberInk.bottom << " " << dayInk.bottom;
    EXPECT_GT(september->offset(), 1);
    const double dayCentre = (dayInk.top + dayInk.bottom) / 2.0;
    const double weekdayCentre = (weekdayInk.top + weekdayInk.bottom) / 2.0;
    EXPECT_LE(std::abs(dayCentre - weekdayCentre), 1.0) << dayCentre << " " << weekdayCentre;
}

TEST(CalendarStripBottomAlignedTextRender, BlankLabelsKeepTheirBaselineAndAnEqualRebuildMeasuresNothingNew)
{
    int measured = 0;
    InkBaselineCache cache([&](const InkBaselineKey &key) {
        ++measured;
        return measureInkBaseline(key);
    });
    QWidget window;
    auto *blank = new CalendarStripBottomAlignedText({QStringLiteral("  "), stripFont(14), Qt::black}, std::nullopt,
                                                      &window, &cache);
    auto *descending = new CalendarStripBottomAlignedText({QStringLiteral("jog"), stripFont(14), Qt::black}, std::nullopt,
                                                       &window, &cache);
    window.show();
    settleStripMeasurements();
    EXPECT_EQ(blank->offset(), 0);
    EXPECT_EQ(blank->reportedBaseline(), blank->ownBaseline());
    EXPECT_NE(descending->offset(), 0);
    EXPECT_EQ(measured, 2);

    // The same text again is the same key; a new text measures once, and starts at offset 0.
    descending->setText({QStringLiteral("jog"), stripFont(14), Qt::red});
    settleStripMeasurements();
    EXPECT_EQ(measured, 2);
    EXPECT_NE(descending->offset(), 0);
    descending->setText({QStringLiteral("gap"), stripFont(20), Qt::black});
    descending->rebuildIfNeeded();
    EXPECT_EQ(descending->offset(), 0);
    settleStripMeasurements();
    EXPECT_EQ(measured, 3);
    EXPECT_NE(descending->offset(), 0);
}

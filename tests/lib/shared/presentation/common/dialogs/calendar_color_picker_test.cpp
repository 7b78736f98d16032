/*
 * Drives the colour picker through its dialog with mouse and keyboard and checks the colour it
 * answers and the values it shows. open starts pickColorInto detached, lets the dialog come up and
 * keeps it in dialog; button and drag then act on it, and closing it lets the coroutine fill
 * answer and answered. The working colour is read as hue, saturation, value and alpha, so the
 * tests also check that a part left alone keeps its value even where the visible colour has lost
 * it, as hue does in black.
 */
#include "shared/presentation/common/dialogs/app_alert_dialog.h"
#include "shared/presentation/common/dialogs/calendar_color_picker.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/slider.h"
#include "shared/presentation/common/popover/adaptive_sheet.h"
#include "lib/shared/presentation/common/popover/sheets_harness.h"

#include <QTest>
#include <gtest/gtest.h>

using sheets_testing::SheetsHarness;
using testing_support::drainEvents;

namespace {

// Runs the picker to its end into `out`.
Task<> pickColorInto(QWidget *context, quint32 initial, std::optional<quint32> &out, bool &done)
{
    // Both results are references written after the wait, so the variables must live until the
    // dialog has closed; done tells an empty answer from one still pending.
    auto picked = showCalendarColorPicker(context, initial);
    out = co_await std::move(picked);
    done = true;
}

class ColorPickerTest : public ::testing::Test {
protected:
    CalendarColorPickerContent *open(quint32 initial, QWidget *from = nullptr)
    {
        // The harness is shown once and reused by later calls, so a test can call open in a loop,
        // or show the harness itself first after changing its settings.
        if (!h.root)
            h.show();
        answer.reset();
        answered = false;
        runDetached(pickColorInto(from ? from : h.home.data(), initial, answer, answered));
        h.settle();
        // The dialog is looked up on the starting widget's own navigator, which for a form in a
        // panel is not the root one.
        ui::Navigator *nav = ui::Navigator::of(from ? from : h.home.data());
        dialog = qobject_cast<AppAlertDialog *>(nav->currentRoute()->content());
        return dialog ? dialog->findChild<CalendarColorPickerContent *>() : nullptr;
    }
    QAbstractButton *button(const char *name) const
    {
        return dialog->findChild<QAbstractButton *>(QString::fromLatin1(name));
    }
    // A drag on the window through the given points of a widget, as the pointer makes it.
    void drag(QWidget *w, const QList<QPoint> &points)
    {
        // Events go to the window and not to the widget, so that points outside the widget take
        // the same way as a real pointer's. points needs at least one entry; a single one is a
        // press and release in place.
        QWindow *window = h.root->windowHandle();
        QTest::mousePress(window, Qt::LeftButton, {}, h.inRoot(w, points.first()));
        for (const QPoint &p : points.mid(1))
            QTest::mouseMove(window, h.inRoot(w, p));
        QTest::mouseRelease(window, Qt::LeftButton, {}, h.inRoot(w, points.last()));
        drainEvents();
    }

    SheetsHarness h;
    AppAlertDialog *dialog = nullptr;
    std::optional<quint32> answer;
    bool answered = false;
};

} // namespace

TEST_F(ColorPickerTest, DoneWithoutChangesAnswersTheColourItWasGiven)
{
    const struct {
        // The colour is worked on as hue, saturation and value and has to come back bit for bit,
        // for example 0xFF010203 and not a neighbour one step off.
        quint32 argb;
        const char *hex;
    } colours[] = {
        {0xFF3F6FD8u, "#3F6FD8"}, {0xFF000000u, "#000000"}, {0xFFFFFFFFu, "#FFFFFF"}, {0xFF808080u, "#808080"},
        {0xFFFF0000u, "#FF0000"}, {0xFF00FF00u, "#00FF00"}, {0xFF0000FFu, "#0000FF"}, {0xFF010203u, "#010203"},
        {0xFFFEDCBAu, "#FEDCBA"}, {0xFFFF00FFu, "#FF00FF"}, {0xFF0A0A0Bu, "#0A0A0B"},
        // Semi-transparent and transparent colours keep their alpha; the code shows the colour bytes.
        {0x80FF0000u, "#FF0000"}, {0x01123456u, "#123456"}, {0x00ABCDEFu, "#ABCDEF"},
    };
    for (const auto &c : colours) {
        SCOPED_TRACE(c.hex);
        CalendarColorPickerContent *content = open(c.argb);
        ASSERT_TRUE(content);
        EXPECT_EQ(content->hex()->text(), QString::fromLatin1(c.hex));
        EXPECT_EQ(content->hex()->objectName(), QStringLiteral("color-picker-hex"));
        button("confirm-color-picker")->click();
        h.settle();
        EXPECT_TRUE(answered);
        EXPECT_EQ(answer, std::optional<quint32>(c.argb));
        EXPECT_EQ(h.nav->routes().size(), 1);
    }
}

TEST_F(ColorPickerTest, EnterIsDoneAndEveryOtherWayOutAnswersNothing)
{
    const struct {
        const char *name;
        std::function<void()> close;
        bool picks;
    } ways[] = {
        {"Enter", [this] { QTest::keyClick(dialog, Qt::Key_Return); }, true},
        {"numpad Enter", [this] { QTest::keyClick(dialog, Qt::Key_Enter, Qt::KeypadModifier); }, true},
        {"Cancel", [this] { button("cancel-color-picker")->click(); }, false},
        {"Escape", [this] { QTest::keyClick(dialog, Qt::Key_Escape); }, false},
        {"a tap outside", [this] { h.click(QPoint(8, 690)); }, false},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        CalendarColorPickerContent *content = open(0xCC3F6FD8u);
        ASSERT_TRUE(content);
        EXPECT_EQ(button("cancel-color-picker")->text(), QStringLiteral("common.cancel"));
        EXPECT_EQ(button("confirm-color-picker")->text(), QStringLiteral("common.done"));
        // A change, so Done answers something other than the input.
        drag(content->spectrum(), {QPoint(0, 0)});
        dialog->setFocus();
        way.close();
        h.settle();
        EXPECT_TRUE(answered);
        // The top left corner is saturation 0 and brightness 1, which is white, and the alpha 0xCC
        // stays, so the accepting ways give 0xCCFFFFFF.
        EXPECT_EQ(answer, way.picks ? std::optional<quint32>(0xCCFFFFFFu) : std::nullopt);
        EXPECT_EQ(h.nav->routes().size(), 1);
    }
}

TEST_F(ColorPickerTest, TheSpectrumSetsSaturationAndBrightnessUnderThePointerPinnedAtItsEdges)
{
    CalendarColorPickerContent *content = open(0x803F6FD8u);
    ASSERT_TRUE(content);
    ColorSpectrumField *field = content->spectrum();
    EXPECT_EQ(field->objectName(), QStringLiteral("color-picker-spectrum"));
    EXPECT_EQ(field->height(), ColorSpectrumField::fieldHeight);
    const double hue = content->color().hue;
    const int w = field->width(), h150 = field->height();

    // The press itself picks; every move follows.
    QTest::mousePress(h.root->windowHandle(), Qt::LeftButton, {}, h.inRoot(field, QPoint(w / 4, h150 / 2)));
    drainEvents();
    // Saturation is x over the width and brightness 1 minus y over the height. The narrow
    // tolerance needs a width divisible by 4 and an even height, as w / 4 and h150 / 2 round down.
    EXPECT_NEAR(content->color().saturation, 0.25, 1e-9);
    EXPECT_NEAR(content->color().value, 0.5, 1e-9);
    QTest::mouseRelease(h.root->windowHandle(), Qt::LeftButton, {}, h.inRoot(field, QPoint(w / 4, h150 / 2)));

    const struct {
        const char *name;
        QPoint to;
        double saturation, value;
        // The marker stays 7 inside the edges though the colour goes to the edge itself: at
        // saturation 1 and brightness 0 it stands at (w - 7, h150 - 7).
        QPointF marker;
    } ends[] = {
        {"above and left of the field", QPoint(-60, -60), 0, 1, QPointF(7, 7)},
        {"below and right of it", QPoint(w + 60, h150 + 60), 1, 0, QPointF(w - 7, h150 - 7)},
        {"right, level with the top", QPoint(w + 5, 0), 1, 1, QPointF(w - 7, 7)},
        {"below the left edge", QPoint(0, h150 + 5), 0, 0, QPointF(7, h150 - 7)},
    };
    for (const auto &end : ends) {
        SCOPED_TRACE(end.name);
        // The drag begins in the middle, so the last point arrives as a move outside the field and
        // must be pinned rather than ignored.
        drag(field, {QPoint(w / 2, h150 / 2), QPoint(w / 2 + 10, h150 / 2 + 10), end.to});
        EXPECT_DOUBLE_EQ(content->color().saturation, end.saturation);
        EXPECT_DOUBLE_EQ(content->color().value, end.value);
        EXPECT_EQ(field->markerCentre(), end.marker);
        EXPECT_DOUBLE_EQ(content->color().hue, hue) << "the hue stays";
        EXPECT_DOUBLE_EQ(content->color().alpha, 128 / 255.0) << "the alpha stays";
        EXPECT_NEAR(content->saturationSlider()->doubleValue(), end.saturation, 1e-9);
        EXPECT_NEAR(content->brightnessSlider()->doubleValue(), end.value, 1e-9);
    }
    // Brightness 0 is black, hue and saturation whatever they are.
    drag(field, {QPoint(w - 1, h150 - 1), QPoint(w + 20, h150 + 20)});
    EXPECT_EQ(content->hex()->text(), QStringLiteral("#000000"));
    EXPECT_EQ(content->brightnessValue()->text(), QStringLiteral("0%"));
    EXPECT_EQ(content->saturationValue()->text(), QStringLiteral("100%"));
    button("confirm-color-picker")->click();
    h.settle();
    EXPECT_EQ(answer, std::optional<quint32>(0x80000000u));
}

TEST_F(ColorPickerTest, EachSliderChangesItsComponentAndTheHueMovesTheSpectrumsColour)
{
    CalendarColorPickerContent *content = open(0xFFFF0000u);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->hueValue()->text(), QStringLiteral("0°"));
    EXPECT_EQ(content->saturationValue()->text(), QStringLiteral("100%"));
    EXPECT_EQ(content->brightnessValue()->text(), QStringLiteral("100%"));
    EXPECT_EQ(content->spectrum()->color().hueArgb(), 0xFFFF0000u);

    // A point of a slider's track at a fraction of its range.
    const auto at = [](Slider *s, double fraction) {
        // The usable track runs from thumbRadius to the width less thumbRadius, so fractions 0 and
        // 1 are those ends; a fraction of -1 lies left of the track and counts as its start.
        return QPoint(qRound(Slider::thumbRadius + fraction * (s->width() - 2 * Slider::thumbRadius)), s->height() / 2);
    };
    Slider *brightness = content->brightnessSlider();
    EXPECT_EQ(brightness->objectName(), QStringLiteral("color-picker-brightness"));
    drag(brightness, {at(brightness, 0.5), at(brightness, -1)});
    EXPECT_DOUBLE_EQ(content->color().value, 0);
    EXPECT_EQ(content->hex()->text(), QStringLiteral("#000000"));
    EXPECT_EQ(content->brightnessValue()->text(), QStringLiteral("0%"));

    Slider *hue = content->hueSlider();
    EXPECT_EQ(hue->objectName(), QStringLiteral("color-picker-hue"));
    drag(hue, {at(hue, 2.0 / 3)});
    // Two thirds of 360 is 240; the tolerance covers rounding to a whole pixel.
    EXPECT_NEAR(content->color().hue, 240, 0.6);
    EXPECT_EQ(content->hueValue()->text(), QStringLiteral("240°"));
    EXPECT_EQ(content->hex()->text(), QStringLiteral("#000000")) << "still black";
    // Hue is checked on the spectrum's pure colour, as the hex code stays black at brightness 0.
    // Slightly under 240 some green comes in: 0.6 degrees give 255 * 0.6 / 60, about 3.
    const QColor pure = QColor::fromRgba(content->spectrum()->color().hueArgb());
    EXPECT_EQ(pure.red(), 0);
    EXPECT_GE(pure.blue(), 254);
    EXPECT_LE(pure.green(), 3);

    Slider *saturation = content->saturationSlider();
    drag(saturation, {at(saturation, 0.25)});
    EXPECT_NEAR(content->color().saturation, 0.25, 0.005);
    EXPECT_EQ(content->saturationValue()->text(), QStringLiteral("25%"));
    // The keyboard moves a slider by a hundredth of its range.
    brightness->setFocus();
    QTest::keyClick(brightness, Qt::Key_Right);
    // Brightness is still 0 from the drag above, so one key press gives 0.01.
    EXPECT_NEAR(content->color().value, 0.01, 1e-9);
    EXPECT_EQ(content->brightnessValue()->text(), QStringLiteral("1%"));
    EXPECT_DOUBLE_EQ(content->color().alpha, 1.0);
}

TEST_F(ColorPickerTest, FromAPanelItOpensOverThePanel)
{
    // Set before the harness is shown; open will not show it again, as h.root exists by then.
    h.host.supported = false;
    h.show();
    QPointer<QWidget> form;
    auto panel = pushAdaptivePage<int>(h.date, [&form](QWidget *parent) -> QWidget * {
        form = new QWidget(parent);
        return form;
    });
    h.settle();
    ASSERT_TRUE(form);
    const qsizetype rootRoutes = h.nav->routes().size();
    CalendarColorPickerContent *content = open(0xFF3F6FD8u, form);
    ASSERT_TRUE(content);
    EXPECT_NE(ui::Navigator::of(dialog), h.nav.data());
    EXPECT_EQ(h.nav->routes().size(), rootRoutes) << "nothing new on the root navigator";
    button("cancel-color-picker")->click();
    h.settle();
    EXPECT_TRUE(answered);
    EXPECT_EQ(answer, std::nullopt);
    // Cancelling closed only the picker; the panel's own route still has to be popped with 0 to
    // finish its task.
    ui::popRouteOf(form, 0);
    EXPECT_EQ(testing_support::await(std::move(panel)), std::optional<int>(0));
}

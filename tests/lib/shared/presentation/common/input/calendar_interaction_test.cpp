/*
 * Checks the input mode a view sees, the memory of the last press, and the kind of target under a
 * point. Presses are sent to the native window, so Qt picks the widget under them as it does for a
 * user, and the result is read from the static pointer memory. That memory is shared by the
 * process, so the fixture clears it before and after each test. The classification needs no press:
 * it asks directly about points in a shown widget tree.
 */
#include "shared/presentation/common/input/calendar_interaction.h"

#include "shared/app/view.h"
#include "shared/presentation/common/input/desktop_input_target.h"
#include "support/test_support.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using testing_support::drainEvents;

namespace {

// Returns a plain QWidget, so a widget that needs a call of its own type, such as setReadOnly(),
// is made first and placed afterwards.
QWidget *placed(QWidget *widget, QRect geometry)
{
    widget->setGeometry(geometry);
    return widget;
}

// Reads the input mode in each rebuild.
class ModeReader : public ui::View {
public:
    // The member initialisers run before the constructor's body, so what this first rebuild()
    // stores is kept and `builds` starts at 1.
    explicit ModeReader(QWidget *parent) : View(parent) { rebuild(); }
    CalendarInputMode seen = CalendarInputMode::touch;
    int builds = 0;

protected:
    void rebuild() override
    {
        ++builds;
        // Asking for the mode during a rebuild is also what ties the view to the scope: a later
        // change of mode rebuilds it.
        seen = CalendarInteraction::of(this);
    }
};

// A press as the window system delivers it: hit-tested by Qt from the window.
void pressAt(QWidget *widget, QPoint position)
{
    // Aimed at the native window and not at the widget, so Qt does the hit test and passes ignored
    // presses up to the parent. `position` is in the widget's own coordinates and is mapped to the
    // window's.
    QWidget *window = widget->window();
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, position));
    // Without the release Qt would keep sending mouse events to the widget that took the press.
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, position));
}

class PointerMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The memory is static, so a press from an earlier test would still be in it.
        CalendarInteraction::forgetPointer_();
        window.resize(400, 300);
        // Belongs to the window and takes in the presses on everything below it.
        interaction = new CalendarInteraction(&window, CalendarInputMode::pointer);
        button = new QPushButton(QStringLiteral("Add"), &window);
        button->setGeometry(20, 20, 100, 30);
        // A label within the button, so that the widget under the pointer is not the one to be
        // remembered.
        buttonLabel = new QLabel(QStringLiteral("+"), button);
        buttonLabel->setGeometry(4, 4, 20, 20);
        area = placed(new QWidget(&window), QRect(20, 100, 200, 80));
        // A bare QWidget is no target by itself; the mark makes it one.
        desktop_input_target::markTappableArea(area);
        areaLabel = new QLabel(QStringLiteral("14"), area);
        areaLabel->setGeometry(0, 0, 40, 20);
        window.show();
        // The tests compare screen positions and need the native window, so they wait until it is
        // really shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override { CalendarInteraction::forgetPointer_(); }

    // Owns the widgets below, which are plain pointers into its tree.
    QWidget window;
    CalendarInteraction *interaction = nullptr;
    QPushButton *button = nullptr;
    QLabel *buttonLabel = nullptr;
    QWidget *area = nullptr;
    QLabel *areaLabel = nullptr;
};

// In screen coordinates, the same as those of lastPointerRect().
QRect globalGeometry(const QWidget *w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

} // namespace

TEST(CalendarInteraction, ModeIsTouchWithoutAScopeAndDependantsFollowIt)
{
    QWidget bare;
    auto *alone = new ModeReader(&bare);
    EXPECT_EQ(alone->seen, CalendarInputMode::touch);
    EXPECT_FALSE(CalendarInteraction::usesPointer(alone));

    QWidget root;
    auto *interaction = new CalendarInteraction(&root, CalendarInputMode::pointer);
    // The reader sits a level below the root, so the scope is found through the ancestors and not
    // only on the direct parent.
    auto *reader = new ModeReader(new QWidget(&root));
    EXPECT_EQ(reader->seen, CalendarInputMode::pointer);
    EXPECT_TRUE(CalendarInteraction::usesPointer(reader));
    EXPECT_EQ(CalendarInteraction::maybeOf(reader), interaction);
    interaction->setMode(CalendarInputMode::touch);
    drainEvents();
    EXPECT_EQ(reader->seen, CalendarInputMode::touch);
    // Setting the mode it already has must not rebuild the dependants, so the count stays where it
    // is.
    const int builds = reader->builds;
    interaction->setMode(CalendarInputMode::touch);
    drainEvents();
    EXPECT_EQ(reader->builds, builds);
}

// The remembered target is often not the widget that was hit: a label gives way to the button or
// area around it.
TEST_F(PointerMemoryTest, TheTargetIsTheInnermostButtonElseTheFirstTappableArea)
{
    const struct {
        const char *name;
        QWidget *pressed;
        // Counted from the pressed widget's corner. For the button's label, {5, 5} is (9, 9) in
        // the button and (29, 29) in the window.
        QPoint at;
        QWidget *target;
    } cases[] = {
        {"button", button, {60, 15}, button},
        {"label inside the button", buttonLabel, {5, 5}, button},
        {"label inside a tappable area", areaLabel, {5, 5}, area},
        {"empty part of the area", area, {150, 60}, area},
        {"background", &window, {300, 250}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pressAt(c.pressed, c.at);
        const CalendarInteraction::PointerMemory &m = CalendarInteraction::lastPointer();
        // The position is kept for a press on the background too, where there is no target and so
        // no rectangle.
        ASSERT_TRUE(m.position.has_value());
        EXPECT_EQ(m.position->toPoint(), c.pressed->mapToGlobal(c.at));
        EXPECT_EQ(m.view, &window);
        EXPECT_EQ(m.target.data(), c.target);
        EXPECT_EQ(CalendarInteraction::lastPointerRect(),
                  c.target ? std::optional<QRect>(globalGeometry(c.target)) : std::nullopt);
    }
}

// While the target is visible its rectangle is worked out afresh at each call; otherwise the one
// saved at the click is given.
TEST_F(PointerMemoryTest, TheRectangleFollowsAMovedTargetAndOutlivesARemovedOne)
{
    pressAt(button, {60, 15});
    const QRect atClick = globalGeometry(button);
    button->move(200, 40);
    EXPECT_EQ(CalendarInteraction::lastPointerRect(), globalGeometry(button));
    // Makes sure the move changed the rectangle, or the comparisons with `atClick` below would
    // prove nothing.
    EXPECT_NE(globalGeometry(button), atClick);
    // Hidden, and then gone: the rectangle it had at the click.
    button->hide();
    EXPECT_EQ(CalendarInteraction::lastPointerRect(), atClick);
    delete button;
    EXPECT_EQ(CalendarInteraction::lastPointerRect(), atClick);
    // The target clears itself when its widget is deleted, while the saved rectangle stays usable.
    EXPECT_EQ(CalendarInteraction::lastPointer().target, nullptr);

    // A press on empty background forgets the target.
    pressAt(&window, {300, 250});
    EXPECT_EQ(CalendarInteraction::lastPointerRect(), std::nullopt);
}

TEST_F(PointerMemoryTest, OnlyPressesBelowAScopeAreRememberedAndEachOnce)
{
    // No scope here yet, so the press on its button below must leave the memory as it was.
    QWidget elsewhere;
    elsewhere.resize(100, 100);
    auto *other = new QPushButton(QStringLiteral("x"), &elsewhere);
    other->setGeometry(10, 10, 50, 30);
    elsewhere.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&elsewhere));
    pressAt(button, {60, 15});
    pressAt(other, {5, 5});
    EXPECT_EQ(CalendarInteraction::lastPointer().target, button);

    // One memory for the process: a second scope's presses replace the first's.
    new CalendarInteraction(&elsewhere, CalendarInputMode::pointer);
    pressAt(other, {5, 5});
    EXPECT_EQ(CalendarInteraction::lastPointer().target, other);
    EXPECT_EQ(CalendarInteraction::lastPointer().view, &elsewhere);
    // A press handed on from a label that ignores it to its area counts once, from the label.
    pressAt(areaLabel, {5, 5});
    EXPECT_EQ(CalendarInteraction::lastPointer().position->toPoint(), areaLabel->mapToGlobal(QPoint(5, 5)));
    EXPECT_EQ(CalendarInteraction::lastPointer().target, area);
}

// Builds one view with a widget for each rule and then asks about points in it. The siblings do
// not overlap, so each point has a single widget to answer for it.
TEST(DesktopInputTarget, ClassifiesPointsOfARealWidgetTree)
{
    using desktop_input_target::mark;
    QWidget view;
    view.resize(500, 420);
    auto *field = placed(new QLineEdit(&view), {10, 10, 150, 28});
    auto *readOnly = new QLineEdit(&view);
    // Read-only text takes no typing, so the field counts as background.
    readOnly->setReadOnly(true);
    placed(readOnly, {170, 10, 150, 28});
    auto *disabled = new QPushButton(QStringLiteral("Off"), &view);
    disabled->setEnabled(false);
    placed(disabled, {10, 50, 100, 28});
    auto *enabled = placed(new QPushButton(QStringLiteral("On"), &view), {120, 50, 100, 28});
    auto *hiddenField = placed(new QLineEdit(&view), {330, 50, 100, 28});
    // It keeps its geometry while hidden. The point (340, 60) in the table lies inside it and must
    // fall through to the view.
    hiddenField->hide();

    auto *area = placed(new QWidget(&view), {10, 100, 240, 60});
    desktop_input_target::markTappableArea(area);
    auto *dayNumber = placed(new QLabel(QStringLiteral("14"), area), {0, 0, 40, 20});
    // Has no text, so within the same area it counts as background while the day number beside it
    // is a control.
    auto *emptyLabel = placed(new QLabel(area), {50, 0, 40, 20});
    auto *tapCard = placed(new QWidget(&view), {260, 100, 100, 60});
    // Unlike a tappable area, a tap action is a control over its whole surface, empty parts
    // included.
    desktop_input_target::markTapAction(tapCard);

    auto *memo = placed(new QWidget(&view), {10, 180, 200, 60});
    // A text mark covers everything inside it: even the button placed in it is reported as text.
    mark(memo, DesktopInputTarget::text);
    auto *memoButton = placed(new QPushButton(QStringLiteral("B"), memo), {10, 10, 80, 28});
    auto *dragRegion = placed(new QWidget(&view), {220, 180, 100, 60});
    // The control mark covers its content in the same way, so the label in it is a control.
    mark(dragRegion, DesktopInputTarget::control);
    auto *labelInDrag = placed(new QLabel(QStringLiteral("Title"), dragRegion), {5, 5, 60, 20});

    auto *plain = placed(new QWidget(&view), {10, 260, 480, 150});
    // The background mark is the weak one. A button, a field or a label in a tappable area inside
    // it keeps its own kind; only plain content becomes background.
    mark(plain, DesktopInputTarget::background);
    auto *plainButton = placed(new QPushButton(QStringLiteral("Go"), plain), {10, 10, 80, 28});
    auto *plainField = placed(new QLineEdit(plain), {100, 10, 100, 28});
    auto *plainLabel = placed(new QLabel(QStringLiteral("note"), plain), {210, 10, 60, 20});
    auto *innerArea = placed(new QWidget(plain), {10, 60, 200, 60});
    desktop_input_target::markTappableArea(innerArea);
    auto *innerLabel = placed(new QLabel(QStringLiteral("15"), innerArea), {0, 0, 40, 20});
    // Children of a window that is not shown are not visible, and the row with the hidden field
    // turns on visibility.
    view.show();

    // Pairs a point with the widget whose coordinates it is in.
    const auto in = [](QWidget *w, QPoint p) { return std::pair<QWidget *, QPoint>{w, p}; };
    const struct {
        const char *name;
        std::pair<QWidget *, QPoint> point;
        DesktopInputTarget expected;
    } cases[] = {
        {"line edit", in(field, {5, 5}), DesktopInputTarget::text},
        {"read-only line edit", in(readOnly, {5, 5}), DesktopInputTarget::background},
        {"disabled button", in(disabled, {5, 5}), DesktopInputTarget::background},
        {"enabled button", in(enabled, {5, 5}), DesktopInputTarget::control},
        {"where a hidden field would be", in(&view, {340, 60}), DesktopInputTarget::background},
        {"label in a tappable area", in(dayNumber, {5, 5}), DesktopInputTarget::control},
        {"empty label in a tappable area", in(emptyLabel, {5, 5}), DesktopInputTarget::background},
        {"empty part of the tappable area", in(area, {200, 40}), DesktopInputTarget::background},
        {"tap action", in(tapCard, {50, 30}), DesktopInputTarget::control},
        {"text marker over a button", in(memoButton, {5, 5}), DesktopInputTarget::text},
        {"text marker's empty part", in(memo, {150, 50}), DesktopInputTarget::text},
        {"control marker over a label", in(labelInDrag, {5, 5}), DesktopInputTarget::control},
        {"button inside a background marker", in(plainButton, {5, 5}), DesktopInputTarget::control},
        {"field inside a background marker", in(plainField, {5, 5}), DesktopInputTarget::text},
        {"label in an area inside a background marker", in(innerLabel, {5, 5}), DesktopInputTarget::control},
        {"plain label inside a background marker", in(plainLabel, {5, 5}), DesktopInputTarget::background},
        {"background marker's empty part", in(plain, {400, 100}), DesktopInputTarget::background},
        {"empty view", in(&view, {480, 20}), DesktopInputTarget::background},
        {"outside the view", in(&view, {600, 20}), DesktopInputTarget::background},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The lookup takes screen coordinates, so the local point is converted just before the
        // call.
        const QPointF global = c.point.first->mapToGlobal(QPointF(c.point.second));
        EXPECT_EQ(desktopInputTargetAt(global, &view), c.expected);
    }
    // With no view there is nothing to search, and the answer is background.
    EXPECT_EQ(desktopInputTargetAt(QPointF(20, 20), nullptr), DesktopInputTarget::background);
    EXPECT_EQ(desktop_input_target::name(DesktopInputTarget::control), "control");
    EXPECT_EQ(desktop_input_target::name(DesktopInputTarget::text), "text");
    EXPECT_EQ(desktop_input_target::name(DesktopInputTarget::background), "background");
}

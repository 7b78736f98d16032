/*
 * Checks that a panel made inert stays visible but lets clicks through to what lies beneath it and
 * drops out of the focus order, and that lifting this restores each widget's own focus policy. One
 * window goes through both states, so the later checks build on the earlier click counts.
 */
#include "shared/app/inert.h"

#include "support/test_support.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

// A panel over a button, as a tool panel on its way out lies over the content.
TEST(Inert, APanelStillDrawnTakesNeitherPressesNorTheFocusAndGetsBothBack)
{
    QWidget window;
    window.resize(300, 200);
    auto *below = new QPushButton(QStringLiteral("below"), &window);
    below->setGeometry(0, 0, 300, 200);
    auto *panel = new QWidget(&window);
    panel->setGeometry(0, 0, 200, 200);
    auto *field = new QLineEdit(panel);
    field->setGeometry(10, 10, 150, 30);
    auto *button = new QPushButton(QStringLiteral("in the panel"), panel);
    button->setGeometry(10, 60, 150, 30);
    // Differs from the field's policy, and the label below has none at all, so restoring one
    // common policy to the whole panel would fail the checks at the end.
    button->setFocusPolicy(Qt::TabFocus);
    auto *label = new QWidget(panel);
    label->setFocusPolicy(Qt::NoFocus);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    int belowClicks = 0, panelClicks = 0;
    QObject::connect(below, &QPushButton::clicked, [&] { ++belowClicks; });
    QObject::connect(button, &QPushButton::clicked, [&] { ++panelClicks; });

    ui::setInert(panel, true);
    EXPECT_TRUE(ui::isInert(panel));
    EXPECT_FALSE(field->hasFocus());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(field->focusPolicy(), Qt::NoFocus);
    // Tabbing never lands inside it.
    below->setFocus();
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_FALSE(panel->isAncestorOf(QApplication::focusWidget()));
    }
    // A press over the panel's button reaches the button beneath the panel.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(50, 75));
    testing_support::drainEvents();
    EXPECT_EQ(panelClicks, 0);
    EXPECT_EQ(belowClicks, 1);
    // Twice is once.
    ui::setInert(panel, true);

    // One call undoes both earlier ones. The second of those must not have saved the NoFocus
    // already in place as the policy to restore.
    ui::setInert(panel, false);
    EXPECT_FALSE(ui::isInert(panel));
    EXPECT_EQ(field->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(button->focusPolicy(), Qt::TabFocus);
    EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(50, 75));
    testing_support::drainEvents();
    EXPECT_EQ(panelClicks, 1);
    EXPECT_EQ(belowClicks, 1);
    below->setFocus();
    QTest::keyClick(below, Qt::Key_Tab);
    EXPECT_TRUE(panel->isAncestorOf(QApplication::focusWidget()));
}

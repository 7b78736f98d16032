/*
 * Checks how a focus scope attached to part of a window remembers which descendant had the focus,
 * and how it picks a candidate for autofocus. Both tests use the same small window: one field
 * outside the scope, one directly inside, and one a level deeper in a group. The window is shown
 * and activated before any test step, because Qt gives widgets the focus only in an active window.
 */
#include "shared/app/focus_scope.h"

#include "shared/app/scope.h"
#include "support/test_support.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using ui::FocusScope;

namespace {

// A window with a field outside the scope and a form inside it.
struct FocusWindow {
    QWidget window;
    // Members are initialized in declaration order, and each of these uses one above it as its
    // parent, so the order must not change.
    QLineEdit *outside = new QLineEdit(&window);
    QWidget *part = new QWidget(&window);
    FocusScope *scope = new FocusScope(part, QStringLiteral("part"));
    QLineEdit *first = new QLineEdit(part);
    QWidget *group = new QWidget(part);
    QLineEdit *second = new QLineEdit(group);

    FocusWindow()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(outside);
        layout->addWidget(part);
        auto *inner = new QVBoxLayout(part);
        inner->addWidget(first);
        inner->addWidget(group);
        (new QVBoxLayout(group))->addWidget(second);
        window.show();
        QApplication::setActiveWindow(&window);
    }
};

} // namespace

TEST(FocusScope, RemembersItsFocusedDescendantAndHandsTheFocusBack)
{
    FocusWindow w;
    // Nothing inside the part has been focused yet, so there is nothing to remember.
    EXPECT_EQ(w.scope->focusedChild(), nullptr);
    w.outside->setFocus();
    EXPECT_FALSE(w.scope->hasFocus());
    w.second->setFocus();
    EXPECT_TRUE(w.scope->hasFocus());
    EXPECT_EQ(w.scope->focusedChild(), w.second);

    // Hidden, the part loses the focus but keeps the memory of where it was.
    w.part->hide();
    EXPECT_FALSE(w.scope->hasFocus());
    EXPECT_EQ(w.scope->focusedChild(), w.second);
    // The focus is parked outside first, so that its return can only come from requestFocus().
    w.outside->setFocus();
    w.part->show();
    w.scope->requestFocus();
    EXPECT_TRUE(w.second->hasFocus());

    // A remembered child that can no longer take the focus leaves it to the part itself.
    w.outside->setFocus();
    w.second->setEnabled(false);
    w.scope->requestFocus();
    // The part itself takes the focus; the scope does not go looking for another field, although
    // `first` could still accept it.
    EXPECT_EQ(QApplication::focusWidget(), w.part);
    EXPECT_TRUE(w.scope->hasFocus());
    // The lookup climbs from the field through the group to the part, and being disabled does not
    // hinder it.
    EXPECT_EQ(FocusScope::maybeOf(w.second), w.scope);
    EXPECT_EQ(FocusScope::maybeOf(w.outside), nullptr);
}

TEST(FocusScope, TheDeepestAutofocusCandidateThatCanTakeTheFocusWins)
{
    const struct {
        const char *name;
        std::function<void(FocusWindow &)> setUp;
        const char *expected; // object name, or empty for none
    } cases[] = {
        {"none asks", [](FocusWindow &) {}, ""},
        {"one asks", [](FocusWindow &w) { FocusScope::setAutofocus(w.first); }, "first"},
        {"the deeper one wins", [](FocusWindow &w) {
             FocusScope::setAutofocus(w.first);
             FocusScope::setAutofocus(w.second);
         }, "second"},
        {"equally deep: the first in order", [](FocusWindow &w) {
             auto *third = new QLineEdit(w.group);
             third->setObjectName("third");
             w.group->layout()->addWidget(third);
             // Marked before `second` but placed after it in the group; `second` still wins, so
             // the order of the widgets decides, not the order of the calls.
             FocusScope::setAutofocus(third);
             FocusScope::setAutofocus(w.second);
         }, "second"},
        {"a disabled ancestor keeps the deeper one out", [](FocusWindow &w) {
             FocusScope::setAutofocus(w.first);
             FocusScope::setAutofocus(w.second);
             // In Qt disabling a parent disables its children, so `second` drops out without being
             // touched itself and the shallower field is next.
             w.group->setEnabled(false);
         }, "first"},
        {"a hidden ancestor too", [](FocusWindow &w) {
             FocusScope::setAutofocus(w.first);
             FocusScope::setAutofocus(w.second);
             w.group->hide();
         }, "first"},
        {"a label takes no focus", [](FocusWindow &w) {
             // A QLabel has no focus policy by default, so the mark alone does not make it a
             // candidate.
             auto *label = new QLabel("x", w.group);
             label->setObjectName("label");
             FocusScope::setAutofocus(label);
         }, ""},
        {"outside the scope does not count", [](FocusWindow &w) { FocusScope::setAutofocus(w.outside); }, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case keeps marks and disabled or hidden states from carrying over
        // to the next.
        FocusWindow w;
        w.first->setObjectName("first");
        w.second->setObjectName("second");
        c.setUp(w);
        QWidget *candidate = w.scope->autofocusCandidate();
        // A null candidate is turned into an empty name, so it matches the cases that expect none.
        EXPECT_EQ(candidate ? candidate->objectName() : QString(), QString::fromLatin1(c.expected));
    }
}

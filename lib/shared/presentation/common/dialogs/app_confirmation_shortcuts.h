#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class QKeyEvent;

// Lets Enter press a dialog's confirm button. Attached to the dialog (a child
// of it), it hears the keys of the dialog's focused field before the field
// does, and those that reach the dialog otherwise: Enter and numpad Enter,
// alone or with Ctrl or Meta (Shift and Alt are not bound), confirm unless the
// focused field is composing text with an input method, or, with the
// multi-line guard, a plain Enter is typed in a multi-line field (it adds a
// line there; Ctrl or Meta with Enter confirm). Read-only fields never block.
// The resolver is asked at the moment of confirming. A held key confirms once:
// its repeats are swallowed where confirming is allowed, and left to the field
// elsewhere. A dialog below another route never confirms.
//
// Qt hands keys to an input method before the widget while it composes, on the
// platforms that compose; it is not relied on: the focused field's preedit is
// followed from its input-method events.
class AppConfirmationShortcuts : public QObject {
    Q_OBJECT

public:
    using Resolver = std::function<std::function<void()>()>;

    AppConfirmationShortcuts(QWidget *dialog, Resolver resolver, bool enabled = true, bool multiLineGuard = true);
    ~AppConfirmationShortcuts() override;

    QWidget *dialog() const { return dialog_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool multiLineGuard() const { return multiLineGuard_; }
    bool isBusy() const { return busy_; }

    // Whether Enter (with Ctrl or Meta when `modifierHeld`) may confirm now.
    bool canConfirm(bool modifierHeld) const;
    // Runs the resolved callback once: not while busy, not below another route.
    // Busy stays set until the next microtask, also when the callback throws
    // (the error goes on to the caller).
    void confirm();

    // The field whose keys Enter would reach: the focus widget when it edits
    // text, else its nearest text-editing ancestor inside the dialog; none.
    QWidget *focusedField() const;
    // Whether an input method is composing in that field.
    bool isComposing(const QWidget *field) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // True when the key was taken here.
    bool handleKey(QKeyEvent *event);
    void follow(QWidget *focus);

    QPointer<QWidget> dialog_;
    Resolver resolver_;
    bool enabled_;
    bool multiLineGuard_;
    bool busy_ = false;
    // The field followed for its preedit, and whether it has one.
    QPointer<QWidget> followed_;
    bool composing_ = false;
    QMetaObject::Connection focusConnection_;
};

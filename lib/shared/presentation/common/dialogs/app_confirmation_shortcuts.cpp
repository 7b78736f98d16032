/*
 * Filters key presses on the dialog and on its focused text field, and turns an allowed Enter into
 * one call of the resolved callback. follow keeps the second filter on whichever field has the
 * focus and resets the composition state with it. A key press runs through eventFilter, handleKey
 * and canConfirm to confirm; a key declined on the way is passed on unfiltered.
 */
#include "shared/presentation/common/dialogs/app_confirmation_shortcuts.h"

#include "shared/app/frame_scheduler.h"
#include "shared/app/navigator.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

bool isEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// Ctrl and Meta count as held; Shift and Alt are not bound. Numpad Enter carries the keypad flag.
std::optional<bool> boundModifier(Qt::KeyboardModifiers modifiers)
{
    // The keypad flag is removed before comparing, so numpad Enter counts as a plain Enter. The
    // comparisons are exact: Ctrl with Shift matches neither and gives no value.
    const Qt::KeyboardModifiers mods = modifiers & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier)
        return false;
    if (mods == Qt::ControlModifier || mods == Qt::MetaModifier)
        return true;
    return std::nullopt;
}

bool isTextField(const QWidget *w)
{
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w)
           || qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QTextEdit *>(w);
}

bool isReadOnly(const QWidget *w)
{
    if (auto *line = qobject_cast<const QLineEdit *>(w))
        return line->isReadOnly();
    if (auto *spin = qobject_cast<const QAbstractSpinBox *>(w))
        return spin->isReadOnly();
    if (auto *plain = qobject_cast<const QPlainTextEdit *>(w))
        return plain->isReadOnly();
    if (auto *rich = qobject_cast<const QTextEdit *>(w))
        return rich->isReadOnly();
    return false;
}

bool isMultiLine(const QWidget *w) { return qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QTextEdit *>(w); }

} // namespace

AppConfirmationShortcuts::AppConfirmationShortcuts(QWidget *dialog, Resolver resolver, bool enabled,
                                                   bool multiLineGuard)
    : QObject(dialog), dialog_(dialog), resolver_(std::move(resolver)), enabled_(enabled),
      multiLineGuard_(multiLineGuard)
{
    dialog->installEventFilter(this);
    focusConnection_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { follow(now); });
    // focusChanged reports later changes alone, so a field that already has the focus is picked up
    // here.
    follow(QApplication::focusWidget());
}

AppConfirmationShortcuts::~AppConfirmationShortcuts()
{
    disconnect(focusConnection_);
    if (followed_)
        followed_->removeEventFilter(this);
}

QWidget *AppConfirmationShortcuts::focusedField() const
{
    // Climbs from the focus widget, because the focus may sit on a child inside the editor; the
    // walk ends at the dialog, so fields outside it do not count.
    for (QWidget *w = QApplication::focusWidget(); w && dialog_ && (w == dialog_ || dialog_->isAncestorOf(w));
         w = w->parentWidget()) {
        if (isTextField(w))
            return w;
        if (w == dialog_)
            break;
    }
    return nullptr;
}

bool AppConfirmationShortcuts::isComposing(const QWidget *field) const
{
    return field && field == followed_ && composing_;
}

void AppConfirmationShortcuts::follow(QWidget *focus)
{
    // Only the focused field composes; a field losing the focus ends its composition.
    QWidget *field = nullptr;
    for (QWidget *w = focus; w && dialog_ && (w == dialog_ || dialog_->isAncestorOf(w)); w = w->parentWidget())
        if (isTextField(w)) {
            field = w;
            break;
        }
    // Returning early for the same field keeps composing_ intact when the focus moves within it.
    if (field == followed_)
        return;
    if (followed_)
        followed_->removeEventFilter(this);
    followed_ = field;
    composing_ = false;
    if (field)
        field->installEventFilter(this);
}

bool AppConfirmationShortcuts::canConfirm(bool modifierHeld) const
{
    QWidget *field = focusedField();
    if (!field || isReadOnly(field))
        return true;
    if (isComposing(field))
        return false;
    if (multiLineGuard_ && !modifierHeld && isMultiLine(field))
        return false;
    return true;
}

void AppConfirmationShortcuts::confirm()
{
    if (busy_ || !dialog_)
        return;
    // A dialog without any route may still confirm; one whose route is covered may not.
    if (ui::Route *route = ui::Route::of(dialog_); route && !route->isCurrent())
        return;
    const std::function<void()> callback = resolver_ ? resolver_() : std::function<void()>();
    if (!callback)
        return;
    busy_ = true;
    QPointer<AppConfirmationShortcuts> self(this);
    // Scheduled before the callback runs, and with a weak pointer, because the callback may close
    // the dialog and destroy this object before the microtask comes.
    ui::Microtasks::schedule([self] {
        if (self)
            self->busy_ = false;
    });
    // Runs from a local copy and as the last step, so no member is touched if the callback deletes
    // this object.
    callback();
}

bool AppConfirmationShortcuts::handleKey(QKeyEvent *event)
{
    if (!enabled_ || !isEnter(event->key()))
        return false;
    const std::optional<bool> modifierHeld = boundModifier(event->modifiers());
    if (!modifierHeld || !canConfirm(*modifierHeld))
        return false;
    // A held key: swallowed, so it neither confirms again nor reaches anything else.
    if (!event->isAutoRepeat())
        confirm();
    return true;
}

bool AppConfirmationShortcuts::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == followed_ && event->type() == QEvent::InputMethod) {
        // An empty preedit string means that the composition was committed or cancelled, which
        // frees Enter again. The event is still passed on, since the field needs it to show the
        // text.
        composing_ = !static_cast<QInputMethodEvent *>(event)->preeditString().isEmpty();
        return false;
    }
    // The focused field hears its keys here first, so a field that would take
    // Enter itself (a multi-line one with Ctrl) does not keep it from confirming.
    if ((watched == dialog_ || watched == followed_) && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (handleKey(key)) {
            key->accept();
            return true;
        }
    }
    return false;
}

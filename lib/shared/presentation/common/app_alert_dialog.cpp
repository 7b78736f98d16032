/*
 * Lays out a title, a message or content widget and a row of buttons, and turns Enter into a click
 * on the chosen one. A key press passes through keyPressEvent(), which filters keys and modifiers,
 * then canConfirm(), which looks at the focused editor, then confirm(), which finds the button and
 * clicks it. Mouse and keyboard thus run the same handler. `busy_` holds off a second confirm
 * until a scheduled microtask clears it.
 */
#include "shared/presentation/common/app_alert_dialog.h"

#include "shared/app/frame_scheduler.h"
#include "shared/app/navigator.h"
#include "shared/presentation/common/buttons.h"
#include "shared/presentation/common/labels.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

AppAlertDialog::AppAlertDialog(QString dialogKey, QString title, QString message, QList<Action> actions,
                               std::optional<int> confirmIndex, QWidget *parent)
    : QWidget(parent), confirmIndex_(confirmIndex)
{
    setObjectName(dialogKey);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_StyledBackground);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(16);
    title_ = new Heading(ui::TextTheme::headlineSmall, title, this);
    title_->setWordWrap(true);
    column->addWidget(title_);
    body_ = new QVBoxLayout;
    message_ = new PlainLabel(message, this);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body_->addWidget(message_);
    column->addLayout(body_);
    actionsRow_ = new QHBoxLayout;
    actionsRow_->addStretch(1);
    column->addLayout(actionsRow_);
    for (Action &action : actions)
        addAction(std::move(action));
}

void AppAlertDialog::addAction(Action action)
{
    auto *button = new KitButton(action.style == Style::filled ? KitButton::Emphasis::filled : KitButton::Emphasis::text,
                                 action.label, this);
    button->setObjectName(action.key);
    button->setEnabled(action.enabled);
    // A focused auto-default push button clicks itself on Enter. With that off, the key can travel
    // up to keyPressEvent() and reach the confirm action instead.
    button->setAutoDefault(false);
    if (action.onPressed)
        connect(button, &QPushButton::clicked, this, action.onPressed);
    actionsRow_->addWidget(button);
    buttons_.append(button);
}

void AppAlertDialog::setTitle(const QString &title) { title_->setText(title); }

void AppAlertDialog::setMessage(const QString &message) { message_->setText(message); }

void AppAlertDialog::setContent(QWidget *content)
{
    // The message is hidden, not deleted, so setMessage() stays valid afterwards. A second call
    // places its widget below the first.
    message_->hide();
    content->setParent(this);
    body_->addWidget(content);
}

QAbstractButton *AppAlertDialog::button(int index) const
{
    // Gives null for an index out of range and also for a button that has been destroyed, as the
    // list holds QPointers.
    return index >= 0 && index < buttons_.size() ? buttons_.at(index).data() : nullptr;
}

QSize AppAlertDialog::sizeHint() const
{
    // Dialog width of the toolkit's alert: 280 to 560, the text wrapping inside.
    const int width = 400;
    // Wrapped labels make the layout's height depend on its width, so the height is asked for at
    // the 400 returned; otherwise the layout's plain hint serves.
    const int height = layout() ? layout()->hasHeightForWidth() ? layout()->heightForWidth(width)
                                                                : layout()->sizeHint().height()
                                : 160;
    return QSize(width, height);
}

void AppAlertDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette().color(QPalette::Window));
    p.drawRoundedRect(rect().adjusted(0, 0, -1, -1), 24, 24);
}

// Walks from the focused widget up to the dialog, and the nearest text editor decides. A
// single-line field lets Enter confirm; an editable multi-line one asks for Ctrl or Meta; a
// read-only one has no line to add and confirms. With no editor on the way, Enter confirms.
bool AppAlertDialog::canConfirm(bool modifierHeld) const
{
    // While an input method composes, Qt hands Enter to it, not to us; what is
    // left is a plain Enter in a multi-line field, which adds a line.
    for (QWidget *w = QApplication::focusWidget(); w && w != this; w = w->parentWidget()) {
        if (qobject_cast<QLineEdit *>(w))
            return true;
        if (auto *plain = qobject_cast<QPlainTextEdit *>(w))
            return plain->isReadOnly() || modifierHeld;
        if (auto *rich = qobject_cast<QTextEdit *>(w))
            return rich->isReadOnly() || modifierHeld;
    }
    return true;
}

void AppAlertDialog::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Numpad Enter carries the keypad modifier, which would otherwise fail the comparisons below.
    // Shift, Alt, or Ctrl and Meta together are not allowed and go to the base class.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool allowed = mods == Qt::NoModifier || mods == Qt::ControlModifier || mods == Qt::MetaModifier;
    if (!enter || !confirmIndex_ || !allowed) {
        QWidget::keyPressEvent(event);
        return;
    }
    const bool modifierHeld = mods != Qt::NoModifier;
    if (!canConfirm(modifierHeld)) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Accepted even if confirm() then does nothing, so neither a repeat nor an Enter on a disabled
    // action travels on to the parent widgets.
    event->accept();
    // A held key confirms once: its repeats are swallowed.
    if (!event->isAutoRepeat())
        confirm();
}

void AppAlertDialog::confirm()
{
    if (busy_)
        return;
    // A dialog below another route does not confirm.
    if (auto *nav = ui::Navigator::maybeOf(this)) {
        ui::Route *top = nav->currentRoute();
        if (top && top->content() && top->content() != this && !top->content()->isAncestorOf(this))
            return;
    }
    // Resolved at each press, so actions added later count: with three buttons -1 becomes 2, the
    // last. An index still out of range, such as -4, gives no button and nothing happens.
    int index = *confirmIndex_;
    if (index < 0)
        index += int(buttons_.size());
    QAbstractButton *target = button(index);
    if (!target || !target->isEnabled())
        return;
    // Set before the click and cleared from a microtask, so an Enter arriving while the handler
    // runs is dropped. The handler may destroy the dialog, hence the QPointer, the scheduling
    // ahead of the click, and no use of members after it.
    busy_ = true;
    QPointer<AppAlertDialog> self(this);
    ui::Microtasks::schedule([self] {
        if (self)
            self->busy_ = false;
    });
    target->click();
}

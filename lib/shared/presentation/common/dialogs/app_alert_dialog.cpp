/*
 * Lays out a title, a body and a row of buttons in one column and paints the dialog surface behind
 * them. The constructor and later callers add buttons through the same addAction, so the order of
 * buttons_ is the order in the row, and indices refer to it. With a confirm index, Enter reaches
 * resolveConfirm through AppConfirmationShortcuts and ends as a click on that button.
 */
#include "shared/presentation/common/dialogs/app_alert_dialog.h"

#include "shared/presentation/common/dialogs/app_confirmation_shortcuts.h"
#include "shared/presentation/common/dialogs/dialog_surface.h"
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/labels.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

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
    // A layout of its own keeps the place between title and actions, so setContent can add a
    // widget there later.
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
    if (confirmIndex_)
        shortcuts_ = new AppConfirmationShortcuts(this, [this] { return resolveConfirm(); });
}

void AppAlertDialog::addAction(Action action)
{
    auto *button = new KitButton(action.style == Style::filled ? KitButton::Emphasis::filled : KitButton::Emphasis::text,
                                 action.label, this);
    button->setObjectName(action.key);
    button->setEnabled(action.enabled);
    // An auto-default QPushButton inside a QDialog would answer Enter by itself, past the confirm
    // index.
    button->setAutoDefault(false);
    if (action.onPressed)
        connect(button, &QPushButton::clicked, this, action.onPressed);
    actionsRow_->addWidget(button);
    buttons_.append(button);
}

void AppAlertDialog::setPreferredWidth(int width)
{
    preferredWidth_ = width;
    updateGeometry();
}

void AppAlertDialog::setTitle(const QString &title) { title_->setText(title); }

void AppAlertDialog::setMessage(const QString &message) { message_->setText(message); }

void AppAlertDialog::setContent(QWidget *content)
{
    // The message is hidden, not deleted, so setMessage can still write to it.
    message_->hide();
    content_ = content;
    content->setParent(this);
    body_->addWidget(content);
}

QAbstractButton *AppAlertDialog::button(int index) const
{
    return index >= 0 && index < buttons_.size() ? buttons_.at(index).data() : nullptr;
}

QSize AppAlertDialog::sizeHint() const
{
    // Dialog width of the toolkit's alert: 280 to 560, the text wrapping inside;
    // the width it was given, else a content widget's own width where it has one.
    const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
    // The margins count towards the clamp: content 500 wide asks for 500 + 24 + 24 = 548, while
    // content 600 wide is held at 560.
    const int width = preferredWidth_ ? *preferredWidth_
                      : content_      ? std::clamp(content_->sizeHint().width() + margins.left() + margins.right(), 280, 560)
                                      : 400;
    const int height = layout() ? layout()->hasHeightForWidth() ? layout()->heightForWidth(width)
                                                                : layout()->sizeHint().height()
                                : 160;
    return QSize(width, height);
}

void AppAlertDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintDialogSurface(p, QRectF(rect()), ui::Theme::read(this));
}

std::function<void()> AppAlertDialog::resolveConfirm() const
{
    if (!confirmIndex_)
        return {};
    // With two buttons, -1 becomes 1, the last one; an index still out of range makes button()
    // return null, and nothing is pressed.
    int index = *confirmIndex_;
    if (index < 0)
        index += int(buttons_.size());
    auto *target = dynamic_cast<KitButton *>(button(index));
    if (!target || !target->isEnabled())
        return {};
    // The button may be deleted between resolving and pressing, so the callback holds it weakly
    // and then does nothing.
    QPointer<KitButton> held(target);
    return [held] {
        if (held)
            held->click();
    };
}

#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class AppConfirmationShortcuts;
class QAbstractButton;
class QLabel;
class QBoxLayout;

// The one message and confirmation dialog: a title, a message (or any content
// widget), a row of action buttons. Enter presses the confirm action when one
// is chosen (`AppConfirmationShortcuts` with the multi-line guard): the action
// at that index when it is an enabled kit button, looked up at the moment of
// confirming. Shown by whatever dialog route the caller pushes. Built from the
// kit: a heading, a plain-text message, text or filled buttons.
class AppAlertDialog : public QWidget {
    Q_OBJECT

public:
    enum class Style { text, filled };
    struct Action {
        QString key; // object name of the button
        QString label;
        std::function<void()> onPressed;
        Style style = Style::text;
        bool enabled = true;
    };

    // `confirmIndex` picks the action Enter presses; negative counts from the end.
    AppAlertDialog(QString dialogKey, QString title, QString message, QList<Action> actions,
                   std::optional<int> confirmIndex = std::nullopt, QWidget *parent = nullptr);

    // Appends an action after those given at construction.
    void addAction(Action action);
    void setTitle(const QString &title);
    void setMessage(const QString &message);
    // Replaces the message by a content widget (owned by the dialog); the
    // dialog then takes the content's width.
    void setContent(QWidget *content);
    QAbstractButton *button(int index) const;
    // The width it asks for, over the content's own width (400 without content).
    void setPreferredWidth(int width);
    int actionCount() const { return int(buttons_.size()); }
    // The keyboard confirmation; none without a confirm index.
    AppConfirmationShortcuts *shortcuts() const { return shortcuts_; }
    // The press of the confirm action now; none when there is nothing to press.
    std::function<void()> resolveConfirm() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QBoxLayout *actionsRow_ = nullptr;
    AppConfirmationShortcuts *shortcuts_ = nullptr;

    QLabel *title_ = nullptr;
    QLabel *message_ = nullptr;
    QBoxLayout *body_ = nullptr;
    QPointer<QWidget> content_;
    QList<QPointer<QAbstractButton>> buttons_;
    std::optional<int> confirmIndex_;
    std::optional<int> preferredWidth_;
};

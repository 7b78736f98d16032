#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QBoxLayout;

// The one message and confirmation dialog: a title, a message (or any content
// widget), a row of action buttons. Enter (also numpad Enter, with or without
// Ctrl or Meta) presses the confirm action when one is chosen, except while an
// input method composes or a plain Enter is typed in a multi-line field; a held
// key confirms once. Shown by whatever dialog route the caller pushes. Built
// from the kit: a heading, a plain-text message, text or filled buttons.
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
    // Replaces the message by a content widget (owned by the dialog).
    void setContent(QWidget *content);
    QAbstractButton *button(int index) const;
    int actionCount() const { return int(buttons_.size()); }

    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QBoxLayout *actionsRow_ = nullptr;
    bool canConfirm(bool modifierHeld) const;
    void confirm();

    QLabel *title_ = nullptr;
    QLabel *message_ = nullptr;
    QBoxLayout *body_ = nullptr;
    QList<QPointer<QAbstractButton>> buttons_;
    std::optional<int> confirmIndex_;
    bool busy_ = false;
};

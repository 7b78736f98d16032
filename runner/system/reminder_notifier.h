#pragma once

// The desktop's notifier of reminder toasts: shows a toast and reports when
// the user activates it or one of its buttons.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

namespace runner::system {

enum class ToastAudio {
    Default, // the platform's own notification sound
    Silent,
    Source,  // the named sound of `soundSource`
};

// One reminder toast: the document the platform shows and, beside it, the
// values the document was made of.
struct ReminderToast {
    int32_t id = 0;
    QString tag;   // the id in decimal
    QString group; // always kReminderGroup
    QString title;
    QString body;
    QString payload;       // activation argument of the toast and of its first button
    QString view;          // caption of the first button
    QString snooze;        // caption of the second button
    QString snoozePayload; // activation argument of the second button
    ToastAudio audio = ToastAudio::Default;
    QString soundSource;
    QString document; // the toast XML
};

class ReminderNotifier : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Shows the toast; `done` gets whether the platform took it, once, possibly
    // later. A toast with the tag and group of one already shown replaces it.
    virtual void show(const ReminderToast &toast, std::function<void(bool shown)> done) = 0;

signals:
    // The user activated a toast: `arguments` is the toast's payload for the
    // toast itself or its first button, the snooze payload for the second.
    void activated(const QString &arguments);
};

// `text` with every character that XML 1.0 cannot carry (controls other than
// tab, line feed and carriage return, U+FFFE, U+FFFF, lone surrogates)
// replaced by U+FFFD, so documents stay well-formed and bus strings whole.
QString DisplayableText(const QString &text);

} // namespace runner::system

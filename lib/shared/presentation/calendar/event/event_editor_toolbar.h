#pragma once

#include "shared/app/animation.h"
#include "shared/app/theme.h"
#include "shared/services/events/event_image_attachments.h"

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class BusyIndicator;
class QHBoxLayout;
class QVBoxLayout;

// The bottom bar of the event editor. Page mode: share, delete, the voice
// box, duplicate and cancel; with the on-screen keyboard showing: the voice
// box and Done. A status strip above the buttons follows the voice button.
// It holds no state of its own: the screen gives it every flag and action
// again on each change. The voice button is the screen's and only lent: it
// is reparented, never rebuilt, so a recording goes on across the modes.
class EventEditorToolbar : public ui::Themed<QWidget> {
    Q_OBJECT

public:
    struct Fields {
        bool keyboardVisible = false;
        bool editing = false;
        bool editable = true;
        bool voiceAnalyzing = false;
        bool deletable = false;
        QColor backgroundColor;
        QWidget *voiceButton = nullptr;
        EventVoiceStatus voiceStatus = EventVoiceStatus::idle;
        // What the on-screen keyboard covers at the bottom; the bar rides above it.
        int bottomInset = 0;
        // An absent action disables its button.
        std::function<void()> onDelete;
        std::function<void()> onShare;
        std::function<void()> onDuplicate;
        std::function<void()> onCancel;
    };

    static constexpr int pageRowHeight = 56;
    static constexpr int keyboardRowHeight = 48;
    static constexpr int maxContentWidth = 640;

    explicit EventEditorToolbar(QWidget *parent = nullptr);
    ~EventEditorToolbar() override;

    void setFields(Fields fields);
    const Fields &fields() const { return fields_; }
    QWidget *voiceBox() const { return voiceBox_; }

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void build_();
    QWidget *buildStrip_();
    QWidget *buildPageRow_();
    QWidget *buildKeyboardRow_();
    QColor shownBackground_() const;

    Fields fields_;
    QVBoxLayout *column_ = nullptr;
    QWidget *content_ = nullptr;
    QWidget *voiceBox_ = nullptr;
    BusyIndicator *ring_ = nullptr;
    QPointer<QWidget> lentButton_;
    QColor fromColor_;
    QColor toColor_;
    ui::Animation colorAnimation_{200};
};

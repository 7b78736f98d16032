#pragma once

#include "shared/app/animation.h"
#include "shared/app/theme.h"
#include "shared/models/mirvo_calendar.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>

class GlyphView;
class PlainLabel;
class QPainter;

// The fixed choices of the editor's pickers.
namespace event_editor_presets {

// Minutes before the start.
inline constexpr std::array<qint64, 15> reminders{0,    5,     10,    15,    30,     60,     120,   1440,
                                                   2880, 10080, 20160, 43200, 129600, 259200, 525600};
inline constexpr std::array<qint64, 9> durations{0, 15, 30, 60, 120, 180, 240, 360, 480};
inline constexpr std::array<qint64, 2> durationSteps{30, -30};
// Value and label key of each recurrence preset, in sheet order.
inline constexpr std::array<std::pair<const char *, const char *>, 7> recurrences{{
    {"NONE", "event.creation.none"},
    {"DAILY", "event.repeat.daily"},
    {"WEEKLY", "event.repeat.weekly"},
    {"BIWEEKLY", "event.repeat.biweekly"},
    {"MONTHLY", "event.repeat.monthly"},
    {"YEARLY", "event.repeat.yearly"},
    {"CUSTOM", "event.repeat.custom"},
}};
inline constexpr std::array<std::pair<const char *, const char *>, 3> recurrenceEnds{{
    {"NEVER", "event.recurrence.end.never"},
    {"UNTIL", "event.recurrence.end.on.date"},
    {"COUNT", "event.recurrence.end.after.occurrences"},
}};
inline constexpr quint32 defaultColor = MirvoCalendar::localColor;
inline constexpr int maxRepeatCount = 999;

} // namespace event_editor_presets

// The copy and history buttons beside a text field in a 64 x 64 box pinned
// to its right edge. The text actions slide down into place from above over
// 250 ms while the field holds text, and back up when it is emptied (at once
// with reduced motion); meanwhile the history button moves from 8 to 32.
// The text actions take no pointer input and are hidden from assistive
// technology unless there is text.
class EventInputActions : public QWidget {
    Q_OBJECT

public:
    EventInputActions(QWidget *textActions, QWidget *historyAction, QWidget *parent = nullptr);

    void setHasText(bool hasText);
    bool hasText() const { return hasText_; }
    double value() const { return animation_.value(); }
    QWidget *textActions() const { return textActions_; }
    QWidget *historyAction() const { return historyAction_; }

    static constexpr int kSize = 64;
    QSize sizeHint() const override { return QSize(kSize, kSize); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QWidget *textActions_;
    QWidget *historyAction_;
    bool hasText_ = false;
    ui::Animation animation_{250, ui::Curve::easeInOut};
};

// The dashed rounded square the emoji button shows while the title has no
// emoji: inset 0.5, corners of 4, a 1-wide stroke in dashes of 3 every 5
// units along the outline.
void paintEmojiPlaceholderBorder(QPainter &painter, const QSizeF &size, const QColor &color);

// A choice of the editor's rows: its label (15, right-aligned) and an
// up-down chevron, at least 44 high; one button for assistive technology,
// enabled exactly when it has an action. The row is `key` + "-row", the tap
// area `key`, the label `key` + "-label".
class EventMenuChoice : public QWidget {
    Q_OBJECT

public:
    EventMenuChoice(const QString &key, QWidget *parent = nullptr);

    void set(const QString &label, std::function<void()> onTap, const QString &semanticLabel = {});
    QAbstractButton *button() const { return button_; }
    PlainLabel *label() const { return label_; }

private:
    QAbstractButton *button_;
    PlainLabel *label_;
    GlyphView *chevron_;
    std::function<void()> onTap_;
};

// The editor's divider: a hairline (0.5) in the outline-variant colour, 20 in from both sides.
class EventEditorDivider : public ui::Themed<QWidget> {
public:
    explicit EventEditorDivider(QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(40, 1); }

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *event) override;
};

#pragma once

#include "shared/app/view.h"
#include "shared/utils/async.h"
#include "shared/utils/clock.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class EventEmojiService;
class PlainLabel;
class QAbstractButton;
class QPlainTextEdit;
class QVBoxLayout;

// ---- Notes

// The notes of the draft as the editor shows them: at least 150 high, the
// text (plain) or the placeholder "event.creation.notes" when empty; it
// follows the controller. A tap opens the notes page over the editor, read-only
// when not editable; what is typed there goes straight into the controller.
class EventMemoPreview : public ui::View {
    Q_OBJECT

public:
    EventMemoPreview(QPlainTextEdit *notes, bool editable, QWidget *parent = nullptr);

    void setEditable(bool editable) { editable_ = editable; }
    bool editable() const { return editable_; }
    // Opens the notes page; completes when it has gone.
    Task<> openEditor();
    QString shownText() const;

    static constexpr int kMinHeight = 150;

protected:
    void rebuild() override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<QPlainTextEdit> notes_;
    bool editable_;
    PlainLabel *text_;
};

// ---- Location suggestions

// One suggested place: a title and an optional subtitle.
struct EventLocationSuggestion {
    QString title;
    QString subtitle;
    // The title, a blank and the subtitle, or the title alone.
    QString text() const { return subtitle.isEmpty() ? title : title + QLatin1Char(' ') + subtitle; }
};

// Where suggestions come from besides the user's own events.
struct EventLocationOptions {
    // Places other events of the user were held at (the only source of this build).
    bool ownEvents = true;
};

// Places matching a query: 300 ms after the query last changed (when the
// trimmed query is not empty), the locations of the user's own events that
// contain it (ignoring case), without repeats, at most 5 lines
// ("event-location-suggestion-" and the index). A tap clears the list and
// reports the suggestion. A result for an older query or another account is dropped.
class EventLocationSuggestions : public ui::View {
    Q_OBJECT

public:
    EventLocationSuggestions(QString query, std::function<void(EventLocationSuggestion)> onSelected,
                             EventLocationOptions options, QString locale, QWidget *parent = nullptr);

    void setQuery(const QString &query);
    const QString &query() const { return query_; }
    const QList<EventLocationSuggestion> &shown() const { return shown_; }

    static constexpr qint64 kDelayMs = 300;
    static constexpr int kMaxLines = 5;

protected:
    void rebuild() override;

private:
    void search();
    void showLines(QList<EventLocationSuggestion> lines);

    QString query_;
    std::function<void(EventLocationSuggestion)> onSelected_;
    EventLocationOptions options_;
    QString locale_;
    QList<EventLocationSuggestion> shown_;
    QVBoxLayout *column_;
    ClockTimer delay_;
    int generation_ = 0;
};

// For a non-blank text: a sheet with the text and the lines "maps.open.google",
// "maps.open.apple" and "common.copy". Copy puts the text on the clipboard; a
// maps line opens the place in that service, or says it could not.
Task<> showEventLocationActions(QWidget *context, QString location);

// ---- Colour and emoji

// The answer of the event colour picker: all none means "follow the calendar".
struct ColorSelection {
    std::optional<quint32> color;
    std::optional<QString> name;
    std::optional<QString> id;
};

// A sheet with a drag handle: "follow the calendar" (a dot in the calendar's
// colour), then the named event colours ("event-color-choice-" and the id),
// the current one checked; none when dismissed.
Task<std::optional<ColorSelection>> showEventColorPicker(QWidget *context, quint32 calendarColor,
                                                         std::optional<quint32> selectedColor);

// The emoji page (480 x 720 where pages float): "no emoji" and the emoji to
// choose from, the service's recent ones first. Answers the emoji, the empty
// text for no emoji, or none when left by the back button.
Task<std::optional<QString>> showEventEmojiPicker(QWidget *context, QString current, EventEmojiService *service);

// The emoji the picker offers when the user has no recent ones of their own.
const QStringList &eventEmojiFavourites();

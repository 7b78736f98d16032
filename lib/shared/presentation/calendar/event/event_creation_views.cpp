/*
 * Holds the editor's helper views and pickers for notes, location, colour and emoji. The notes
 * preview and the suggestion list are widgets that live in the editor, while the pickers are
 * coroutines that open a sheet or page and resume with the choice. Since widgets can vanish during
 * a wait, code that runs later keeps guarded pointers or copies of what it needs. In the pickers
 * an absent answer means dismissed, which differs from an answer that clears the value.
 */
#include "shared/presentation/calendar/event/event_creation_views.h"

#include "shared/app/app_scope.h"
#include "shared/app/focus_scope.h"
#include "shared/app/navigator.h"
#include "shared/presentation/calendar/event/event_picker_sheet.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/flow_layout.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/page_header.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/common/popover/adaptive_sheet.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/creation/event_creation_store.h"
#include "shared/services/creation/event_emoji_service.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/platform/platform_service.h"
#include "shared/services/storage/workspace_repository.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSet>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// A line of text that clicks like a button, in the list style.
class TextLine : public ui::Themed<QAbstractButton> {
public:
    TextLine(const QString &key, const QString &text, QWidget *parent) : Themed(parent)
    {
        setObjectName(key);
        setText(text);
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the line when the pointer enters or leaves; paintEvent() relies on that
        // to draw and remove the hover tint.
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The height is fixed by the size policy, so each line is 40 high, while the width of 200 is a
    // starting point that the layout may stretch.
    QSize sizeHint() const override { return QSize(200, 40); }

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *) override
    {
        const ui::ThemeData &theme = ui::Theme::read(this);
        QPainter p(this);
        if (underMouse() || isDown())
            p.fillRect(rect(), ui::roleColor(theme.scheme().onSurface, 0.06));
        p.setFont(theme.font(ui::TextTheme::bodyMedium));
        p.setPen(ui::roleColor(theme.scheme().onSurface));
        // Text is cut with an ellipsis to this inset box, not to the full width, so a long place
        // name keeps its 8 pixel margins.
        const QRect box = rect().adjusted(8, 0, -8, 0);
        p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(p.font()).elidedText(text(), Qt::ElideRight, box.width()));
    }
};

} // namespace

// ---- Notes ------------------------------------------------------------------------------

EventMemoPreview::EventMemoPreview(QPlainTextEdit *notes, bool editable, QWidget *parent)
    : View(parent), notes_(notes), editable_(editable), text_(new PlainLabel(this))
{
    setObjectName(QStringLiteral("event-memo-preview"));
    setMinimumHeight(kMinHeight);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    text_->setTextStyle(ui::TextTheme::bodyLarge);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The label covers most of the preview, so clicks must pass through it to reach
    // mouseReleaseEvent() here.
    text_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 12, 20, 12);
    layout->addWidget(text_, 1);
    // Typing on the notes page reaches the preview by this route: the page writes to notes_, whose
    // textChanged asks for a rebuild.
    if (notes_)
        connect(notes_, &QPlainTextEdit::textChanged, this, &EventMemoPreview::markNeedsRebuild);
    markNeedsRebuild();
}

QString EventMemoPreview::shownText() const { return text_->text(); }

void EventMemoPreview::rebuild()
{
    const QString notes = notes_ ? notes_->toPlainText() : QString();
    const ColorScheme &s = ui::Theme::read(this).scheme();
    // Trimming serves this test alone. Notes of nothing but blanks or line breaks show the
    // placeholder, while other notes are shown with their spacing intact.
    if (notes.trimmed().isEmpty()) {
        text_->setText(viewStrings(this).t(QStringLiteral("event.creation.notes")));
        ui::setTextColor(text_, ui::roleColor(s.onSurfaceVariant));
    } else {
        text_->setText(notes);
        ui::setTextColor(text_, ui::roleColor(s.onSurface));
    }
    update();
}

void EventMemoPreview::paintEvent(QPaintEvent *)
{
    // The ring marks keyboard focus, which the preview accepts because Return, Enter and Space
    // open the page too.
    if (!hasFocus())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ui::roleColor(ui::Theme::read(this).scheme().primary), 1.5));
    p.drawRoundedRect(QRectF(rect()).adjusted(8, 2, -8, -2), 8, 8);
}

void EventMemoPreview::mouseReleaseEvent(QMouseEvent *event)
{
    // The release must fall inside the preview, so dragging off before letting go opens nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        runDetached(openEditor());
}

void EventMemoPreview::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        runDetached(openEditor());
        return;
    }
    View::keyPressEvent(event);
}

Task<> EventMemoPreview::openEditor()
{
    if (!notes_)
        co_return;
    const QString title = viewStrings(this).t(QStringLiteral("event.creation.notes"));
    // The page builder captures these locals rather than this, so it does not depend on the
    // preview. The guarded pointer turns null if the draft's text field is destroyed while the
    // page is open.
    QPointer<QPlainTextEdit> notes = notes_;
    const bool editable = editable_;
    auto page = pushAdaptivePage(
        this,
        [title, notes, editable](QWidget *parent) -> QWidget * {
            auto *page = new QWidget(parent);
            page->setObjectName(QStringLiteral("event-notes-page"));
            page->setAutoFillBackground(true);
            auto *column = new QVBoxLayout(page);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            auto *header = new PageHeader(page);
            header->setTitle(title);
            column->addWidget(header);
            auto *field = new QPlainTextEdit(page);
            field->setObjectName(QStringLiteral("event-notes-editor"));
            field->setFrameShape(QFrame::NoFrame);
            field->setPlainText(notes ? notes->toPlainText() : QString());
            field->setReadOnly(!editable);
            field->setPlaceholderText(title);
            field->setFont(ui::Theme::read(page).font(ui::TextTheme::bodyLarge));
            // Connected after the first setPlainText(), so filling the field does not write back
            // to the draft. The copying goes one way, from page to draft, and the comparison skips
            // a write that would change nothing.
            QObject::connect(field, &QPlainTextEdit::textChanged, field, [field, notes] {
                if (notes && notes->toPlainText() != field->toPlainText())
                    notes->setPlainText(field->toPlainText());
            });
            column->addWidget(field, 1);
            // The keys go to the notes unless they are long: a long note opens at its top, unfocused.
            if (editable) {
                const QWidget *window = parent->window();
                // Estimates the wrapped height from the window, 40 narrower for margins and at
                // least 1 wide. The rectangle's height of 1 << 20 is just a bound large enough not
                // to matter. In a window 800 high, notes that measure under 400 get the focus;
                // longer ones do not.
                const int width = std::max(1, window->width() - 40);
                const QRect laid = QFontMetrics(field->font()).boundingRect(
                    QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, field->toPlainText());
                if (laid.height() < window->height() / 2)
                    ui::FocusScope::setAutofocus(field);
            }
            return page;
        },
        QString(), QSizeF(480, 720));
    // The task ends when the page does, so a caller that awaits openEditor() knows that editing is
    // over.
    co_await std::move(page);
}

// ---- Location suggestions --------------------------------------------------------------------

EventLocationSuggestions::EventLocationSuggestions(QString query, std::function<void(EventLocationSuggestion)> onSelected,
                                                   EventLocationOptions options, QString locale, QWidget *parent)
    : View(parent), onSelected_(std::move(onSelected)), options_(options), locale_(std::move(locale)),
      column_(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("event-location-suggestions"));
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // Goes through the normal path: an initial query waits out the delay like a typed one, and a
    // blank one hides the view.
    setQuery(query);
}

void EventLocationSuggestions::setQuery(const QString &query)
{
    // An unchanged query is ignored while its delay runs or its lines are showing, so repeated
    // calls do not restart the wait. With neither, it goes on, which is how an empty query from
    // the constructor still reaches showLines().
    if (query == query_ && (delay_.isActive() || !shown_.isEmpty()))
        return;
    query_ = query;
    // Outdates any callback that was already scheduled: it compares the number it captured with
    // the current one and does nothing if they differ.
    ++generation_;
    delay_.stop();
    if (query_.trimmed().isEmpty()) {
        showLines({});
        return;
    }
    // The view may be destroyed or taken off the screen within the delay, so the callback checks
    // both before it searches.
    const int generation = generation_;
    QPointer<EventLocationSuggestions> self(this);
    delay_.start(kDelayMs, [self, generation] {
        if (self && generation == self->generation_ && ui::isMounted(self))
            self->search();
    });
}

void EventLocationSuggestions::search()
{
    const AppServices *services = AppScope::maybeRead(this);
    // Without a repository, or with the user's own events switched off, there is no source to
    // search, and old lines are cleared rather than left standing.
    if (!services || !services->repository || !options_.ownEvents) {
        showLines({});
        return;
    }
    MirvoEventService events(*services->repository,
                             services->dataSync ? *services->dataSync : DataSyncService::instance());
    const QString needle = query_.trimmed();
    QList<EventLocationSuggestion> lines;
    QSet<QString> seen;
    for (const CalendarEvent &event : events.masters()) {
        const QString place = event.location().trimmed();
        if (place.isEmpty() || !place.contains(needle, Qt::CaseInsensitive))
            continue;
        // Repeats are found by case-folded text, but the first spelling met is the one shown:
        // "Cafe Roma" followed by "CAFE ROMA" gives the single line "Cafe Roma".
        const QString folded = place.toCaseFolded();
        if (seen.contains(folded))
            continue;
        seen.insert(folded);
        lines.append({place, QString()});
        // Tested after appending, so the loop stops as soon as the fifth distinct place is in and
        // does not go through the remaining events.
        if (lines.size() >= kMaxLines)
            break;
    }
    showLines(std::move(lines));
}

void EventLocationSuggestions::showLines(QList<EventLocationSuggestion> lines)
{
    shown_ = std::move(lines);
    // takeAt() hands over the layout item, which is deleted here. Its widget is hidden now but
    // deleted later, because this can run inside that very line's clicked signal, where deleting
    // it directly would destroy the sender.
    while (QLayoutItem *item = column_->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater(), w->hide();
        delete item;
    }
    for (int i = 0; i < shown_.size(); ++i) {
        auto *line = new TextLine(QStringLiteral("event-location-suggestion-%1").arg(i), shown_.at(i).text(), this);
        // Copied for the handler, since showLines() replaces shown_ before the suggestion is
        // reported.
        const EventLocationSuggestion suggestion = shown_.at(i);
        connect(line, &QAbstractButton::clicked, this, [this, suggestion] {
            // The order matters: pending searches are cancelled and the list is emptied before
            // onSelected_ runs, so a callback that sets a new query starts from a clean state and
            // its lines are not cleared afterwards.
            ++generation_;
            delay_.stop();
            showLines({});
            if (onSelected_)
                onSelected_(suggestion);
        });
        column_->addWidget(line);
    }
    setVisible(!shown_.isEmpty());
    updateGeometry();
}

// Nothing to refill here, as the lines are made by showLines() and each repaints itself when the
// theme changes.
void EventLocationSuggestions::rebuild() { update(); }

Task<> showEventLocationActions(QWidget *context, QString location)
{
    const QString text = location.trimmed();
    if (text.isEmpty())
        co_return;
    // Two waits follow, for the choice and for the opening of the link, and the widget is checked
    // again after each.
    QPointer<QWidget> from(context);
    const AppStrings strings = viewStrings(context);
    // These values are also the answers of the sheet, so a chosen line is compared with them
    // directly.
    enum Action { google, apple, copy };
    std::vector<std::pair<int, EventPickerLine>> lines{
        {google, {QStringLiteral("event-location-open-google"), strings.t(QStringLiteral("maps.open.google"))}},
        {apple, {QStringLiteral("event-location-open-apple"), strings.t(QStringLiteral("maps.open.apple"))}},
        {copy, {QStringLiteral("event-location-copy"), strings.t(QStringLiteral("common.copy"))}},
    };
    auto choosing = event_picker::show<int>(context, text, std::move(lines), true);
    const std::optional<int> chosen = co_await std::move(choosing);
    if (!chosen || !from)
        co_return;
    if (*chosen == copy) {
        QGuiApplication::clipboard()->setText(text);
        co_return;
    }
    // Encoding keeps characters such as & from ending the query value: "Café & Bar" becomes
    // "Caf%C3%A9%20%26%20Bar". The result is plain ASCII, so fromLatin1() loses nothing.
    const QString query = QString::fromLatin1(QUrl::toPercentEncoding(text));
    const QString url = *chosen == google ? QStringLiteral("https://www.google.com/maps/search/?api=1&query=") + query
                                          : QStringLiteral("https://maps.apple.com/?q=") + query;
    bool opened = false;
    // An exception counts as not opened, so both kinds of failure lead to the same message below.
    try {
        auto opening = PlatformService::openUrl(url);
        opened = co_await std::move(opening);
    } catch (...) {
    }
    if (!opened && from && ui::isMounted(from))
        showAppMessage(from, viewStrings(from).t(QStringLiteral("ui.event.creation.options.unable_to_open_maps")));
}

// ---- Colour -------------------------------------------------------------------------------

Task<std::optional<ColorSelection>> showEventColorPicker(QWidget *context, quint32 calendarColor,
                                                         std::optional<quint32> selectedColor)
{
    QPointer<QWidget> from(context);
    auto service = std::make_shared<EventCreationColorService>();
    bool failed = false;
    try {
        auto loading = service->load();
        co_await std::move(loading);
    } catch (...) {
        // A failed load does not end the picker: the sheet then offers just the calendar's colour.
        failed = true;
    }
    // The context may have gone during loading. The service is disposed of on this way out as well
    // as after the choice.
    if (!from || !ui::isMounted(from)) {
        service->dispose();
        co_return std::nullopt;
    }
    const AppStrings strings = viewStrings(from);
    std::vector<std::pair<int, EventPickerLine>> lines;
    // The key -1 keeps this line apart from the named colours, whose keys are their indexes in
    // colors.
    lines.push_back({-1,
                     {QStringLiteral("event-color-follow-calendar"), strings.t(QStringLiteral("color.follow.calendar")),
                      QColor::fromRgba(calendarColor), !selectedColor}});
    // A list of its own, so the chosen entry can still be read after the service is disposed of.
    const QList<EventNamedColor> colors = failed ? QList<EventNamedColor>() : service->colors();
    for (int i = 0; i < colors.size(); ++i) {
        const EventNamedColor &c = colors.at(i);
        const QString name = c.nameKey.isEmpty() ? c.name : strings.t(c.nameKey);
        lines.push_back({i,
                         {QStringLiteral("event-color-choice-") + c.id, name, QColor::fromRgba(c.color),
                          selectedColor && *selectedColor == c.color, i == 0}});
    }
    auto choosing = event_picker::show<int>(from, strings.t(QStringLiteral("color.select.title")), std::move(lines), true);
    const std::optional<int> chosen = co_await std::move(choosing);
    service->dispose();
    if (!chosen)
        co_return std::nullopt;
    // Following the calendar is a real answer with empty fields, unlike the none returned for a
    // dismissed sheet. A key of 2 instead picks the third named colour.
    if (*chosen < 0)
        co_return ColorSelection{};
    const EventNamedColor &c = colors.at(*chosen);
    // The name is stored as worded in the language of the moment; the id goes along with it.
    co_return ColorSelection{c.color, c.nameKey.isEmpty() ? c.name : strings.t(c.nameKey), c.id};
}

// ---- Emoji -------------------------------------------------------------------------------

const QStringList &eventEmojiFavourites()
{
    // Built once, on first use, and shared by later calls. Entries are strings because some emoji
    // take several code points, joined by U+200D or followed by U+FE0F.
    static const QStringList favourites = [] {
        QStringList out;
        for (const char32_t *emoji :
             {U"\U0001F4BC", U"\U0001F4DD", U"\U0001F37D\uFE0F", U"\U0001F6D2", U"\u2708\uFE0F",
              U"\U0001F3C3\u200D\u2642\uFE0F", U"\U0001F4DA", U"\U0001F4BB", U"\u2615", U"\U0001F697",
              U"\U0001F3E5", U"\U0001F4A1", U"\U0001F3AC", U"\U0001F4DE", U"\U0001F9D8\u200D\u2642\uFE0F",
              U"\U0001F389", U"\U0001F3E0", U"\U0001F4B3", U"\u23F0", U"\U0001F4C5"})
            out.append(QString::fromUcs4(emoji));
        return out;
    }();
    return favourites;
}

Task<std::optional<QString>> showEventEmojiPicker(QWidget *context, QString current, EventEmojiService *service)
{
    QStringList emoji;
    if (service)
        emoji = service->recent();
    // Adds the favourites that are not already among the recent ones. Three recent emoji, one of
    // them a favourite, give 3 + 19 = 22 buttons.
    for (const QString &e : eventEmojiFavourites())
        if (!emoji.contains(e))
            emoji.append(e);
    const AppStrings strings = viewStrings(context);
    const QString title = strings.t(QStringLiteral("ui.event.editor.emoji"));
    const QString none = strings.t(QStringLiteral("ui.event.editor.no_emoji"));
    auto answer = pushAdaptivePage<QString>(
        context,
        [title, none, emoji, current](QWidget *parent) -> QWidget * {
            auto *page = new QWidget(parent);
            page->setObjectName(QStringLiteral("event-emoji-picker"));
            page->setAutoFillBackground(true);
            auto *column = new QVBoxLayout(page);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(8);
            auto *header = new PageHeader(page);
            header->setTitle(title);
            column->addWidget(header);
            auto *clear = new OutlinedButton(none, page);
            clear->setObjectName(QStringLiteral("event-emoji-none"));
            // The empty text clears the emoji, and the caller can tell it from leaving the page,
            // which answers none.
            QObject::connect(clear, &QAbstractButton::clicked, page, [page] { ui::popRouteOf(page, QString()); });
            auto *clearRow = new QHBoxLayout;
            clearRow->setContentsMargins(16, 0, 16, 0);
            clearRow->addWidget(clear);
            clearRow->addStretch(1);
            column->addLayout(clearRow);
            auto *grid = new QWidget(page);
            auto *flow = new FlowLayout(grid, 4, 4);
            flow->setContentsMargins(16, 0, 16, 16);
            const QFont font = ui::Theme::read(page).font(ui::TextTheme::headlineSmall);
            for (int i = 0; i < emoji.size(); ++i) {
                auto *button = new QPushButton(emoji.at(i), grid);
                button->setObjectName(QStringLiteral("event-emoji-choice-%1").arg(i));
                button->setFlat(true);
                button->setFixedSize(48, 48);
                button->setFont(font);
                button->setCheckable(true);
                // Marks the current emoji if it is in the list; one that is neither recent nor a
                // favourite leaves all buttons unchecked.
                button->setChecked(emoji.at(i) == current);
                button->setAccessibleName(emoji.at(i));
                const QString chosen = emoji.at(i);
                QObject::connect(button, &QAbstractButton::clicked, page,
                                 [page, chosen] { ui::popRouteOf(page, chosen); });
                flow->addWidget(button);
            }
            column->addWidget(grid, 1);
            return page;
        },
        QString(), QSizeF(480, 720));
    co_return co_await std::move(answer);
}

/*
 * Shows the user's calendars as rows with controls for visibility, default, sharing, editing and
 * deletion, and with one dialog for adding or editing. The rows come from the account's sync
 * engine when there is a session, otherwise from the local workspace. rebuild() turns either
 * source into row descriptions with callbacks, and keeps the widgets of rows whose description did
 * not change. Row changes run through perform(), which lets one operation at a time run and shows
 * its failure above the list, while the edit dialog keeps its own saving state and error. Sync
 * notifications reach refresh(), which asks for the next rebuild. Code that resumes after a wait
 * checks that the page or dialog still stands before touching it.
 */
#include "shared/presentation/settings/calendar_management_screen.h"

#include "shared/app/app_scope.h"
#include "shared/app/navigator.h"
#include "shared/models/calendar_palette.h"
#include "shared/presentation/common/dialogs/app_alert_dialog.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/dialogs/calendar_color_picker.h"
#include "shared/presentation/common/kit/busy_indicator.h"
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/calendar_marks.h"
#include "shared/presentation/common/kit/card.h"
#include "shared/presentation/common/kit/check_box.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/flow_layout.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/page_header.h"
#include "shared/presentation/common/kit/text_field.h"
#include "shared/presentation/common/popover/adaptive_sheet.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/presentation/settings/data_sync_settings_screen.h"
#include "shared/presentation/sharing/calendar_sharing_screen.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/calendar_sync/account_calendar_sync_engine.h"
#include "shared/services/events/event_collaboration_summary.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/json.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Counted in code points, not in UTF-16 units. The counter, the cut in the name field and the
// check on Save share this one limit.
constexpr int kNameLimit = 100;

// Six upper-case hexadecimal digits: the colour without its alpha byte.
QString hexDigits(quint32 argb) { return QStringLiteral("%1").arg(argb & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper(); }

// Exactly six digits in either case and no leading "#": "ff8800" passes, while "#ff8800" and
// "ff88" do not.
bool isHexColor(const QString &text)
{
    // Static, so the pattern is compiled once although the check runs on each change of the
    // dialog's fields.
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-fA-F]{6}$"));
    return pattern.match(text).hasMatch();
}

// Six hexadecimal digits with the alpha byte set.
quint32 opaque(quint32 rgb) { return rgb | (0xFFu << 24); }

// QString::size() would count a character outside the basic plane, such as an emoji, as two; here
// it is one.
int codePoints(const QString &text) { return int(text.toUcs4().size()); }

// The user id of a session as the account checks read it; none when it does not read.
std::optional<QString> validUserId(const SessionPtr &session)
{
    // A missing session and an id that does not parse give the same empty answer, so callers
    // compare the optionals directly.
    if (!session)
        return std::nullopt;
    try {
        return DataSyncSession::parseUserId(session->userId());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The account operations exist on this engine type, not on the base the service returns. With
// another engine the cast gives null and this throws, so it has to be called where a failure is
// caught: inside an operation given to perform(), or inside the try block of the dialog's save.
AccountCalendarSyncEngine &accountEngine(DataSyncService &service)
{
    auto *engine = dynamic_cast<AccountCalendarSyncEngine *>(&service.engine());
    if (!engine)
        throw CalendarSyncFailure(QStringLiteral("Email sign-in is required."), false,
                                  CalendarSyncFailure::emailSignInRequired);
    return *engine;
}

// Inside a desktop panel the dialog goes to the nearest navigator and so stays with the panel;
// elsewhere it goes to the root one. The answer can be null, and both callers then give up
// quietly.
ui::Navigator *managementDialogNavigator(QWidget *context)
{
    return DesktopPanelRoute::isInside(context) ? ui::Navigator::maybeOf(context) : ui::Navigator::rootOf(context);
}

// The macOS row is a single line, so its buttons are narrower and have a smaller glyph than those
// on the card of the other platforms.
IconButton *rowButton(Glyph glyph, const QString &tooltip, const QString &key, bool mac, QWidget *parent)
{
    auto *button = mac ? new IconButton(glyph, tooltip, 16, parent) : new IconButton(glyph, tooltip, parent);
    if (!key.isEmpty())
        button->setObjectName(key);
    if (mac)
        button->setFixedSize(28, 40);
    return button;
}

// The whole surface of a macOS row: a press anywhere toggles the calendar.
class RowSurface : public ui::Themed<QAbstractButton> {
public:
    explicit RowSurface(QWidget *parent) : Themed(parent)
    {
        // Makes Qt repaint the button when the pointer enters or leaves; without it the tint drawn
        // in paintEvent() could lag behind underMouse().
        setAttribute(Qt::WA_Hover);
        setMinimumHeight(56);
    }
    // Takes the layout's hint but not less than 56 in height: a hint of 300 by 40 becomes 300 by
    // 56, and one of 300 by 70 stays as it is.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint().expandedTo({0, 56}) : QSize(0, 56); }

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    // Draws nothing at rest or while disabled, so the card behind shows through. A pressed row
    // gets a stronger tint than a hovered one.
    void paintEvent(QPaintEvent *) override
    {
        if (!isEnabled() || !(underMouse() || isDown()))
            return;
        QPainter p(this);
        p.fillRect(rect(), ui::roleColor(ui::Theme::read(this).scheme().onSurface, isDown() ? 0.10 : 0.06));
    }
};

// The calendar dialog's content: the name with its counter, the picker button,
// the hex field with the colour beside it, the palette and the error line.
// It holds the two fields (created with the initial texts, released with it).
class CalendarEditControllers : public QWidget {
public:
    static constexpr int contentWidth = 360;

    // Builds and fills the widgets but connects nothing. The edit dialog wires them afterwards, so
    // the initial setText() calls here run no handler.
    CalendarEditControllers(const QString &initialName, const QString &initialHex, const AppStrings &strings,
                            QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("calendar-edit-content"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        auto *nameLabel = new PlainLabel(strings.t(QStringLiteral("calendar.name")), this);
        nameLabel->setTextStyle(ui::TextTheme::bodySmall);
        name = new TextField(this);
        name->setObjectName(QStringLiteral("calendar-name"));
        name->setText(initialName);
        counter = new PlainLabel(this);
        counter->setObjectName(QStringLiteral("calendar-name-counter"));
        counter->setTextStyle(ui::TextTheme::bodySmall);
        counter->setAlignment(Qt::AlignRight);
        column->addWidget(nameLabel);
        column->addWidget(name);
        column->addWidget(counter);

        picker = new OutlinedButton(strings.t(QStringLiteral("ui.calendar.management.color_picker")), this);
        picker->setObjectName(QStringLiteral("calendar-open-color-picker"));
        // This layout sits inside the button itself and puts the glyph at its left edge, beside
        // the text the button draws.
        auto *pickerRow = new QHBoxLayout(picker);
        pickerRow->setContentsMargins(16, 0, 0, 0);
        pickerGlyph = new GlyphView(Glyph::palette, 18, picker);
        pickerRow->addWidget(pickerGlyph);
        pickerRow->addStretch(1);
        column->addWidget(picker);

        auto *hexLabel = new PlainLabel(strings.t(QStringLiteral("calendar.color")), this);
        hexLabel->setTextStyle(ui::TextTheme::bodySmall);
        auto *hexRow = new QHBoxLayout;
        hexRow->setSpacing(8);
        auto *hash = new PlainLabel(QStringLiteral("#"), this);
        hash->setTextStyle(ui::TextTheme::bodyLarge);
        hex = new TextField(this);
        hex->setObjectName(QStringLiteral("calendar-color"));
        hex->setMaxLength(6);
        hex->setText(initialHex);
        // The colour 0 is a placeholder; the dialog's first present() sets the real one before the
        // builder returns.
        swatch = new ColorDot(0, 24, this);
        hexRow->addWidget(hash);
        hexRow->addWidget(hex, 1);
        hexRow->addWidget(swatch);
        column->addWidget(hexLabel);
        column->addLayout(hexRow);

        // One line of eight at the full width; a narrow panel wraps it.
        auto *palette = new FlowLayout(nullptr, 12, 12);
        // The buttons are also kept in a list, because the dialog later updates their checked and
        // enabled state together.
        for (quint32 color : calendarPalette) {
            auto *button = new ColorSwatchButton(color, this);
            // The name is built from the colour, without its alpha byte: 0xFFFF8800 gives
            // "calendar-palette-FF8800".
            button->setObjectName(QStringLiteral("calendar-palette-") + hexDigits(color));
            button->setToolTip(u'#' + hexDigits(color));
            palette->addWidget(button);
            swatches.append(button);
        }
        column->addLayout(palette);

        error = new PlainLabel(this);
        error->setObjectName(QStringLiteral("calendar-edit-error"));
        error->setWordWrap(true);
        column->addWidget(error);
    }

    // Fixes the preferred width whatever the texts measure, while the height still follows the
    // layout.
    QSize sizeHint() const override { return {contentWidth, QWidget::sizeHint().height()}; }

    TextField *name = nullptr;
    PlainLabel *counter = nullptr;
    KitButton *picker = nullptr;
    GlyphView *pickerGlyph = nullptr;
    TextField *hex = nullptr;
    ColorDot *swatch = nullptr;
    QList<ColorSwatchButton *> swatches;
    PlainLabel *error = nullptr;

protected:
    // The name takes the keyboard once the dialog stands (a route may show it after its push).
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        // Just the first show moves the focus. A later show event, for example after the window
        // was hidden, leaves it where the user put it.
        if (!focused_) {
            focused_ = true;
            name->setFocus(Qt::OtherFocusReason);
        }
    }

private:
    bool focused_ = false;
};

// What one opening of the calendar dialog holds.
struct EditState {
    // Empty while a calendar is being added. Otherwise it holds the values the row had when the
    // dialog was opened, including the revision that an account save passes on.
    std::optional<CalendarManagementScreen::EditTarget> target;
    quint32 color = newCalendarColor;
    // Set for the length of a save. It locks the colour controls and both buttons, and makes a
    // second save request return at once.
    bool saving = false;
    std::optional<QString> error;
    // Decides where the save goes: without a user it goes to the local repository, with one to the
    // account. It is compared again at save time, so a dialog opened for one user does not write
    // for another.
    std::optional<QString> userAtOpen;
};

} // namespace

// The service may be null; sync() then finds one when it is first called, which happens further
// down in this constructor.
CalendarManagementScreen::CalendarManagementScreen(QWidget *parent, DataSyncService *service)
    : View(parent), service_(service)
{
    setObjectName(QStringLiteral("calendar-management"));
    setAutoFillBackground(true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    pageHeader_ = new PageHeader(this);
    outer->addWidget(pageHeader_);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("calendar-management-list"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget;
    body->setAutoFillBackground(false);
    column_ = new QVBoxLayout(body);
    column_->setContentsMargins(16, 8, 16, 24);
    column_->setSpacing(8);
    column_->addStretch(1);
    scroll->setWidget(body);
    // QScrollArea::setWidget() switches background filling on for its widget, so it has to be
    // switched off again after that call.
    body->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    // Listening starts before initialize(), so a change reported during initialization already
    // reaches the page.
    listener_ = sync().listen([this] { refresh(); });
    runDetached(sync().initialize());
    // Called directly instead of waiting for a notification, so the page has its rows or its empty
    // state from the start.
    rebuild();
}

// Ends the subscription before the members go, since its callback uses this page.
CalendarManagementScreen::~CalendarManagementScreen() { listener_.reset(); }

// The page is made without a service and so takes the one of the surrounding app scope. The task
// ends when the awaited page task does.
Task<> CalendarManagementScreen::push(QWidget *context)
{
    auto page = pushAdaptivePage(context, [](QWidget *parent) -> QWidget * { return new CalendarManagementScreen(parent); });
    co_await std::move(page);
}

// Resolved once and then kept: a service given to the constructor wins, then the one in the app
// scope, then the shared instance. The page therefore keeps one service for its whole life, even
// if the scope changes later.
DataSyncService &CalendarManagementScreen::sync()
{
    if (!service_) {
        const AppServices &services = AppScope::read(this);
        service_ = services.dataSync ? services.dataSync : &DataSyncService::instance();
    }
    return *service_;
}

void CalendarManagementScreen::refresh()
{
    // The partial calendar dialog shows data of one session. If that session has ended or been
    // replaced, the dialog is closed here instead of staying over another user's calendars.
    if (partialDialog_ && sync().session() != partialSession_) {
        QPointer<QWidget> dialog = partialDialog_;
        // Both members are emptied before the route is removed, so a refresh set off by the
        // removal finds nothing left to close. The local pointer keeps the dialog reachable until
        // then.
        partialDialog_.clear();
        partialSession_.reset();
        if (ui::Route *route = dialog ? ui::Route::of(dialog) : nullptr; route && route->navigator())
            route->navigator()->removeRoute(route);
    }
    if (ui::isMounted(this))
        markNeedsRebuild();
}

// Starts the operation and returns at once. Callers get no result; a failure shows up as the error
// line of the next rebuild.
void CalendarManagementScreen::perform(std::function<Task<>()> operation)
{
    runDetached(performTask(std::move(operation)));
}

// The one place that sets and clears busy_. The operation is a by-value parameter and so lives in
// the coroutine frame, which keeps the captures of its lambda alive while the task runs.
Task<> CalendarManagementScreen::performTask(std::function<Task<>()> operation)
{
    // A second operation started meanwhile is dropped, not queued. The controls are disabled while
    // busy_ is set, but the rebuild that disables them comes later than the flag.
    if (busy_)
        co_return;
    // Set before anything is awaited, so no other call can slip in between the check and the flag.
    // The previous error disappears as soon as a new operation starts.
    busy_ = true;
    error_.reset();
    markNeedsRebuild();
    ui::ViewGuard guard(this);
    std::optional<QString> failure;
    try {
        // The call stands inside the try block as well as the wait, because an operation may throw
        // before it returns a task, as accountEngine() does.
        auto running = operation();
        co_await std::move(running);
    } catch (const std::exception &error) {
        failure = describeError(error);
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    // The page may have been closed while the operation ran. Its members are gone then, so neither
    // the error nor the flag may be written.
    if (!guard)
        co_return;
    error_ = failure;
    busy_ = false;
    markNeedsRebuild();
}

// Asks twice before it deletes, and hands the operation to perform() after the second yes. The
// name and the operation are taken by value because the rows that supplied them may be rebuilt
// while a question is open.
Task<> CalendarManagementScreen::deleteAfterAsking(QString name, std::function<Task<>()> operation)
{
    // Remembered so that a yes given after a sign-out or a change of account does not delete
    // anything under the new session.
    const SessionPtr session = sync().session();
    const AppStrings strings = MirvoContext::strings(this);
    ui::ViewGuard guard(this);
    // Takes the keys of the title and the message; the "{0}" in the translated message is replaced
    // by the calendar's name.
    const auto ask = [&](const char *title, const char *message) {
        return confirmAction(this, strings.t(QLatin1String(title)),
                             strings.t(QLatin1String(message)).replace(QStringLiteral("{0}"), name));
    };
    auto asking = ask("calendar.delete.confirm.title", "calendar.delete.confirm.message");
    const bool first = co_await std::move(asking);
    // The guard is tested before sync(), which reads a member of the page and must not run once
    // the page is gone. The same order holds after the second question.
    if (!first || !guard || sync().session() != session)
        co_return;
    auto askingAgain = ask("calendar.delete.final.confirm.title", "calendar.delete.final.confirm.message");
    const bool second = co_await std::move(askingAgain);
    if (!second || !guard || sync().session() != session)
        co_return;
    // Goes through the busy gate like any other change, so the deletion is dropped if another
    // operation is running at that moment.
    perform(std::move(operation));
}

// Ends without showing anything when the page is busy, nobody is signed in, or no summary can be
// made for the calendar.
Task<> CalendarManagementScreen::showPartialInfo(QString calendarId, QString name)
{
    const SessionPtr session = sync().session();
    const std::optional<QString> user = validUserId(session);
    // The engine has to hold the data of the same user as the session. While an account change is
    // under way the two can differ, and the snapshot would then describe someone else's calendars.
    if (busy_ || !session || !user || sync().engine().userId() != user)
        co_return;
    const std::optional<PartialCalendarSummary> summary =
        PartialCalendarSummary::fromSnapshot(sync().engine().rawSnapshot(), calendarId, *user);
    if (!summary || !ui::isMounted(this) || sync().session() != session)
        co_return;
    const AppStrings strings = MirvoContext::strings(this);
    QString text;
    // Three texts are possible. An owner name with 3 events gives the text with both, 3 events
    // without a name give the text with the count, and 0 events give the general text even if the
    // owner is known.
    if (summary->ownerName && summary->eventCount >= 1)
        text = strings.t(QStringLiteral("calendar.partial.info.owner"))
                   .replace(QStringLiteral("%1$@"), *summary->ownerName)
                   .replace(QStringLiteral("%2$d"), QString::number(summary->eventCount));
    else if (summary->eventCount == 0)
        text = strings.t(QStringLiteral("calendar.partial.info"));
    else
        text = strings.t(QStringLiteral("calendar.partial.info.count"))
                   .replace(QStringLiteral("%d"), QString::number(summary->eventCount));
    ui::Navigator *navigator = managementDialogNavigator(this);
    if (!navigator)
        co_return;
    const QString ok = strings.t(QStringLiteral("common.ok"));
    // Filled by the builder below, which captures locals by reference. That works because they
    // live in this coroutine's frame, and the frame stays until the route has closed.
    QPointer<QWidget> opened;
    auto *route = ui::dialogRoute(QStringLiteral("calendar-partial-info"), [&](QWidget *parent) -> QWidget * {
        auto *dialog = new AppAlertDialog(QStringLiteral("calendar-partial-info-dialog"), name, text, {}, -1, parent);
        dialog->addAction({QStringLiteral("calendar-partial-info-ok"), ok, [dialog] { ui::popRouteOf(dialog); }});
        opened = dialog;
        return dialog;
    });
    route->setBarrierLabel(ui::dismissLabel());
    // Stored before the push, so the session is already in place when partialDialog_ is set and
    // refresh() begins to compare the two.
    partialSession_ = session;
    ui::ViewGuard guard(this);
    auto closing = navigator->pushAndWait(route);
    partialDialog_ = opened;
    co_await std::move(closing);
    // After the wait the page may be gone, or refresh() may already have let go of this dialog and
    // another one been opened. The members are cleared just when they still belong to this one.
    if (guard && partialDialog_ == opened) {
        partialDialog_.clear();
        partialSession_.reset();
    }
}

// Serves both adding, with no target, and editing. The service, the repository and the texts are
// read from the page before the dialog is built, and the dialog's handlers use these instead of
// the page itself.
Task<> CalendarManagementScreen::edit(std::optional<EditTarget> target)
{
    ui::Navigator *navigator = managementDialogNavigator(this);
    if (!navigator)
        co_return;
    DataSyncService &service = sync();
    WorkspaceRepository *repository = &MirvoContext::repo(this);
    const AppStrings strings = MirvoContext::strings(this);
    const bool inside = DesktopPanelRoute::isInside(this);
    // Shared, because the handlers and the coroutines they start outlive the builder, and a save
    // can still be running when the dialog is gone.
    auto state = std::make_shared<EditState>();
    state->target = target;
    state->color = target ? target->color : newCalendarColor;
    state->userAtOpen = validUserId(service.session());
    const bool editing = target.has_value();
    // Measured once at opening; the dialog's preferred width does not follow later changes of the
    // navigator.
    const int room = navigator->width();

    auto *route = ui::dialogRoute<bool>(
        QStringLiteral("calendar-edit"),
        [=, &service](QWidget *parent) -> QWidget * {
            auto *dialog = new AppAlertDialog(
                QStringLiteral("calendar-edit-dialog"),
                strings.t(editing ? QStringLiteral("calendar.edit") : QStringLiteral("calendar.add")), QString(), {},
                std::nullopt, parent);
            auto *content = new CalendarEditControllers(target ? target->name : QString(), hexDigits(state->color),
                                                        strings, dialog);
            auto *scroll = new QScrollArea(dialog);
            scroll->setObjectName(QStringLiteral("calendar-edit-scroll"));
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->viewport()->setAutoFillBackground(false);
            scroll->setWidget(content);
            // The dialog's own surface shows through (setWidget fills the content).
            content->setAutoFillBackground(false);
            scroll->setMaximumWidth(CalendarEditControllers::contentWidth);
            // Uses the height at full width if the content depends on its width, otherwise its
            // size hint, with 480 as the upper limit. Content of 430 is shown whole; content of
            // 600 gets a minimum of 480 and can scroll.
            scroll->setMinimumHeight(qMin(content->heightForWidth(CalendarEditControllers::contentWidth) > 0
                                              ? content->heightForWidth(CalendarEditControllers::contentWidth)
                                              : content->sizeHint().height(),
                                          480));
            dialog->setContent(scroll);
            // A panel narrower than the dialog gets a narrower one (the palette then wraps).
            const QMargins margins = dialog->layout()->contentsMargins();
            const int natural = CalendarEditControllers::contentWidth + margins.left() + margins.right();
            // With a natural width of 408, a room of 1000 gives 408, a room of 400 gives 368, and
            // a room of 300 gives 280, since 268 would fall below the lower limit.
            dialog->setPreferredWidth(std::max(280, std::min(natural, room - 32)));
            dialog->addAction({QStringLiteral("calendar-edit-cancel"), strings.t(QStringLiteral("common.cancel")),
                               [dialog] { ui::popRouteOf(dialog, false); }});
            // The action has no callback of its own. The click handler connected below decides
            // when the dialog closes, which is after a successful save.
            dialog->addAction({QStringLiteral("save-calendar"),
                               strings.t(editing ? QStringLiteral("common.save") : QStringLiteral("common.add")), {},
                               AppAlertDialog::Style::filled});
            // The indexes follow the order of the two addAction() calls above, so swapping those
            // calls would swap the buttons here.
            QAbstractButton *cancel = dialog->button(0);
            QAbstractButton *save = dialog->button(1);

            // Brings the widgets in line with the state and the fields. Handlers change the state
            // first and then call this, so the rules for what is enabled stand in one place.
            const auto present = [=] {
                const QString trimmed = content->name->text().trimmed();
                // The counter takes the text as typed, while Save judges the trimmed one. "  Work
                // " shows 7/100 but is saved as 4 characters, and three spaces show 3/100 with
                // Save disabled.
                const int count = codePoints(content->name->text());
                content->counter->setText(QStringLiteral("%1/%2").arg(count).arg(kNameLimit));
                content->swatch->setColor(state->color);
                content->pickerGlyph->setColor(ui::roleColor(state->color));
                for (ColorSwatchButton *swatch : content->swatches) {
                    // Follows the colour and not the last click, so typing the digits of a palette
                    // colour marks its swatch too. The comparison includes the alpha byte.
                    swatch->setChecked(swatch->color() == state->color);
                    swatch->setEnabled(!state->saving);
                }
                content->picker->setEnabled(!state->saving);
                content->hex->setEnabled(!state->saving);
                content->error->setVisible(state->error.has_value());
                content->error->setText(state->error.value_or(QString()));
                ui::setTextColor(content->error, ui::roleColor(ui::Theme::read(content).scheme().error));
                cancel->setEnabled(!state->saving);
                // The hex check looks at the field, not at state->color, which keeps the last
                // complete colour while the digits are being edited.
                save->setEnabled(!state->saving && !trimmed.isEmpty() && codePoints(trimmed) <= kNameLimit &&
                                 isHexColor(content->hex->text()));
            };
            QObject::connect(content->name, &QLineEdit::textChanged, content, [=](const QString &text) {
                // At most 100 characters (code points): what goes past them is dropped.
                const QList<uint> ucs = text.toUcs4();
                if (ucs.size() > kNameLimit) {
                    // Cutting the list of code points cannot split a surrogate pair, as cutting
                    // the string itself could. The cast is between two 32-bit types.
                    const QString cut = QString::fromUcs4(reinterpret_cast<const char32_t *>(ucs.constData()),
                                                          kNameLimit);
                    // Setting the text calls this handler again with the shortened name, and that
                    // call runs present(). With 103 code points the first call cuts to 100 and
                    // returns, and the second one passes the check.
                    content->name->setText(cut);
                    return;
                }
                present();
            });
            QObject::connect(content->hex, &QLineEdit::textChanged, content, [=](const QString &text) {
                // Incomplete input leaves the colour alone: after "FF00" the dot still shows the
                // previous colour, and "FF0000" then sets 0xFFFF0000.
                if (isHexColor(text))
                    state->color = opaque(text.toUInt(nullptr, 16));
                present();
            });
            for (ColorSwatchButton *swatch : content->swatches)
                QObject::connect(swatch, &QAbstractButton::clicked, content, [=] {
                    state->color = swatch->color();
                    content->hex->setText(hexDigits(state->color));
                    // Needed besides setText(), which sends no signal when the digits are already
                    // in the field, for instance when the current swatch is clicked again.
                    present();
                });
            QObject::connect(content->picker, &QAbstractButton::clicked, content, [=] {
                // Takes the keyboard away from the field being edited before the picker opens
                // above the dialog.
                if (QWidget *focused = dialog->focusWidget())
                    focused->clearFocus();
                // The coroutine lambda captures nothing and gets everything as parameters.
                // Captures would live in the temporary lambda object, which is gone after the
                // first suspension, while parameters are kept in the coroutine frame.
                runDetached([](QPointer<AppAlertDialog> alive, CalendarEditControllers *content,
                               std::shared_ptr<EditState> state, quint32 start) -> Task<> {
                    auto picking = showCalendarColorPicker(alive, start);
                    const std::optional<quint32> chosen = co_await std::move(picking);
                    // The content is a child of the dialog, so its plain pointer may be used just
                    // while the dialog lives. Closing the picker without a choice changes nothing.
                    if (!chosen || !alive || !ui::isMounted(alive))
                        co_return;
                    state->color = *chosen;
                    // A change of the digits runs the handler of the hex field, which refreshes
                    // the dot, the swatches and Save through present().
                    content->hex->setText(hexDigits(*chosen));
                    content->hex->deselect();
                }(dialog, content, state, state->color));
            });
            QObject::connect(save, &QAbstractButton::clicked, dialog, [=, &service] {
                // Written with parameters instead of captures for the same reason as the colour
                // picker's coroutine above.
                runDetached([](QPointer<AppAlertDialog> alive, CalendarEditControllers *content,
                               std::shared_ptr<EditState> state, DataSyncService *service,
                               WorkspaceRepository *repository, std::function<void()> present,
                               QString failedText) -> Task<> {
                    if (state->saving)
                        co_return;
                    state->saving = true;
                    state->error.reset();
                    present();
                    // Name and colour are read before the first wait, so the save carries the
                    // values from the moment of the press.
                    const QString name = content->name->text().trimmed();
                    const quint32 color = state->color;
                    bool failed = false;
                    try {
                        if (!state->userAtOpen) {
                            // Tests for a session rather than a readable user id: once any session
                            // is there the page shows account calendars, and a local save would
                            // not belong to them.
                            if (service->session())
                                throw StateError(QStringLiteral("The account changed."));
                            // An existing calendar keeps its id, so the save replaces it; a new
                            // one gets a fresh id behind the "mirvo:" prefix.
                            const QString id = state->target ? state->target->id
                                                             : QStringLiteral("mirvo:") + WorkspaceRepository::newId();
                            // The calendar is saved as a whole, so its visibility is carried over
                            // from the target; a new calendar starts visible.
                            const MirvoCalendar calendar(id, name, color, state->target ? state->target->visible : true);
                            auto saving = repository->saveCalendar(calendar);
                            co_await std::move(saving);
                        } else {
                            // Compares users, not session objects, so a renewed session of the
                            // same user may still save.
                            if (validUserId(service->session()) != state->userAtOpen)
                                throw StateError(QStringLiteral("The account changed."));
                            // Both stay empty for a new calendar and both are set for an existing
                            // one. The revision is the one the row had when the dialog opened, not
                            // the latest one.
                            std::optional<qint64> revision;
                            std::optional<QString> id;
                            if (state->target) {
                                revision = state->target->revision;
                                id = state->target->id;
                            }
                            auto saving = accountEngine(*service).saveCalendar(color, revision, id, name);
                            co_await std::move(saving);
                        }
                    } catch (...) {
                        // A changed account, a wrong engine type and a failed save all end here
                        // and show the same general text.
                        failed = true;
                    }
                    // The save may outlast the dialog. Its outcome stands, but present() and the
                    // content must not be used any more, as they point to widgets of the dialog.
                    if (!alive || !ui::isMounted(alive))
                        co_return;
                    if (!failed) {
                        ui::popRouteOf(alive, true);
                        co_return;
                    }
                    // The dialog stays open with the entered values, and unlocking it lets the
                    // user press Save again.
                    state->saving = false;
                    state->error = failedText;
                    present();
                }(dialog, content, state, &service, repository, present, strings.saveError()));
            });
            // Sets the counter, the colours and the enabled state once before the dialog is handed
            // over; a new calendar thus starts with Save disabled.
            present();
            return dialog;
        },
        /*barrierDismissible=*/false);
    route->setBarrierLabel(ui::dismissLabel());
    route->setPopGuard([inside] { return !inside; });
    auto closing = navigator->push(route);
    if (QWidget *content = route->content())
        if (auto *name = content->findChild<TextField *>(QStringLiteral("calendar-name")))
            name->setFocus();
    co_await std::move(closing);
}

// Describes what a built row depends on; rebuild() keeps the old widget while this text stays
// equal. A value that buildRow() shows or a callback captures has to be part of it, or the row
// goes stale. Callbacks count by presence alone, because functions cannot be compared. busy_ is
// included since the enabled state is set when the row is built.
QString CalendarManagementScreen::rowSignature(const RowSpec &row, bool mac) const
{
    // The parts are joined by a null character so that neighbours cannot run together: "ab" and
    // "c" differ from "a" and "bc".
    return QStringList{row.keyId,
                       row.name,
                       QString::number(row.color),
                       QString::number(row.visible),
                       QString::number(row.editable),
                       QString::number(row.isDefault),
                       QString::number(row.partial),
                       QString::number(row.pending),
                       QString::number(row.revision),
                       QString::number(bool(row.onShare)),
                       QString::number(bool(row.onDelete)),
                       QString::number(bool(row.onPartialInfo)),
                       QString::number(busy_),
                       QString::number(mac)}
        .join(QChar(0));
}

// Returns a card without a parent; rebuild() gives it one. The connections copy the callbacks out
// of the description, which does not outlive that rebuild. macOS gets a single clickable line, the
// other platforms a card with a title and a separate line of actions.
QWidget *CalendarManagementScreen::buildRow(const RowSpec &row, bool mac)
{
    const AppStrings strings = MirvoContext::strings(this);
    const QString id = row.keyId;
    auto *card = new Card;
    auto *check = new CheckBox(card);
    check->setObjectName(QStringLiteral("calendar-visible-") + id);
    check->setChecked(row.visible);
    check->setEnabled(!busy_);
    connect(check, &QAbstractButton::clicked, this, [this, run = row.onVisibility, check] {
        // Qt has already flipped the box when the click arrives. This flips it back, so it shows
        // the stored visibility until the change goes through and the row is rebuilt. setChecked()
        // does not emit clicked, so there is no loop.
        check->setChecked(!check->isChecked());
        if (!busy_)
            run();
    });
    auto *dot = new ColorDot(row.color, mac ? 24 : 28, card);
    dot->setObjectName(QStringLiteral("calendar-color-") + id);

    // Collected first and placed later, because both layouts use the same buttons in the same
    // order but put them in different places.
    QList<IconButton *> buttons;
    const auto add = [&](Glyph glyph, const QString &tooltip, const QString &key, const std::function<void()> &run) {
        IconButton *button = rowButton(glyph, tooltip, key, mac, card);
        button->setEnabled(!busy_);
        // Copies the callback: the parameter is a reference into the row description and would
        // dangle by the time of a click.
        connect(button, &QAbstractButton::clicked, this, [run] { run(); });
        buttons.append(button);
        return button;
    };
    // On the other platforms this information is a text button below the title instead.
    if (mac && row.partial && row.onPartialInfo)
        add(Glyph::info, strings.t(QStringLiteral("calendar.partial")), QStringLiteral("calendar-partial-info-") + id,
            row.onPartialInfo);
    if (row.onShare)
        add(Glyph::personAdd, strings.t(QStringLiteral("sharing.calendar.title")),
            QStringLiteral("calendar-share-") + id, row.onShare);
    if (row.editable) {
        // The macOS line has no subtitle, so the tooltip of the filled star tells that this
        // calendar is the default.
        const QString tooltip = mac && row.isDefault ? strings.t(QStringLiteral("calendar.default"))
                                                     : strings.t(QStringLiteral("calendar.set.default"));
        IconButton *star = add(row.isDefault ? Glyph::starFilled : Glyph::star, tooltip,
                               QStringLiteral("calendar-default-") + id, row.onDefault);
        if (row.isDefault)
            star->setColor(ui::roleColor(defaultCalendarStar));
        add(Glyph::edit, strings.t(QStringLiteral("calendar.edit")), QStringLiteral("calendar-edit-") + id,
            row.onEdit);
    }
    if (row.onDelete)
        add(Glyph::trash, strings.t(QStringLiteral("calendar.delete")), QStringLiteral("calendar-delete-") + id,
            row.onDelete)
            ->setColorRole(&ColorScheme::error);

    if (mac) {
        card->setObjectName(QStringLiteral("calendar-row-") + id);
        auto *outer = new QVBoxLayout(card);
        outer->setContentsMargins(0, 0, 0, 0);
        // The surface covers the whole card and acts as one button. The check box and the icon
        // buttons lie on it and take their own clicks.
        auto *surface = new RowSurface(card);
        surface->setObjectName(QStringLiteral("macos-calendar-visible-") + id);
        surface->setEnabled(!busy_);
        connect(surface, &QAbstractButton::clicked, this, [this, run = row.onVisibility] {
            if (!busy_)
                run();
        });
        outer->addWidget(surface);
        auto *line = new QHBoxLayout(surface);
        line->setContentsMargins(8, 8, 8, 8);
        line->setSpacing(6);
        // The check box and the dot were made as children of the card before the layout was
        // chosen. They move to the surface because its layout places them; the icon buttons below
        // do the same.
        check->setParent(surface);
        dot->setParent(surface);
        line->addWidget(check);
        line->addWidget(dot);
        auto *name = new ElidedLabel(row.name, 1, surface);
        name->setObjectName(QStringLiteral("calendar-name-") + id);
        name->setToolTip(row.name);
        name->setTextStyle(ui::TextTheme::bodyMedium);
        // Lets presses on the name fall through to the surface, so they toggle the calendar like
        // presses on the empty area.
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(name, 1);
        if (row.pending) {
            auto *pending = new GlyphView(Glyph::cloudUpload, 16, &ColorScheme::onSurfaceVariant, surface);
            pending->setObjectName(QStringLiteral("calendar-pending-") + id);
            pending->setToolTip(strings.t(QStringLiteral("ui.calendar.management.pending_synchronization")));
            line->addWidget(pending);
        }
        for (IconButton *button : buttons) {
            button->setParent(surface);
            line->addWidget(button);
        }
        return card;
    }

    card->setObjectName(QStringLiteral("calendar-card-") + id);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(8, 8, 12, 8);
    column->setSpacing(0);
    auto *tile = new QHBoxLayout;
    tile->setSpacing(8);
    tile->addWidget(check);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *title = new PlainLabel(row.name, card);
    title->setObjectName(QStringLiteral("calendar-title-") + id);
    title->setTextStyle(ui::TextTheme::bodyLarge);
    title->setWordWrap(true);
    texts->addWidget(title);
    QString subtitle;
    // There is room for one subtitle, and the default mark wins: a default calendar that is also
    // pending shows just the former. The macOS line can show both.
    if (row.isDefault)
        subtitle = strings.t(QStringLiteral("calendar.default"));
    else if (row.pending)
        subtitle = strings.t(QStringLiteral("ui.calendar.management.pending_synchronization"));
    if (!subtitle.isEmpty()) {
        auto *below = new PlainLabel(subtitle, card);
        below->setObjectName(QStringLiteral("calendar-subtitle-") + id);
        below->setTextStyle(ui::TextTheme::bodyMedium);
        texts->addWidget(below);
    }
    tile->addLayout(texts, 1);
    tile->addWidget(dot);
    column->addLayout(tile);
    if (row.partial && row.onPartialInfo) {
        auto *info = new TextButton(strings.t(QStringLiteral("calendar.partial")), card);
        info->setObjectName(QStringLiteral("calendar-partial-info-") + id);
        info->setEnabled(!busy_);
        // Room for the icon before the centred label.
        info->setMinimumWidth(info->sizeHint().width() + 28);
        auto *infoRow = new QHBoxLayout(info);
        infoRow->setContentsMargins(12, 0, 0, 0);
        infoRow->addWidget(new GlyphView(Glyph::info, 16, info));
        infoRow->addStretch(1);
        connect(info, &QAbstractButton::clicked, this, [run = row.onPartialInfo] { run(); });
        // Under the title: the card's margin and the check box make up the 56.
        auto *indent = new QHBoxLayout;
        indent->setContentsMargins(56 - 8, 0, 0, 0);
        indent->addWidget(info);
        indent->addStretch(1);
        column->addLayout(indent);
    }
    // Without buttons the line is left out, so a calendar that can be neither edited, shared nor
    // deleted has no empty strip.
    if (!buttons.isEmpty()) {
        auto *actions = new QHBoxLayout;
        actions->setSpacing(0);
        actions->addStretch(1);
        for (IconButton *button : buttons)
            actions->addWidget(button);
        column->addLayout(actions);
    }
    return card;
}

// First collects the row descriptions from the account or the workspace, then lays out the column
// again. Both branches fill the same structure, so the code below them hardly needs to know the
// source.
void CalendarManagementScreen::rebuild()
{
    const AppStrings strings = MirvoContext::strings(this);
    WorkspaceRepository &repository = MirvoContext::repo(this);
    DataSyncService &service = sync();
    const bool mac = DesktopPanelRoute::hostPlatformOf(this) == TargetPlatform::macOS;
    // The session alone decides the mode. Its engine may not have a user yet; the buttons in the
    // header are disabled until it does.
    const bool accountMode = service.session() != nullptr;
    pageHeader_->setTitle(strings.t(QStringLiteral("calendar.management")));

    QList<RowSpec> rows;
    bool headerEnabled = true;
    bool allVisible = true;
    std::function<void()> toggleAll;
    QPointer<CalendarManagementScreen> self(this);
    if (accountMode) {
        const CalendarSyncEngine &engine = service.engine();
        headerEnabled = engine.userId().has_value();
        const QList<CalendarAccountCalendar> calendars = engine.calendars();
        const std::optional<QString> defaultId = engine.defaultCalendarId();
        QStringList ids;
        bool anyHidden = false;
        for (const CalendarAccountCalendar &c : calendars) {
            ids << c.id;
            anyHidden = anyHidden || !c.visible;
            RowSpec row;
            // The prefixed key names the widgets and identifies the row between rebuilds. Calls to
            // the engine use the bare id: calendar "42" has the key "mirvo:42".
            row.keyId = QStringLiteral("mirvo:") + c.id;
            row.name = c.name;
            row.color = quint32(c.color);
            row.visible = c.visible;
            row.editable = c.owned();
            row.isDefault = defaultId == c.id;
            row.partial = c.partial;
            row.pending = c.pending;
            row.revision = c.revision;
            // Copied because the list of calendars is local to this rebuild, while the callbacks
            // live as long as the row.
            const QString id = c.id;
            const bool visible = c.visible;
            row.onDefault = [this, id] {
                perform([this, id] { return accountEngine(sync()).setDefault(id); });
            };
            // Asks for the opposite of the visibility this row was built with. That value is part
            // of the signature, so a changed visibility brings a new row with a new callback.
            row.onVisibility = [this, id, visible] {
                perform([this, id, visible] { return sync().engine().setVisibility({id}, !visible); });
            };
            if (c.owned())
                row.onShare = [this, id] {
                    if (auto *nav = ui::Navigator::maybeOf(this))
                        nav->pushRoute(ui::pageRoute(QStringLiteral("/calendar-sharing"), [this, id](QWidget *p) -> QWidget * {
                            CalendarSharingScreen::Options options;
                            options.resourceId = id;
                            return new CalendarSharingScreen(sync().engine(), std::move(options), p);
                        }));
                };
            // The last remaining calendar gets no delete button. The captured revision is the one
            // shown in this row, and the deletion passes it on.
            if (c.owned() && calendars.size() > 1)
                row.onDelete = [this, id, name = c.name, revision = c.revision] {
                    runDetached(deleteAfterAsking(name, [this, id, revision] {
                        return accountEngine(sync()).deleteCalendar(id, revision);
                    }));
                };
            if (c.partial)
                row.onPartialInfo = [this, id, name = c.name] { runDetached(showPartialInfo(id, name)); };
            // Set for each row, but buildRow() offers the button just for editable ones.
            row.onEdit = [this, target = EditTarget{c.id, c.name, quint32(c.color), c.visible, c.revision}] {
                runDetached(edit(target));
            };
            rows.append(row);
        }
        allVisible = !anyHidden;
        // One hidden calendar is enough to turn the button into "show all": with two visible and
        // one hidden, all three ids are set to visible; with none hidden, all are set to hidden.
        toggleAll = [this, ids, anyHidden] {
            perform([this, ids, anyHidden] { return sync().engine().setVisibility(ids, anyHidden); });
        };
    } else {
        const Workspace &workspace = repository.workspace();
        const QString defaultId = workspace.settings().defaultCalendarId();
        bool anyHidden = false;
        const auto &calendars = workspace.calendars();
        for (const MirvoCalendar &l : calendars) {
            anyHidden = anyHidden || !l.visible();
            RowSpec row;
            row.keyId = l.id();
            row.name = l.name();
            row.color = quint32(l.color());
            row.visible = l.visible();
            row.editable = true;
            row.isDefault = defaultId == l.id();
            // A copy, so the callback does not depend on the workspace staying as it is. The
            // toggle saves this copy with nothing but the visibility changed.
            const MirvoCalendar calendar = l;
            row.onDefault = [this, &repository, id = l.id()] {
                perform([&repository, id] {
                    // Names one setting alone, so the update carries no other values from this
                    // page.
                    return repository.updateSettings(Json{{"defaultCalendarId", json::toStd(id)}});
                });
            };
            row.onVisibility = [this, &repository, calendar] {
                perform([&repository, calendar] {
                    return repository.saveCalendar(calendar.copyWith({.visible = !calendar.visible()}));
                });
            };
            row.onShare = [this] {
                auto *nav = ui::Navigator::maybeOf(this);
                if (!nav)
                    return;
                // Without an account there is no calendar id to share. Desktop hosts open the
                // sharing page without a resource, the others the data sync settings.
                if (DesktopPanelRoute::isDesktopHost(this))
                    nav->pushRoute(ui::pageRoute(QStringLiteral("/calendar-sharing"), [this](QWidget *p) -> QWidget * {
                        return new CalendarSharingScreen(sync().engine(), CalendarSharingScreen::Options{}, p);
                    }));
                else
                    nav->pushRoute(ui::pageRoute(QStringLiteral("/data-sync"), [this](QWidget *p) -> QWidget * {
                        return new DataSyncSettingsScreen(sync(), true, nullptr, nullptr, {}, p);
                    }));
            };
            // The same rule as for account calendars: the last one cannot be deleted.
            if (calendars.size() >= 2)
                row.onDelete = [this, &repository, id = l.id(), name = l.name()] {
                    runDetached(deleteAfterAsking(name, [&repository, id] { return repository.deleteCalendarWithEvents(id); }));
                };
            // The revision 1 is a filler; the local branch of the save reads the id and the
            // visibility of the target, not its revision.
            row.onEdit = [this, target = EditTarget{l.id(), l.name(), quint32(l.color()), l.visible(), 1}] {
                runDetached(edit(target));
            };
            rows.append(row);
        }
        allVisible = !anyHidden;
        // Needs no ids, unlike the account branch: the repository call takes just the wanted
        // visibility.
        toggleAll = [this, &repository, anyHidden] {
            perform([&repository, anyHidden] { return repository.setCalendarsVisibility(anyHidden); });
        };
    }

    // Everything above the rows is made anew; rows whose description is unchanged are kept.
    for (QWidget *w : std::as_const(transient_))
        delete w;
    transient_.clear();
    // Deleting a layout item leaves its widget alive, so the kept rows survive here and are added
    // again below. The widgets made anew each time were deleted just before.
    while (column_->count() > 0) {
        QLayoutItem *item = column_->takeAt(0);
        delete item;
    }
    QWidget *body = column_->parentWidget();
    if (busy_) {
        auto *progress = new LinearBusyIndicator(body);
        progress->setObjectName(QStringLiteral("calendar-management-progress"));
        column_->addWidget(progress);
        transient_.append(progress);
    }
    // Stays through later rebuilds until the next operation starts and clears it.
    if (error_) {
        auto *error = new PlainLabel(*error_, body);
        error->setObjectName(QStringLiteral("calendar-management-error"));
        error->setWordWrap(true);
        error->setTextInteractionFlags(Qt::TextSelectableByMouse);
        ui::setTextColor(error, ui::roleColor(ui::Theme::read(this).scheme().error));
        column_->addWidget(error);
        transient_.append(error);
    }
    auto *header = new QWidget(body);
    header->setObjectName(QStringLiteral("calendar-management-header"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(4, 8, 0, 4);
    auto *title = new Heading(ui::TextTheme::titleMedium, strings.t(QStringLiteral("calendar.mirvo.default.name")),
                              header);
    headerRow->addWidget(title, 1);
    // The icon and the tooltip name what a press will do, not the present state: with all
    // calendars visible the button offers to hide them.
    auto *all = new IconButton(allVisible ? Glyph::eyeOff : Glyph::eye,
                               strings.t(allVisible ? QStringLiteral("calendar.hide.all")
                                                    : QStringLiteral("calendar.show.all")),
                               header);
    all->setObjectName(QStringLiteral("calendar-visible-all"));
    all->setEnabled(headerEnabled && !busy_);
    connect(all, &QAbstractButton::clicked, this, [toggleAll] { toggleAll(); });
    auto *addButton = new IconButton(Glyph::plusCircle, strings.t(QStringLiteral("calendar.add.new")), header);
    addButton->setObjectName(QStringLiteral("add-local-calendar"));
    addButton->setEnabled(headerEnabled && !busy_);
    // The same button serves both modes; the dialog itself decides at opening whether the calendar
    // goes to the account or to the workspace.
    connect(addButton, &QAbstractButton::clicked, this, [this] { runDetached(edit(std::nullopt)); });
    headerRow->addWidget(all);
    headerRow->addWidget(addButton);
    column_->addWidget(header);
    transient_.append(header);
    // Shown in account mode alone, where the list can be empty, for example before the engine has
    // data.
    if (accountMode && rows.isEmpty()) {
        auto *none = new PlainLabel(strings.t(QStringLiteral("calendar.no.calendars")), body);
        none->setObjectName(QStringLiteral("calendar-no-calendars"));
        none->setTextStyle(ui::TextTheme::bodyMedium);
        column_->addWidget(none);
        transient_.append(none);
    }

    QHash<QString, std::pair<QPointer<QWidget>, QString>> kept;
    const QString language = strings.locale().name();
    for (const RowSpec &row : rows) {
        // The row's texts are translated when it is built, so a change of language has to replace
        // it as well.
        const QString signature = rowSignature(row, mac) + language;
        // Taking the entry out of the old map leaves there just the rows that no longer exist,
        // which are deleted after the loop.
        auto entry = rows_.take(row.keyId);
        // A row is built anew if there was none, if its widget has been destroyed meanwhile, or if
        // its description changed. Deleting a null pointer is harmless, so the first two cases
        // need no branch of their own.
        if (!entry.first || entry.second != signature) {
            delete entry.first.data();
            entry = {buildRow(row, mac), signature};
            entry.first->setParent(body);
        }
        // Kept widgets are added in the new order too, so a calendar that moved in the list
        // changes its place without being rebuilt.
        column_->addWidget(entry.first);
        // A child added to a parent that is already visible stays hidden until it is shown.
        entry.first->show();
        kept.insert(row.keyId, entry);
    }
    for (const auto &gone : std::as_const(rows_))
        delete gone.first.data();
    rows_ = std::move(kept);
    // Takes the space left below, so a short list stays at the top instead of spreading over the
    // page.
    column_->addStretch(1);
}

/*
 * Shows the account sync page as two halves built once, signed out and signed in, and switches
 * between them as the service's session comes and goes. The build methods create widgets mostly
 * without text; rebuild() then tells the service its repository, time zone and language and lets
 * one of the two update methods fill in texts, visibility and enabled states. User actions run
 * through runAction(), which admits one at a time, keeps busy_ and turns exceptions into the shown
 * error. Service and guest-choice notifications arrive at refresh(), which asks for a rebuild and
 * may schedule the ready report. That report belongs to a session signed in on this page and waits
 * until the engine has fully caught up. The grouped card, the action row and the code countdown
 * used by the page are implemented here too.
 */
#include "shared/presentation/settings/data_sync_settings_screen.h"

#include "shared/app/app_scope.h"
#include "shared/app/email_sign_in_navigation.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/navigator.h"
#include "shared/app/ticker_mode.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/busy_indicator.h"
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/page_header.h"
#include "shared/presentation/common/kit/settings_tiles.h"
#include "shared/presentation/common/kit/text_field.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/presentation/settings/calendar_conflicts_screen.h"
#include "shared/presentation/settings/account_deletion_notice_dialog.h"
#include "shared/presentation/settings/data_sync_groups.h"
#include "shared/presentation/settings/settings_grouped_colors.h"
#include "shared/presentation/settings/settings_routes.h"
#include "shared/presentation/sharing/calendar_sharing_screen.h"
#include "shared/services/account/account_data_sync_service.h"
#include "shared/services/calendar_sync/account_calendar_sync_engine.h"
#include "shared/services/platform/platform_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/clock.h"
#include "shared/utils/icu_date_format.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

// ---------------------------------------------------------------- groups and rows

SyncGroup::SyncGroup(const QString &header, QWidget *parent) : ui::Themed<QWidget>(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, kSpaceBelow);
    column->setSpacing(6);
    header_ = new PlainLabel(header, this);
    header_->setTextStyle(ui::TextTheme::bodySmall);
    header_->setContentsMargins(16, 0, 16, 0);
    // An empty header is hidden, not just blank, because the layout leaves out hidden widgets
    // together with their spacing. The footer follows the same rule in setFooter().
    header_->setVisible(!header.isEmpty());
    card_ = new QWidget(this);
    card_->setObjectName(QStringLiteral("sync-group-card"));
    rows_ = new QVBoxLayout(card_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    footer_ = new PlainLabel(this);
    footer_->setTextStyle(ui::TextTheme::bodySmall);
    footer_->setWordWrap(true);
    footer_->setContentsMargins(16, 0, 16, 0);
    footer_->hide();
    column->addWidget(header_);
    column->addWidget(card_);
    column->addWidget(footer_);
    // The card paints itself: rounded, with the hairlines between shown rows.
    card_->installEventFilter(this);
    // An event filter sees the card's paint event before the card does, and the rows, being its
    // children, paint later on top. As a local class of a member function it may read the group's
    // private card_. The group is its parent, so the filter lives exactly as long as the group it
    // points to.
    struct Painter : QObject {
        SyncGroup *group;
        explicit Painter(SyncGroup *g) : QObject(g), group(g) {}
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (watched != group->card_ || event->type() != QEvent::Paint)
                return false;
            QPainter p(group->card_);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(QRectF(group->card_->rect()), kRadius, kRadius);
            // The colours are looked up at paint time, so a theme change needs nothing more than
            // the card_->update() in applyTheme().
            p.fillPath(path, SettingsGroupedColors::card(group));
            QPen pen(SettingsGroupedColors::divider(group));
            pen.setWidthF(kHairline);
            p.setPen(pen);
            for (const QLineF &line : group->dividers())
                p.drawLine(line);
            // Returning false lets the event go on to the card's own handling; nothing is
            // swallowed here.
            return false;
        }
    };
    card_->removeEventFilter(this);
    card_->installEventFilter(new Painter(this));
    applyTheme(ui::Theme::read(this));
}

void SyncGroup::addRow(QWidget *row)
{
    // Rows are usually created without a parent, and from here on the card owns them. The order of
    // the calls is the order on screen, and dividers() walks the rows in that same order.
    row->setParent(card_);
    rows_->addWidget(row);
}

void SyncGroup::setHeader(const QString &header)
{
    header_->setText(header);
    header_->setVisible(!header.isEmpty());
}

void SyncGroup::setFooter(const QString &footer)
{
    footer_->setText(footer);
    footer_->setVisible(!footer.isEmpty());
}

// Works out the lines from the current layout at each paint, so hiding or showing a row needs no
// bookkeeping beyond repainting the card. With three rows 48 high and the middle one hidden, the
// first gives no line and the third, now at top 48, gives one at y 48.25 from x 16 to the card's
// right edge.
QList<QLineF> SyncGroup::dividers() const
{
    QList<QLineF> lines;
    bool first = true;
    for (int i = 0; i < rows_->count(); ++i) {
        QWidget *row = rows_->itemAt(i)->widget();
        // isHidden() reads the row's own flag and not whether the page is on screen, so the result
        // is also right while the group sits in a hidden half.
        if (!row || row->isHidden())
            continue;
        if (!first) {
            // A pen is centred on its line, so half of the 0.5 hairline is added to keep the
            // stroke inside the row's top edge.
            const double y = row->geometry().top() + kHairline / 2;
            lines << QLineF(kDividerIndent, y, card_->width(), y);
        }
        first = false;
    }
    return lines;
}

void SyncGroup::applyTheme(const ui::ThemeData &)
{
    const QColor secondary = SettingsGroupedColors::secondaryLabel(this);
    ui::setTextColor(header_, secondary);
    ui::setTextColor(footer_, secondary);
    card_->update();
}

SyncActionRow::SyncActionRow(const QString &key, const QString &label, QWidget *parent)
    : ui::Themed<QPushButton>(parent)
{
    setObjectName(key);
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(kMinHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The spinner is a free child outside any layout; paintEvent() places it beside the label. Its
    // visibility is also the row's only record of being busy.
    spinner_ = new BusyIndicator(kSpinner, this);
    spinner_->setFixedSize(kSpinner, kSpinner);
    spinner_->hide();
    applyTheme(ui::Theme::read(this));
}

void SyncActionRow::setLabel(const QString &label)
{
    if (text() != label) {
        setText(label);
        update();
    }
}

void SyncActionRow::setTextColor(std::optional<QColor> color)
{
    color_ = color;
    update();
}

// The weight is part of the font that applyTheme() builds, so the font is rebuilt rather than
// patched; a later theme change then keeps the emphasis.
void SyncActionRow::setEmphasised(bool emphasised)
{
    emphasised_ = emphasised;
    applyTheme(ui::Theme::read(this));
}

void SyncActionRow::setBusy(bool busy) { spinner_->setVisible(busy); }

// Asks for the hidden flag instead of isVisible(), which would be false for a busy row whose page
// is not on screen.
bool SyncActionRow::busy() const { return !spinner_->isHidden(); }

// Disabled wins over a colour set by setTextColor(): a sign-out row given the error colour still
// turns to the faded 0.38 surface colour while the page is busy.
QColor SyncActionRow::labelColor() const
{
    const ui::ThemeData &theme = ui::Theme::read(this);
    if (!isEnabled())
        return ui::roleColor(theme.scheme().onSurface, 0.38);
    return color_.value_or(ui::roleColor(theme.scheme().primary));
}

QSize SyncActionRow::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Room for the spinner and its gap is counted even when idle, so going busy does not change
    // the hint. A label 100 wide asks for 100 + 32 + 14 + 8 = 154. A font 20 high gives 44, raised
    // to the minimum of 48, while one 30 high gives 54.
    return {metrics.horizontalAdvance(text()) + 32 + kSpinner + 8, std::max(kMinHeight, metrics.height() + 24)};
}

void SyncActionRow::applyTheme(const ui::ThemeData &theme)
{
    // Body-large: the label at 16.
    QFont f = theme.font(ui::TextTheme::bodyLarge);
    f.setWeight(emphasised_ ? QFont::DemiBold : QFont::Normal);
    setFont(f);
    update();
}

// The base class is not called, so the pressed and focused backgrounds, the label and the
// spinner's place all come from here. The row is drawn without a button frame.
void SyncActionRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Pressed wins over focused: a row that is both gets the stronger 0.10 tint, one that only has
    // focus gets 0.06.
    if (isDown() || hasFocus())
        p.fillRect(rect(), ui::roleColor(ui::Theme::read(this).scheme().onSurface, isDown() ? 0.10 : 0.06));
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    const int extra = busy() ? kSpinner + 8 : 0;
    // Label and spinner are centred as one block. In a row 300 wide with a label of 100, busy adds
    // 22, so the label starts at 89 and the spinner at 197, ending at 211 with 89 left on the
    // right. Idle, the label starts at 100.
    const int left = (width() - textWidth - extra) / 2;
    p.setPen(labelColor());
    p.setFont(font());
    p.drawText(QRect(left, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (busy())
        spinner_->move(left + textWidth + 8, (height() - kSpinner) / 2);
}

namespace {

// Arms the timer for a single step; the step arms the next one by calling this function again.
// `timer` and `countdown` are held by reference, so both must live until the timer is stopped.
void countdownStep(ClockTimer &timer, QPointer<QWidget> owner, int &countdown, std::function<void()> changed)
{
    // The timer lives in the owner's state: it never outlives `countdown`.
    timer.start(1000, [&timer, owner, &countdown, changed] {
        // With the owner destroyed, `countdown` may be gone as well, so neither it nor `changed`
        // is touched.
        if (!owner)
            return;
        // At 1 this step is the last: the value becomes 0 and no further step is armed. An owner
        // that is no longer mounted ends the count early in the same way, at 0, so that the send
        // button is not left locked by a half-finished count.
        if (!ui::isMounted(owner) || countdown <= 1) {
            timer.stop();
            countdown = 0;
        } else {
            --countdown;
            countdownStep(timer, owner, countdown, changed);
        }
        changed();
    });
}

} // namespace

void startCodeCountdown(ClockTimer &timer, QWidget *owner, int &countdown, std::function<void()> changed)
{
    // Stops a count still under way, so a restart begins at a full 60. `changed` does not run for
    // that first value; the caller shows it itself, as sendTask() does with its own rebuild. From
    // 60 it takes sixty steps to reach 0.
    timer.stop();
    countdown = 60;
    countdownStep(timer, owner, countdown, std::move(changed));
}

// ---------------------------------------------------------------- the page's widgets

namespace {

// A notice row of the account group: a 16-point icon in the primary colour, then its content.
QWidget *noticeRow(Glyph glyph, QWidget *content, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    // Aligned to the top so that the icon stays by the first line when the text beside it wraps.
    line->addWidget(new GlyphView(glyph, 16, &ColorScheme::primary, row), 0, Qt::AlignTop);
    content->setParent(row);
    line->addWidget(content, 1);
    return row;
}

PlainLabel *smallText(QWidget *parent, bool centred = false)
{
    auto *label = new PlainLabel(parent);
    label->setTextStyle(ui::TextTheme::bodySmall);
    label->setWordWrap(true);
    if (centred)
        label->setAlignment(Qt::AlignHCenter);
    return label;
}

PlainLabel *selectable(QWidget *parent)
{
    auto *label = new PlainLabel(parent);
    label->setWordWrap(true);
    // Used for error texts and the account's address, which the user may want to select and copy.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QWidget *padded(QWidget *inner, QWidget *parent, int margin = 16)
{
    // The box becomes the parent of `inner`. The update methods rely on this: they hide
    // inner->parentWidget(), so the margins vanish together with an empty error text.
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(margin, 12, margin, 12);
    inner->setParent(box);
    layout->addWidget(inner);
    return box;
}

// What the page reads of the engine, from whichever engine the service has.
struct EngineState {
    bool syncing = false;
    // Filled only from an account service; with any other service it stays empty and the page
    // shows no failure reason.
    std::optional<QString> message;
    QString phase;
    int pending = 0;
    std::optional<Instant> lastCompletedAt;
    int quarantined = 0;
    int conflicts = 0;
    // Import and sharing stay disabled until this is true.
    bool baselineReady = false;
    bool guestImportPending = false;
    std::optional<QString> userId;
};

// Takes one snapshot, so that a whole update works from the same values. Fields that need a
// particular service or engine type keep their defaults when the type does not match: no pending
// edits, no completion time, no quarantined history.
EngineState engineState(const DataSyncService &service)
{
    EngineState s;
    const CalendarSyncEngine &engine = service.engine();
    s.phase = engine.phase();
    s.conflicts = engine.conflictCount();
    s.baselineReady = engine.baselineReady();
    s.guestImportPending = engine.guestImportPending();
    s.userId = engine.userId();
    if (const auto *account = dynamic_cast<const AccountDataSyncService *>(&service)) {
        s.syncing = account->accountEngine().syncing();
        s.message = account->accountEngine().message();
    } else {
        // A service without an account engine has no syncing flag of its own, so the phase stands
        // in for it.
        s.syncing = s.phase == QLatin1String("SYNCING");
    }
    if (const auto *calendar = dynamic_cast<const AccountCalendarSyncEngine *>(&engine)) {
        s.pending = calendar->pendingCount();
        s.lastCompletedAt = calendar->lastCompletedAt();
        s.quarantined = calendar->quarantinedHistoryCount();
    }
    return s;
}

QString localDateTime(const Instant &at, const QString &intlLocale, const QString &dateSkeleton)
{
    // Uses the device's time zone, not the workspace's zone that rebuild() hands to the service.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(at.millis()).toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    const LocalDateTime wall{CivilDate{d.year(), d.month(), d.day()}, t.hour(), t.minute(), t.second()};
    // Date and time are formatted apart and joined by a space. The `jm` skeleton lets the locale
    // choose between 12 and 24 hours, so 14:07 may appear as 2:07 PM.
    return IcuDateFormat::formatSkeleton(wall, intlLocale, dateSkeleton) + QLatin1Char(' ') +
           IcuDateFormat::formatSkeleton(wall, intlLocale, QStringLiteral("jm"));
}

} // namespace

// Holds plain pointers to widgets that their Qt parents own, plus the countdown timer, which it
// owns. The pointers are null until the build methods have run, and the update methods use them
// without checking.
struct DataSyncSettingsScreen::Parts {
    ClockTimer countdown;
    PageHeader *header = nullptr;
    LinearBusyIndicator *progress = nullptr;
    QWidget *signedOut = nullptr;
    QWidget *signedIn = nullptr;
    // Signed out.
    PlainLabel *outIntroTitle = nullptr, *outIntroDetail = nullptr, *outError = nullptr;
    SyncGroup *signInGroup = nullptr;
    TextField *email = nullptr, *code = nullptr;
    TextButton *sendButton = nullptr;
    QWidget *codeRow = nullptr;
    SyncActionRow *loginRow = nullptr;
    GlyphView *cloud = nullptr;
    // Signed in.
    GlyphView *check = nullptr;
    PlainLabel *inTitle = nullptr, *inEmail = nullptr, *inDetail = nullptr, *desktopNotice = nullptr;
    QWidget *desktopRow = nullptr;
    TextButton *download = nullptr;
    PlainLabel *inError = nullptr;
    SyncGroup *importGroup = nullptr;
    SettingsValueTile *importTile = nullptr;
    PlainLabel *importSubtitle = nullptr;
    SyncGroup *infoGroup = nullptr;
    SettingsValueTile *lastCompleted = nullptr, *status = nullptr;
    PlainLabel *statusValue = nullptr;
    QWidget *failureBox = nullptr;
    PlainLabel *failureLabel = nullptr, *failureMessage = nullptr;
    QWidget *conflictsBox = nullptr;
    PlainLabel *conflictsText = nullptr;
    OutlinedButton *viewConflicts = nullptr;
    QWidget *historyBox = nullptr;
    PlainLabel *historyText = nullptr;
    SyncActionRow *syncNow = nullptr;
    SyncGroup *personalGroup = nullptr;
    PlainLabel *personalText = nullptr;
    SyncGroup *sharingGroup = nullptr;
    SettingsValueTile *sharing = nullptr;
    SyncGroup *logoutGroup = nullptr;
    SyncActionRow *logout = nullptr;
    SyncGroup *deleteGroup = nullptr;
    SyncActionRow *deleteAccount = nullptr;
};

DataSyncSettingsScreen::DataSyncSettingsScreen(DataSyncService &service, bool importGuestsOnLogin,
                                               EmailSignInNavigation *navigation, GuestImportChoice *guestImportChoice,
                                               std::function<void()> onReady, QWidget *parent)
    : ui::View(parent), service_(service), importGuestsOnLogin_(importGuestsOnLogin), navigation_(navigation),
      guestImportChoice_(guestImportChoice), onReady_(std::move(onReady)), parts_(std::make_unique<Parts>())
{
    setObjectName(QStringLiteral("data-sync-settings"));
    setAutoFillBackground(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    parts_->header = new PageHeader(this);
    column->addWidget(parts_->header);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("data-sync-list"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("data-sync-body"));
    auto *list = new QVBoxLayout(body);
    list->setContentsMargins(0, 0, 0, 16);
    list->setSpacing(0);
    parts_->progress = new LinearBusyIndicator(body);
    list->addWidget(parts_->progress);
    // Both halves exist for the page's whole life and rebuild() shows one of them, so signing in
    // or out keeps the page, its scroll area and its listeners.
    parts_->signedOut = new QWidget(body);
    parts_->signedIn = new QWidget(body);
    list->addSpacing(16);
    list->addWidget(parts_->signedOut);
    list->addWidget(parts_->signedIn);
    list->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    // Both halves must be built before the listeners are attached and before the first rebuild(),
    // since each may lead to an update that reads every pointer of its half.
    buildSignedOut();
    buildSignedIn();

    listener_ = service_.listen([this] { refresh(); });
    if (guestImportChoice_)
        choiceListener_ = guestImportChoice_->listen([this] { refresh(); });
    // Started without waiting, so the page appears at once in whatever state the service has;
    // later changes arrive through the listener above.
    runDetached(service_.initialize());
    // The navigation can ask whether this page is fit to take a sign-in. The QPointer makes the
    // answer false once the page is gone.
    if (navigation_)
        navigation_->registerPage(this, [self = QPointer<DataSyncSettingsScreen>(this)] {
            return self && self->canTakeSignIn();
        });
    rebuild();
}

DataSyncSettingsScreen::~DataSyncSettingsScreen()
{
    // Callbacks are cut off first, while all members still exist: the timer holds a reference to
    // countdown_, and both listeners capture `this`. The navigation may be one that attachRoute()
    // found later, so it is checked here and not assumed from the constructor.
    parts_->countdown.stop();
    listener_.reset();
    choiceListener_.reset();
    if (navigation_)
        navigation_->unregisterPage(this);
}

// Creates the widgets and their connections only. Texts, theme colours and enabled states come
// from updateSignedOut(), so a change of language or theme needs no new widgets.
void DataSyncSettingsScreen::buildSignedOut()
{
    Parts &p = *parts_;
    auto *column = new QVBoxLayout(p.signedOut);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *intro = new SyncGroup({}, p.signedOut);
    auto *introBox = new QWidget;
    auto *introColumn = new QVBoxLayout(introBox);
    introColumn->setContentsMargins(16, 20, 16, 20);
    introColumn->setSpacing(8);
    p.cloud = new GlyphView(Glyph::sync, 44, &ColorScheme::primary, introBox);
    p.cloud->setObjectName(QStringLiteral("sync-sign-in-icon"));
    p.outIntroTitle = new Heading(ui::TextTheme::titleMedium, {}, introBox);
    p.outIntroTitle->setAlignment(Qt::AlignHCenter);
    p.outIntroTitle->setWordWrap(true);
    p.outIntroDetail = smallText(introBox, true);
    introColumn->addWidget(p.cloud, 0, Qt::AlignHCenter);
    introColumn->addWidget(p.outIntroTitle);
    introColumn->addWidget(p.outIntroDetail);
    intro->addRow(introBox);
    column->addWidget(intro);

    p.outError = selectable(p.signedOut);
    p.outError->setObjectName(QStringLiteral("sync-error"));
    column->addWidget(padded(p.outError, p.signedOut, 32));

    p.signInGroup = new SyncGroup({}, p.signedOut);
    auto *emailRow = new QWidget;
    auto *emailLine = new QHBoxLayout(emailRow);
    emailLine->setContentsMargins(16, 4, 8, 4);
    p.email = new TextField(emailRow);
    p.email->setObjectName(QStringLiteral("sync-email"));
    p.email->setBorderless(true);
    p.email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    p.sendButton = new TextButton({}, emailRow);
    p.sendButton->setObjectName(QStringLiteral("sync-send-code"));
    emailLine->addWidget(p.email, 1);
    emailLine->addWidget(p.sendButton);
    p.signInGroup->addRow(emailRow);

    p.codeRow = new QWidget;
    auto *codeLine = new QHBoxLayout(p.codeRow);
    codeLine->setContentsMargins(16, 4, 16, 4);
    p.code = new TextField(p.codeRow);
    p.code->setObjectName(QStringLiteral("sync-code"));
    p.code->setBorderless(true);
    p.code->setMaxLength(6);
    // The pattern accepts zero to six digits because a validator must also let half-typed input
    // pass. That the code is complete is checked separately, by loginEnabled().
    p.code->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), p.code));
    p.code->setInputMethodHints(Qt::ImhDigitsOnly);
    codeLine->addWidget(p.code);
    p.signInGroup->addRow(p.codeRow);
    p.loginRow = new SyncActionRow(QStringLiteral("sync-login"), {});
    p.loginRow->setEmphasised(true);
    p.signInGroup->addRow(p.loginRow);
    column->addWidget(p.signInGroup);

    // textEdited reports only the user's typing. A code belongs to the address it was sent to, so
    // a changed address hides the code row and drops what was typed there. The countdown goes on,
    // so another address does not get round the wait.
    connect(p.email, &QLineEdit::textEdited, this, [this] {
        codeSent_ = false;
        parts_->code->clear();
        // Needed even though clearing the code can itself rebuild: clearing an already empty field
        // emits no textChanged.
        rebuild();
    });
    // Return in the field bypasses the button, so it must respect the button's state.
    // sendWasEnabled_ is the value last applied by updateSignedOut().
    connect(p.email, &QLineEdit::returnPressed, this, [this] {
        if (sendWasEnabled_)
            send();
    });
    connect(p.sendButton, &QPushButton::clicked, this, [this] { send(); });
    // textChanged, unlike textEdited, also fires when the code clears it, so the login row follows
    // each change of the length.
    connect(p.code, &QLineEdit::textChanged, this, [this] { rebuild(); });
    connect(p.loginRow, &QPushButton::clicked, this, [this] { login(false); });
}

// The account: the signed-in mark, the address and the notices.
void DataSyncSettingsScreen::buildAccountGroup(QVBoxLayout *column)
{
    Parts &p = *parts_;
    auto *account = new SyncGroup({}, p.signedIn);
    auto *accountBox = new QWidget;
    auto *accountColumn = new QVBoxLayout(accountBox);
    accountColumn->setContentsMargins(16, 20, 16, 16);
    accountColumn->setSpacing(8);
    p.check = new GlyphView(Glyph::checkCircle, 48, accountBox);
    p.check->setObjectName(QStringLiteral("sync-signed-in-icon"));
    p.check->setColor(sync_colors::done());
    p.inTitle = new Heading(ui::TextTheme::titleMedium, {}, accountBox);
    p.inTitle->setAlignment(Qt::AlignHCenter);
    p.inEmail = selectable(accountBox);
    p.inEmail->setObjectName(QStringLiteral("sync-account-email"));
    p.inEmail->setAlignment(Qt::AlignHCenter);
    p.inDetail = smallText(accountBox);
    p.desktopNotice = smallText(nullptr);
    p.desktopNotice->setObjectName(QStringLiteral("data-sync-desktop-notice"));
    auto *desktopContent = new QWidget;
    auto *desktopColumn = new QVBoxLayout(desktopContent);
    desktopColumn->setContentsMargins(0, 0, 0, 0);
    desktopColumn->setSpacing(2);
    p.desktopNotice->setParent(desktopContent);
    desktopColumn->addWidget(p.desktopNotice);
    p.download = new TextButton({}, desktopContent);
    p.download->setObjectName(QStringLiteral("data-sync-desktop-download"));
    p.download->setMinimumHeight(36);
    p.download->setIcon(glyphIcon(Glyph::chevronRight));
    p.download->setIconSize(QSize(14, 14));
    // Right-to-left layout puts the chevron after the label instead of before it.
    p.download->setLayoutDirection(Qt::RightToLeft);
    desktopColumn->addWidget(p.download, 0, Qt::AlignLeft);
    accountColumn->addWidget(p.check, 0, Qt::AlignHCenter);
    accountColumn->addWidget(p.inTitle);
    accountColumn->addWidget(p.inEmail);
    accountColumn->addWidget(noticeRow(Glyph::sync, p.inDetail, accountBox));
    p.desktopRow = noticeRow(Glyph::sidebar, desktopContent, accountBox);
    accountColumn->addWidget(p.desktopRow);
    account->addRow(accountBox);
    column->addWidget(account);
    // The coroutine captures nothing, so it can finish even if the page closes while the address
    // is being opened.
    connect(p.download, &QPushButton::clicked, this,
            [] { runDetached([]() -> Task<> { co_await PlatformService::openUrl(QStringLiteral("https://mirvo.app/download")); }()); });
}

// The guest import: one row, shown while guest data waits.
void DataSyncSettingsScreen::buildImportGroup(QVBoxLayout *column)
{
    Parts &p = *parts_;
    p.importGroup = new SyncGroup({}, p.signedIn);
    auto *importValue = new QWidget;
    p.importSubtitle = smallText(importValue);
    auto *importColumn = new QVBoxLayout(importValue);
    importColumn->setContentsMargins(0, 0, 0, 0);
    importColumn->addWidget(p.importSubtitle);
    auto *importIcon = new GlyphView(Glyph::cloudUpload, 20, &ColorScheme::primary);
    p.importTile = new SettingsValueTile({{}, {}, nullptr, importIcon, [this] { runDetached(importTask()); }, true});
    p.importTile->setObjectName(QStringLiteral("sync-import-guests"));
    // Tile and subtitle go into one box and so count as one row of the card; as two rows they
    // would be parted by a hairline.
    auto *importBox = new QWidget;
    auto *importBoxColumn = new QVBoxLayout(importBox);
    importBoxColumn->setContentsMargins(0, 0, 0, 8);
    importBoxColumn->setSpacing(0);
    p.importTile->setParent(importBox);
    importBoxColumn->addWidget(p.importTile);
    importValue->setParent(importBox);
    importValue->setContentsMargins(56, 0, 16, 0);
    importBoxColumn->addWidget(importValue);
    p.importGroup->addRow(importBox);
    column->addWidget(p.importGroup);
}

// Adds the groups from top to bottom in the order they appear. Those that depend on state, such as
// import and personal data, are always created and later hidden or shown by updateSignedIn().
void DataSyncSettingsScreen::buildSignedIn()
{
    Parts &p = *parts_;
    auto *column = new QVBoxLayout(p.signedIn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    buildAccountGroup(column);

    p.inError = selectable(p.signedIn);
    // Shares its object name with the error label of the signed-out half; only one half is shown
    // at a time.
    p.inError->setObjectName(QStringLiteral("sync-error"));
    column->addWidget(padded(p.inError, p.signedIn, 32));

    buildImportGroup(column);

    // The sync information.
    p.infoGroup = new SyncGroup({}, p.signedIn);
    p.lastCompleted = new SettingsValueTile({});
    p.lastCompleted->setObjectName(QStringLiteral("sync-last-completed"));
    p.infoGroup->addRow(p.lastCompleted);
    p.statusValue = new PlainLabel;
    p.statusValue->setObjectName(QStringLiteral("sync-status"));
    p.statusValue->setTextStyle(ui::TextTheme::bodyMedium);
    p.status = new SettingsValueTile({{}, {}, p.statusValue});
    p.infoGroup->addRow(p.status);
    p.failureLabel = smallText(nullptr);
    p.failureMessage = selectable(nullptr);
    p.failureMessage->setObjectName(QStringLiteral("sync-failure-message"));
    {
        // Label and message share a box so that they are hidden as one row and dividers() leaves
        // out their hairline too.
        auto *box = new QWidget;
        auto *c = new QVBoxLayout(box);
        c->setContentsMargins(16, 10, 16, 10);
        p.failureLabel->setParent(box);
        p.failureMessage->setParent(box);
        c->addWidget(p.failureLabel);
        c->addWidget(p.failureMessage);
        p.failureBox = box;
        p.infoGroup->addRow(box);
    }
    {
        auto *box = new QWidget;
        auto *line = new QHBoxLayout(box);
        line->setContentsMargins(16, 8, 16, 8);
        p.conflictsText = new PlainLabel(box);
        p.conflictsText->setObjectName(QStringLiteral("sync-conflicts-count"));
        p.conflictsText->setWordWrap(true);
        p.viewConflicts = new OutlinedButton({}, box);
        p.viewConflicts->setObjectName(QStringLiteral("sync-view-conflicts"));
        line->addWidget(p.conflictsText, 1);
        line->addWidget(p.viewConflicts);
        p.conflictsBox = box;
        p.infoGroup->addRow(box);
        connect(p.viewConflicts, &QPushButton::clicked, this, [this] {
            // The navigator and the engine are looked up at the click, not when the page is built,
            // when it may not yet sit under a navigator.
            if (auto *nav = ui::Navigator::maybeOf(this))
                nav->pushRoute(CalendarConflictsScreen::route(service_.engine()));
        });
    }
    p.historyText = new PlainLabel;
    p.historyText->setObjectName(QStringLiteral("sync-history-notice"));
    p.historyText->setWordWrap(true);
    p.historyBox = padded(p.historyText, nullptr);
    p.infoGroup->addRow(p.historyBox);
    p.syncNow = new SyncActionRow(QStringLiteral("sync-now"), {});
    p.infoGroup->addRow(p.syncNow);
    column->addWidget(p.infoGroup);
    // Goes through runAction(), so an exception from the sync becomes the page's error. With a
    // service that is not an account service the action ends without doing anything.
    connect(p.syncNow, &QPushButton::clicked, this, [this] {
        runDetached(runAction([this]() -> Task<> {
            if (auto *account = dynamic_cast<AccountDataSyncService *>(&service_)) {
                auto syncing = account->syncManually();
                co_await std::move(syncing);
            }
        }));
    });

    // Personal data.
    p.personalGroup = new SyncGroup({}, p.signedIn);
    p.personalText = new PlainLabel;
    p.personalText->setObjectName(QStringLiteral("sync-personal-status"));
    p.personalText->setWordWrap(true);
    ui::setTextColor(p.personalText, sync_colors::attention());
    p.personalGroup->addRow(padded(p.personalText, nullptr));
    column->addWidget(p.personalGroup);

    // Sharing.
    p.sharingGroup = new SyncGroup({}, p.signedIn);
    p.sharing = new SettingsValueTile({{}, {}, nullptr, nullptr, [this] {
                                           auto *nav = ui::Navigator::maybeOf(this);
                                           if (!nav)
                                               return;
                                           nav->pushRoute(ui::pageRoute(QStringLiteral("/calendar-sharing"), [this](QWidget *parent) {
                                               return new CalendarSharingScreen(service_.engine(), CalendarSharingScreen::Options{}, parent);
                                           }));
                                       }});
    p.sharing->setObjectName(QStringLiteral("sync-sharing"));
    p.sharingGroup->addRow(p.sharing);
    column->addWidget(p.sharingGroup);

    // Sign-out and deletion.
    p.logoutGroup = new SyncGroup({}, p.signedIn);
    p.logout = new SyncActionRow(QStringLiteral("sync-logout"), {});
    p.logoutGroup->addRow(p.logout);
    column->addWidget(p.logoutGroup);
    connect(p.logout, &QPushButton::clicked, this, [this] { runDetached(logoutTask()); });
    p.deleteGroup = new SyncGroup({}, p.signedIn);
    p.deleteAccount = new SyncActionRow(QStringLiteral("sync-delete-account"), {});
    p.deleteGroup->addRow(p.deleteAccount);
    column->addWidget(p.deleteGroup);
    // The session is read at the click and must exist, because the deletion page is opened for
    // that session. Without it, or without an account service or a navigator, the click does
    // nothing.
    connect(p.deleteAccount, &QPushButton::clicked, this, [this] {
        auto *account = dynamic_cast<AccountDataSyncService *>(&service_);
        auto *nav = ui::Navigator::maybeOf(this);
        if (!account || !nav || !service_.session())
            return;
        nav->pushRoute(accountDeletionRoute(*account, service_.session()));
    });
}

// ---------------------------------------------------------------- state

bool DataSyncSettingsScreen::importGuestsNow() const
{
    if (!importGuestsOnLogin_)
        return false;
    // An undecided choice counts as yes. With importing on, no choice object gives true, an empty
    // value gives true and a value of false gives false; with importing off the choice is not
    // consulted at all.
    return guestImportChoice_ ? guestImportChoice_->value().value_or(true) : true;
}

void DataSyncSettingsScreen::setGuestImportChoice(GuestImportChoice *choice)
{
    if (choice == guestImportChoice_)
        return;
    // The old subscription ends before the pointer changes, so the page does not listen to two
    // choices. The page does not own the choice: it must stay alive until it is replaced here or
    // the page is destroyed.
    choiceListener_.reset();
    guestImportChoice_ = choice;
    if (guestImportChoice_)
        choiceListener_ = guestImportChoice_->listen([this] { refresh(); });
    refresh();
}

void DataSyncSettingsScreen::setCompact(std::optional<bool> compact)
{
    compact_ = compact;
    markNeedsRebuild();
}

// Without an explicit setting, a page opened with a ready callback is compact and any other is
// not. Compact hides the desktop notice.
bool DataSyncSettingsScreen::compact() const { return compact_.value_or(bool(onReady_)); }

// True only for a page that is mounted, has its tickers enabled and is not covered by another
// route; a page outside any route passes the last test. With the conflicts page pushed on top this
// is false, which also holds back the ready report.
bool DataSyncSettingsScreen::canTakeSignIn() const
{
    if (!ui::isMounted(this) || !ui::tickersEnabled(this))
        return false;
    ui::Route *route = ui::Route::of(this);
    return !route || route->isCurrent();
}

std::optional<QString> DataSyncSettingsScreen::shownError() const
{
    // The page's own error hides the service's last one. runAction() clears error_ when it starts,
    // so after a successful action the service's error, if there is one, can show again.
    if (error_)
        return error_;
    if (const auto *account = dynamic_cast<const AccountDataSyncService *>(&service_))
        return account->lastError();
    return std::nullopt;
}

bool DataSyncSettingsScreen::sendEnabled() const
{
    // The countdown blocks sending by itself: even with a valid address and nothing running, the
    // button stays off until it reaches 0.
    return AccountDataSyncService::validEmail(parts_->email->text()) && !busy_ && countdown_ == 0;
}

bool DataSyncSettingsScreen::loginEnabled() const
{
    return !busy_ && AccountDataSyncService::validEmail(parts_->email->text()) && parts_->code->text().size() == 6;
}

QString DataSyncSettingsScreen::statusText() const
{
    // The cast is needed because viewStrings() is called here from a const method.
    const AppStrings strings = viewStrings(const_cast<DataSyncSettingsScreen *>(this));
    const QString phase = service_.engine().phase();
    if (phase == QLatin1String("COMPLETED"))
        return strings.t(QStringLiteral("settings.data.sync.status.completed"));
    if (phase == QLatin1String("ACTION_REQUIRED"))
        return strings.t(QStringLiteral("settings.data.sync.status.action.required"));
    if (phase == QLatin1String("BACKOFF"))
        return strings.t(QStringLiteral("settings.data.sync.status.waiting.network"));
    // Any other phase lands here, including SYNCING; that a sync is running shows in the status
    // colour and in the spinner of the sync row.
    return strings.t(QStringLiteral("settings.data.sync.status.pending"));
}

// The order decides. A running sync hides an earlier failure, and a failure or conflict outranks
// completion. Done needs the completed phase, no pending edits and a completion time, so a
// completed phase with 2 pending edits still gets the attention colour although statusText() says
// completed.
QColor DataSyncSettingsScreen::statusColor() const
{
    const EngineState e = engineState(service_);
    const ColorScheme &scheme = ui::Theme::read(this).scheme();
    if (e.syncing)
        return ui::roleColor(scheme.primary);
    if (e.message || e.conflicts > 0)
        return ui::roleColor(scheme.error);
    if (e.phase == QLatin1String("COMPLETED") && e.pending == 0 && e.lastCompletedAt)
        return sync_colors::done();
    return sync_colors::attention();
}

// Serves as the route's pop guard. Open conflicts block leaving even when nothing runs, and a
// message gives their number. Without conflicts only a running action holds the page, and it does
// so silently.
bool DataSyncSettingsScreen::allowsBack()
{
    const int conflicts = service_.engine().conflictCount();
    if (conflicts > 0) {
        QString blocked = viewStrings(this).t(QStringLiteral("settings.data.sync.conflicts.finish.blocked"));
        blocked.replace(QLatin1String("%d"), QString::number(conflicts));
        showAppMessage(this, blocked);
        return false;
    }
    return !busy_;
}

// ---------------------------------------------------------------- building

void DataSyncSettingsScreen::showEvent(QShowEvent *event)
{
    // The constructor may run before the page has a route, so the attachment is tried again at
    // each show and each rebuild. The ready report is tried again as well, since a hidden page may
    // have put it off.
    ui::View::showEvent(event);
    attachRoute();
    scheduleReady();
}

void DataSyncSettingsScreen::attachRoute()
{
    // Without one from the opener, the application's sign-in navigation.
    if (!navigation_) {
        // Only a page that was given no navigation gets here, and once one is found the pointer is
        // set, so the page is registered a single time.
        if (const AppServices *services = AppScope::maybeRead(this); services && services->signInNavigation) {
            navigation_ = services->signInNavigation;
            navigation_->registerPage(this, [self = QPointer<DataSyncSettingsScreen>(this)] {
                return self && self->canTakeSignIn();
            });
        }
    }
    // The flag is set only when a route is found; until then every call tries again, and
    // afterwards the guard is not installed twice.
    if (routeAttached_)
        return;
    if (ui::Route *route = ui::Route::of(this)) {
        routeAttached_ = true;
        // Should the guard outlive the page, it lets the pop through.
        route->setPopGuard([self = QPointer<DataSyncSettingsScreen>(this)] { return !self || self->allowsBack(); });
    }
}

void DataSyncSettingsScreen::rebuild()
{
    const AppStrings strings = viewStrings(this);
    // Every build tells the service where it works and in which language.
    if (const AppServices *services = AppScope::maybeRead(this); services && services->repository) {
        service_.setRepository(services->repository);
        service_.timeZone = services->repository->workspace().settings().timezone();
    }
    service_.locale = strings.languageCode();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, SettingsGroupedColors::background(this));
    setPalette(palette);
    parts_->header->setTitle(strings.t(QStringLiteral("settings.data.sync")));
    parts_->progress->setVisible(busy_);
    // Both conditions are needed: an email account must be signed in, and updateSignedIn()
    // dereferences the session without checking it.
    const bool signedIn = service_.hasEmailSession() && service_.session();
    parts_->signedOut->setVisible(!signedIn);
    parts_->signedIn->setVisible(signedIn);
    if (signedIn)
        updateSignedIn(service_.session());
    else
        updateSignedOut();
    attachRoute();
    scheduleReady();
}

void DataSyncSettingsScreen::updateSignedOut()
{
    Parts &p = *parts_;
    const AppStrings strings = viewStrings(this);
    const ColorScheme &scheme = ui::Theme::of(this).scheme();
    p.outIntroTitle->setText(strings.t(QStringLiteral("settings.data.sync.sign.in.title")));
    p.outIntroDetail->setText(strings.t(QStringLiteral("settings.data.sync.sign.in.detail")));
    ui::setTextColor(p.outIntroDetail, SettingsGroupedColors::secondaryLabel(this));
    const std::optional<QString> error = shownError();
    // Hides the padded box around the label, not just the label, so that no empty gap remains.
    p.outError->parentWidget()->setVisible(bool(error));
    p.outError->setText(error.value_or(QString()));
    ui::setTextColor(p.outError, ui::roleColor(scheme.error));
    p.signInGroup->setHeader(strings.t(QStringLiteral("settings.data.sync.sign.in")));
    // The second sentence tells what signing in will do with local calendars. It comes from
    // importGuestsNow(), the same value loginTask() passes to the service, so the text and the
    // effect agree.
    p.signInGroup->setFooter(
        strings.t(QStringLiteral("settings.data.sync.verification.footer")) + QLatin1Char('\n') +
        strings.t(importGuestsNow() ? QStringLiteral("ui.data.sync.settings.signing_in_merges_local_mirvo_calendars_and_events_into")
                                    : QStringLiteral("settings.data.sync.local.retained")));
    p.email->setEnabled(!busy_);
    p.email->setPlaceholderText(strings.t(QStringLiteral("settings.data.sync.email.placeholder")));
    // Kept in a member because the Return key handler checks it.
    sendWasEnabled_ = sendEnabled();
    p.sendButton->setEnabled(sendWasEnabled_);
    // A running countdown has priority: at 42 the button shows the resend text with 42 seconds. At
    // 0 it offers to send again if a code is out for this address, or the plain send text if the
    // address was edited meanwhile.
    p.sendButton->setText(countdown_ > 0
                              ? strings.t(QStringLiteral("settings.data.sync.resend"), {{QStringLiteral("seconds"), countdown_}})
                          : codeSent_ ? strings.t(QStringLiteral("settings.data.sync.send.again"))
                                      : strings.t(QStringLiteral("settings.data.sync.send.code")));
    p.codeRow->setVisible(codeSent_);
    p.code->setEnabled(!busy_);
    p.code->setPlaceholderText(strings.t(QStringLiteral("settings.data.sync.code.placeholder")));
    p.loginRow->setVisible(codeSent_);
    p.loginRow->setLabel(strings.t(QStringLiteral("settings.data.sync.login")));
    p.loginRow->setEnabled(loginEnabled());
    p.loginRow->setBusy(busy_);
    // Showing or hiding the code rows changes which hairlines are due, and the card paints them,
    // so it must be repainted.
    p.signInGroup->card()->update();
}

// The session must not be null; rebuild() checks that. All engine values come from the one
// snapshot `e`, so the texts, colours and enabled states below largely agree with each other.
void DataSyncSettingsScreen::updateSignedIn(const SessionPtr &session)
{
    Parts &p = *parts_;
    const AppStrings strings = viewStrings(this);
    const ColorScheme &scheme = ui::Theme::of(this).scheme();
    const QColor error = ui::roleColor(scheme.error);
    const QColor secondary = SettingsGroupedColors::secondaryLabel(this);
    const EngineState e = engineState(service_);
    const auto *account = dynamic_cast<const AccountDataSyncService *>(&service_);

    p.inTitle->setText(strings.t(QStringLiteral("settings.data.sync.logged.in")));
    p.inEmail->setText(session->email());
    p.inDetail->setText(strings.t(QStringLiteral("settings.data.sync.logged.in.detail")));
    ui::setTextColor(p.inDetail, secondary);
    p.desktopRow->setVisible(!compact() && !DesktopPanelRoute::isDesktopHost(this));
    p.desktopNotice->setText(strings.t(QStringLiteral("settings.data.sync.desktop.notice")));
    ui::setTextColor(p.desktopNotice, secondary);
    p.download->setText(strings.t(QStringLiteral("settings.data.sync.desktop.download")));

    const std::optional<QString> shown = shownError();
    p.inError->parentWidget()->setVisible(bool(shown));
    p.inError->setText(shown.value_or(QString()));
    ui::setTextColor(p.inError, error);

    const bool guestData = account && account->hasGuestData();
    // Shown while there is guest data or while an import is still unfinished, so the row does not
    // disappear halfway through.
    p.importGroup->setVisible(guestData || e.guestImportPending);
    p.importTile->setTitle(strings.t(QStringLiteral("ui.data.sync.settings.merge_local_calendars_and_events")));
    p.importSubtitle->setText(
        strings.t(QStringLiteral("ui.data.sync.settings.remove_guest_copies_after_synchronization_the_original_data_is")));
    ui::setTextColor(p.importSubtitle, secondary);
    // Merging waits for the baseline and for a running sync to end, as well as for the page's own
    // action.
    p.importTile->setTileEnabled(!busy_ && !e.syncing && e.baselineReady);

    p.infoGroup->setHeader(strings.t(QStringLiteral("settings.data.sync.info")));
    p.lastCompleted->setTitle(strings.t(QStringLiteral("settings.data.sync.last.completed")));
    p.lastCompleted->setValue(e.lastCompletedAt ? localDateTime(*e.lastCompletedAt, strings.intlLocale(), QStringLiteral("yMd"))
                                                : strings.t(QStringLiteral("settings.data.sync.never.synced")));
    p.status->setTitle(strings.t(QStringLiteral("settings.data.sync.status")));
    p.statusValue->setText(statusText());
    ui::setTextColor(p.statusValue, statusColor());
    p.failureBox->setVisible(bool(e.message));
    p.failureLabel->setText(strings.t(QStringLiteral("settings.data.sync.failure.reason")));
    ui::setTextColor(p.failureLabel, secondary);
    p.failureMessage->setText(e.message.value_or(QString()));
    ui::setTextColor(p.failureMessage, error);
    p.conflictsBox->setVisible(e.conflicts > 0);
    // The translated text carries a literal %d that is replaced here; the text is set even at 0
    // conflicts, when its box is hidden.
    p.conflictsText->setText(strings.t(QStringLiteral("settings.data.sync.conflicts.count"))
                                 .replace(QLatin1String("%d"), QString::number(e.conflicts)));
    ui::setTextColor(p.conflictsText, error);
    p.viewConflicts->setText(strings.t(QStringLiteral("settings.data.sync.conflicts.view")));
    p.historyBox->setVisible(e.quarantined > 0);
    p.historyText->setText(strings.t(
        QStringLiteral("ui.data.sync.settings.server_history_changed_previous_history_and_unconfirmed_edits_are")));
    ui::setTextColor(p.historyText, sync_colors::attention());
    const bool personalSyncing = account && account->personalStatus() == PersonalSyncStatus::syncing;
    p.syncNow->setLabel(strings.t(QStringLiteral("settings.data.sync.retry")));
    p.syncNow->setEnabled(!busy_ && !e.syncing);
    // The spinner also turns while personal data syncs, but that alone does not disable the row:
    // the button depends only on the page's action and the engine's sync.
    p.syncNow->setBusy(e.syncing || personalSyncing);

    const PersonalSyncStatus personal = account ? account->personalStatus() : PersonalSyncStatus::idle;
    // Only the two states that need the user's attention are shown. The text below falls back to
    // the rejected wording for every other state, which does no harm because the group is hidden
    // then.
    p.personalGroup->setVisible(personal == PersonalSyncStatus::noteTooLarge || personal == PersonalSyncStatus::rejected);
    p.personalGroup->setHeader(strings.t(QStringLiteral("ui.settings.personal_data.status")));
    p.personalText->setText(strings.t(personal == PersonalSyncStatus::noteTooLarge
                                          ? QStringLiteral("ui.settings.personal_data.note_too_large")
                                          : QStringLiteral("ui.settings.personal_data.rejected")));

    p.sharingGroup->setHeader(strings.t(QStringLiteral("sharing.section")));
    p.sharing->setTitle(strings.t(QStringLiteral("sharing.management")));
    p.sharing->setTileEnabled(!busy_ && e.baselineReady);

    p.logout->setLabel(strings.t(QStringLiteral("settings.data.sync.logout")));
    p.logout->setTextColor(error);
    p.logout->setEnabled(!busy_);
    p.logoutGroup->setFooter(strings.t(QStringLiteral("settings.data.sync.logout.footer")));
    p.deleteAccount->setLabel(strings.t(QStringLiteral("settings.data.sync.delete.account")));
    p.deleteAccount->setTextColor(error);
    p.deleteAccount->setEnabled(!busy_);
    p.deleteGroup->setFooter(strings.t(QStringLiteral("settings.data.sync.delete.entry.footer")));
    p.infoGroup->card()->update();
}

// ---------------------------------------------------------------- actions

Task<> DataSyncSettingsScreen::runAction(std::function<Task<>()> operation)
{
    // A second action is dropped, not queued. Its operation does not run and the caller gets no
    // error, so callers must not take a normal return as proof that the work was done.
    if (busy_)
        co_return;
    busy_ = true;
    // The previous error goes when a new attempt starts, and the rebuild shows the busy state
    // before any work is done.
    error_.reset();
    rebuild();
    // The page may be destroyed while the operation is awaited. The guard tells whether it still
    // exists and must be checked before any member is used after an await.
    ui::ViewGuard guard(this);
    try {
        // `operation` is a by-value parameter and lives in this coroutine's frame. The captures of
        // a lambda coroutine passed in therefore stay valid until the await below has finished.
        auto running = operation();
        co_await std::move(running);
    } catch (const std::exception &failure) {
        if (guard)
            error_ = describeError(failure);
    }
    // With the page gone, busy_ and the widgets are gone too, so nothing is reset.
    if (!guard)
        co_return;
    busy_ = false;
    rebuild();
    // Tried here because canReportReady() is false while busy_ is set: a sync that completed
    // during the action could not be reported earlier.
    scheduleReady();
}

void DataSyncSettingsScreen::send() { runDetached(runAction([this] { return sendTask(); })); }

Task<> DataSyncSettingsScreen::sendTask()
{
    auto *account = dynamic_cast<AccountDataSyncService *>(&service_);
    // Thrown and not handled here: sendTask() runs inside runAction(), which turns the exception
    // into the shown error.
    if (!account)
        throw EmailSignInRequired(viewStrings(this).languageCode());
    ui::ViewGuard guard(this);
    auto sending = account->sendCaptcha(parts_->email->text(), viewStrings(this).languageCode());
    const QString text = co_await std::move(sending);
    if (!guard)
        co_return;
    // Set only after the service has answered. If sending throws, no countdown starts and the user
    // can try again at once.
    codeSent_ = true;
    startCodeCountdown(parts_->countdown, this, countdown_, [this] {
        if (ui::isMounted(this))
            rebuild();
    });
    // A code typed for an earlier message is dropped, since a new one is on its way.
    parts_->code->clear();
    rebuild();
    showAppMessage(this, text);
}

void DataSyncSettingsScreen::login(bool cancelAccountDeletion) { runDetached(loginTask(cancelAccountDeletion)); }

Task<> DataSyncSettingsScreen::loginTask(bool cancelAccountDeletion)
{
    auto *account = dynamic_cast<AccountDataSyncService *>(&service_);
    ui::ViewGuard guard(this);
    // Carries the refusal from the inner coroutine to this one. It is shared so that it stays
    // valid for whichever of the two ends last, and it is empty unless the server refused because
    // a deletion is pending.
    auto pending = std::make_shared<std::optional<QString>>();
    // The first attempt is one complete action: busy_ is false again before the question below is
    // asked, which the second attempt needs, as runAction() would otherwise drop it.
    auto acting = runAction([this, account, cancelAccountDeletion, pending, guard]() -> Task<> {
        if (!account)
            throw EmailSignInRequired(viewStrings(this).languageCode());
        try {
            auto signingIn = account->login(parts_->email->text(), parts_->code->text(), viewStrings(this).languageCode(),
                                            cancelAccountDeletion, importGuestsNow());
            co_await std::move(signingIn);
        } catch (const AccountDeletionPending &refused) {
            *pending = refused.message();
            co_return;
        }
        if (guard)
            readySession_ = service_.session();
        if (guard) {
            // Puts the form back to its start, so that after signing out the page does not show an
            // old code or a running countdown.
            parts_->countdown.stop();
            parts_->code->clear();
            codeSent_ = false;
            countdown_ = 0;
            rebuild();
        }
    });
    co_await std::move(acting);
    // Ends here after a success, an ordinary error or a dropped action, all of which leave
    // `pending` empty.
    if (!*pending || !guard)
        co_return;
    // The question is asked once. If the second attempt, with true, is refused as well, the
    // refusal goes straight to the error line below, so there is no loop of dialogs.
    if (!cancelAccountDeletion) {
        const AppStrings strings = viewStrings(this);
        auto asking = confirmAction(this, strings.t(QStringLiteral("settings.data.sync.delete.revoke.title")),
                                    strings.t(QStringLiteral("settings.data.sync.delete.revoke.message")),
                                    strings.t(QStringLiteral("settings.data.sync.delete.revoke.confirm")));
        const bool confirmed = co_await std::move(asking);
        if (confirmed && guard) {
            auto again = loginTask(true);
            co_await std::move(again);
            co_return;
        }
    }
    if (guard) {
        // Reached when the user declines or the second attempt is refused. It is set after
        // runAction() has ended, hence the extra rebuild.
        error_ = *pending;
        rebuild();
    }
}

Task<> DataSyncSettingsScreen::logoutTask()
{
    const AppStrings strings = viewStrings(this);
    ui::ViewGuard guard(this);
    // Asked before runAction(), so the page is not busy while the dialog is open, and declining
    // leaves an earlier error in place.
    auto asking = confirmAction(this, strings.t(QStringLiteral("settings.data.sync.logout.confirm.title")),
                                strings.t(QStringLiteral("settings.data.sync.logout.footer")),
                                strings.t(QStringLiteral("settings.data.sync.logout")));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !guard)
        co_return;
    auto acting = runAction([this, guard]() -> Task<> {
        auto *account = dynamic_cast<AccountDataSyncService *>(&service_);
        if (!account)
            co_return;
        auto signingOut = account->logout();
        const bool confirmedByServer = co_await std::move(signingOut);
        // An unconfirmed sign-out is a normal result, not an exception. runAction() clears error_
        // only at its start, so this text survives and appears with its closing rebuild.
        if (!confirmedByServer && guard)
            error_ = viewStrings(this).t(QStringLiteral("settings.data.sync.logout.local.only"));
    });
    co_await std::move(acting);
}

Task<> DataSyncSettingsScreen::importTask()
{
    const AppStrings strings = viewStrings(this);
    ui::ViewGuard guard(this);
    auto asking = confirmAction(this, strings.t(QStringLiteral("common.confirm")),
                                strings.t(QStringLiteral("ui.data.sync.settings.merge_local_calendars_and_events_into_this_email_account")));
    const bool confirmed = co_await std::move(asking);
    // The page may have closed while the question was open, so the guard is checked before `this`
    // is used again.
    if (!confirmed || !guard)
        co_return;
    auto acting = runAction([this]() -> Task<> {
        if (auto *account = dynamic_cast<AccountDataSyncService *>(&service_)) {
            auto importing = account->importGuestCalendars();
            co_await std::move(importing);
        }
    });
    co_await std::move(acting);
}

// ---------------------------------------------------------------- the ready report

void DataSyncSettingsScreen::refresh()
{
    if (!ui::isMounted(this))
        return;
    // The remembered session is dropped as soon as the service holds another one or none, so
    // signing out or switching accounts cancels a report still waiting.
    if (readySession_ && readySession_ != service_.session())
        readySession_.reset();
    markNeedsRebuild();
    scheduleReady();
}

bool DataSyncSettingsScreen::emailSyncReady() const
{
    const SessionPtr session = service_.session();
    // The order matters: readySession_ is set and equal to the current session, so `session`
    // cannot be null when isExpired() is called.
    if (!readySession_ || readySession_ != session || session->isExpired())
        return false;
    const EngineState e = engineState(service_);
    QString user;
    try {
        // A session whose user id cannot be parsed counts as not ready; the exception goes no
        // further.
        user = DataSyncSession::parseUserId(session->userId());
    } catch (const FormatError &) {
        return false;
    }
    const auto *account = dynamic_cast<const AccountDataSyncService *>(&service_);
    // Everything must hold at once: the engine works for this very user, is idle and completed
    // with its baseline, has a completion time and no pending edits, no guest import waits and the
    // service has no error. For example, COMPLETED with 1 pending edit is not ready yet.
    return e.userId == user && !e.syncing && e.phase == QLatin1String("COMPLETED") && e.baselineReady &&
           e.lastCompletedAt && e.pending == 0 && !e.guestImportPending && !(account && account->lastError());
}

bool DataSyncSettingsScreen::canReportReady() const
{
    return !busy_ && canTakeSignIn() && emailSyncReady();
}

void DataSyncSettingsScreen::scheduleReady()
{
    // Many events call this, often several before one frame; the flag lets one callback wait at a
    // time.
    if (readyScheduled_ || !canReportReady())
        return;
    readyScheduled_ = true;
    // Put off until after the frame, so the callback does not run in the middle of a rebuild or a
    // listener call. The page may be destroyed before then, hence the QPointer.
    ui::FrameScheduler::instance().addPostFrameCallback([self = QPointer<DataSyncSettingsScreen>(this)] {
        if (!self)
            return;
        // Cleared before the second check, so that if conditions have changed meanwhile a later
        // refresh can schedule again.
        self->readyScheduled_ = false;
        if (!self->canReportReady())
            return;
        // Forgotten before the callback runs, so one sign-in is reported at most once. The
        // callback is then copied out of the page, which keeps it intact if it destroys the page
        // while running.
        self->readySession_.reset();
        // The callback often closes this page: it runs last.
        if (const auto ready = self->onReady_)
            ready();
    });
}

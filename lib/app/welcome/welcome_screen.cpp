/*
 * Shows the release notes as a page whose widgets are built once, at the first rebuild; later
 * rebuilds switch the acknowledge button between idle and busy. The localized update text is
 * parsed into an introduction, a heading, numbered items and a closing line. Acknowledging writes
 * the version into the settings and pops the page, while a failed save brings the button back and
 * shows a message for four seconds. The follow button opens a link and falls back to a dialog when
 * that fails. Both coroutines hold a view guard, since the page can be closed while they are
 * suspended.
 */
#include "app/welcome/welcome_screen.h"

#include "app/welcome/release_notes.h"
#include "shared/app/app_scope.h"
#include "shared/app/navigator.h"
#include "shared/presentation/common/dialogs/unavailable_feature.h"
#include "shared/presentation/common/kit/app_logo.h"
#include "shared/presentation/common/kit/busy_indicator.h"
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/card.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/services/platform/platform_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/json.h"

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The static lives inside the function, so it is constructed at first use and shared by all pages.
// It is handed out by reference because setLogoPath() assigns through it.
QString &logoOverride()
{
    static QString path;
    return path;
}

// One numbered item of the release notes.
class UpdateRow : public QWidget {
public:
    // The label takes the stretch and the badge none, so a long text wraps beside its number, and
    // the top alignment keeps the badge level with the first line.
    UpdateRow(int number, const QString &text, QWidget *parent) : QWidget(parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(12);
        auto *badge = new Badge(QString::number(number), 7, this);
        badge->setFixedSize(26, 26);
        auto *label = new PlainLabel(text, this);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(badge, 0, Qt::AlignTop);
        row->addWidget(label, 1);
    }
};

// Returns the pointer it was given, so a label can be created, wrapped and added in one
// expression. Ownership stays with the label's parent.
PlainLabel *wrapped(PlainLabel *label)
{
    label->setWordWrap(true);
    return label;
}

} // namespace

// An empty override means the bundled logo, so setLogoPath({}) restores the default. The path is
// read in build(), hence a change reaches pages built afterwards and not one already shown.
QString WelcomeScreen::logoPath()
{
    if (!logoOverride().isEmpty())
        return logoOverride();
    return AppLogo::bundledPath();
}

void WelcomeScreen::setLogoPath(QString path) { logoOverride() = std::move(path); }

WelcomeScreen::WelcomeScreen(QString version, QWidget *parent) : ui::View(parent), version_(std::move(version))
{
    setObjectName(QStringLiteral("welcome-screen"));
    setAutoFillBackground(true);
    // The texts come from the scope above, which exists once the page is on a route.
    markNeedsRebuild();
}

// The first call creates the widgets, which needs the scope above the page; the lines after it
// then rely on the pointers that build() has set. Since they depend on saving_ alone, calling this
// repeatedly does no harm.
void WelcomeScreen::rebuild()
{
    if (!built_)
        build();
    acknowledge_->setEnabled(!saving_);
    // The arrow and the spinner sit side by side in the button's layout, and opposite conditions
    // keep exactly one of them visible.
    arrow_->setVisible(!saving_);
    spinner_->setVisible(saving_);
}

void WelcomeScreen::build()
{
    // Set before any widget exists, so a rebuild arriving during the build cannot create a second
    // set.
    built_ = true;
    const AppStrings strings = viewStrings(this);
    const ReleaseNotes notes = ReleaseNotes::parse(strings.t(QStringLiteral("welcome.update.list")));
    const QString sectionTitle = strings.t(QStringLiteral("welcome.section.updates.format"));

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, 16, 8);
    auto *back = new QToolButton(this);
    back->setObjectName(QStringLiteral("welcome-back"));
    back->setArrowType(Qt::LeftArrow);
    back->setAutoRaise(true);
    back->setFixedSize(40, 40);
    // Without a navigator above the page the click does nothing.
    connect(back, &QToolButton::clicked, this, [this] {
        if (auto *nav = ui::Navigator::maybeOf(this))
            nav->maybePop();
    });
    bar->addWidget(back);
    bar->addWidget(wrapped(new Heading(ui::TextTheme::titleLarge, sectionTitle, this)), 1);
    page->addLayout(bar);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("welcome-content"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The holder follows the viewport's width, which makes the labels wrap instead of needing the
    // horizontal scrolling that is switched off below.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Scroll views of the application show no scroll bars; the wheel and touch still scroll.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *holder = new QWidget(scroll);
    auto *centre = new QHBoxLayout(holder);
    centre->setContentsMargins(16, 8, 16, 24);
    auto *column = new QWidget(holder);
    // The column grows up to this width and the stretches on both sides share what is left. With a
    // viewport of 1000, the margins leave 968, the column takes 680, and about 144 remain on each
    // side.
    column->setMaximumWidth(680);
    auto *content = new QVBoxLayout(column);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(16);
    centre->addStretch(0);
    centre->addWidget(column, 1);
    centre->addStretch(0);

    // Header card: logo, version, title, slogan, follow button.
    auto *header = new Card(column);
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(20, 20, 20, 20);
    headerColumn->setSpacing(8);
    auto *logoRow = new QHBoxLayout;
    logoRow->addWidget(new AppLogo(logoPath(), 44, header));
    logoRow->addSpacing(12);
    QString versionText = strings.t(QStringLiteral("welcome.version.format"));
    // The placeholder is "%@", which QString::arg() does not know, so it is replaced as plain
    // text: "v%@" with version "2.0" becomes "v2.0".
    versionText.replace(QLatin1String("%@"), version_);
    auto *badge = new Badge(versionText, 10, header);
    badge->setObjectName(QStringLiteral("welcome-version"));
    badge->setContentsMargins(10, 3, 10, 3);
    logoRow->addWidget(badge, 0, Qt::AlignVCenter);
    logoRow->addStretch(1);
    headerColumn->addLayout(logoRow);
    headerColumn->addSpacing(4);
    headerColumn->addWidget(
        wrapped(new Heading(ui::TextTheme::headlineSmall, strings.t(QStringLiteral("welcome.title")), header)));
    headerColumn->addWidget(wrapped(new PlainLabel(strings.t(QStringLiteral("welcome.app.slogan")), header)));
    auto *follow = new OutlinedButton(QStringLiteral("@  ") + strings.t(QStringLiteral("settings.follow.x")), header);
    follow->setObjectName(QStringLiteral("welcome-follow-x"));
    connect(follow, &QPushButton::clicked, this, [this] { runDetached(openLink()); });
    headerColumn->addSpacing(4);
    headerColumn->addWidget(follow, 0, Qt::AlignLeft);
    content->addWidget(header);

    if (!notes.intro.isEmpty())
        content->addWidget(wrapped(new PlainLabel(notes.intro, column)));

    // Notes without a heading of their own repeat the section title from the top bar.
    auto *heading = wrapped(new Heading(ui::TextTheme::titleMedium, notes.heading.value_or(sectionTitle), column));
    heading->setObjectName(QStringLiteral("welcome-section-heading"));
    heading->setAccessibleName(heading->text());
    heading->setProperty("accessibleHeading", true);
    content->addWidget(heading);

    auto *list = new Card(column);
    list->setObjectName(QStringLiteral("welcome-release-notes"));
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 4, 0, 4);
    rows->setSpacing(0);
    // A divider goes before each row except the first, and numbers start at 1: three items give
    // the badges 1, 2 and 3 with two dividers between them.
    for (qsizetype i = 0; i < notes.items.size(); ++i) {
        if (i > 0)
            rows->addWidget(new Divider(list));
        rows->addWidget(new UpdateRow(int(i) + 1, notes.items.at(i), list));
    }
    content->addWidget(list);

    if (!notes.closing.isEmpty()) {
        auto *closing = wrapped(new PlainLabel(notes.closing, column));
        closing->setAlignment(Qt::AlignCenter);
        closing->setObjectName(QStringLiteral("welcome-closing"));
        content->addWidget(closing);
    }

    // About: the introduction's first paragraph as title, the rest inside.
    const QStringList paragraphs = strings.t(QStringLiteral("welcome.app.intro")).split(QStringLiteral("\n\n"));
    auto *about = new Card(column);
    about->setObjectName(QStringLiteral("welcome-about"));
    auto *aboutColumn = new QVBoxLayout(about);
    aboutColumn->setContentsMargins(8, 4, 8, 8);
    auto *toggle = new QToolButton(about);
    toggle->setObjectName(QStringLiteral("welcome-about-toggle"));
    // For "A\n\nB\n\nC" the toggle shows "A" and the text below holds "B\n\nC". With a single
    // paragraph, mid(1) is an empty list and the hidden text is empty.
    toggle->setText(paragraphs.value(0));
    toggle->setCheckable(true);
    toggle->setAutoRaise(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(Qt::RightArrow);
    toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *aboutText = wrapped(new PlainLabel(paragraphs.mid(1).join(QStringLiteral("\n\n")), about));
    aboutText->setContentsMargins(8, 0, 8, 8);
    aboutText->hide();
    // The text label is the connection's context object, so the lambda is disconnected when the
    // label is destroyed.
    connect(toggle, &QToolButton::toggled, aboutText, [toggle, aboutText](bool open) {
        aboutText->setVisible(open);
        toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    aboutColumn->addWidget(toggle);
    aboutColumn->addWidget(aboutText);
    content->addWidget(about);
    content->addStretch(1);

    // The scroll area takes ownership of the holder here. The holder's layout has to be in place
    // before this call, otherwise the content would not be shown.
    scroll->setWidget(holder);
    page->addWidget(scroll, 1);

    // The bar sits between the scroll area and the button. The scroll area has the stretch, so it
    // gives up the height when a message appears and the button stays where it is.
    message_ = new MessageBar(this);
    message_->setObjectName(QStringLiteral("welcome-message"));
    message_->hide();
    auto *messageRow = new QHBoxLayout;
    messageRow->setContentsMargins(16, 0, 16, 8);
    messageRow->addWidget(message_);
    page->addLayout(messageRow);

    // The acknowledge button stays below the scrolling content.
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(16, 8, 16, 16);
    // The button has no text of its own. Its caption, arrow and spinner are child widgets in an
    // inner layout, so the arrow can give way to the spinner while the caption remains.
    acknowledge_ = new FilledButton({}, this);
    acknowledge_->setObjectName(QStringLiteral("welcome-acknowledge"));
    acknowledge_->setMaximumWidth(680);
    auto *inner = new QHBoxLayout(acknowledge_);
    inner->setContentsMargins(24, 0, 24, 0);
    inner->addStretch(1);
    auto *label = new PlainLabel(strings.t(QStringLiteral("welcome.dont.show.again")), acknowledge_);
    // Without this attribute a press on the caption would go to the label and not to the button
    // beneath it; the arrow and the spinner need it for the same reason.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(label);
    inner->addSpacing(8);
    arrow_ = new PlainLabel(QStringLiteral("→"), acknowledge_);
    arrow_->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(arrow_);
    spinner_ = new BusyIndicator(18, acknowledge_, BusyIndicator::Tone::onPrimary);
    spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(spinner_);
    inner->addStretch(1);
    connect(acknowledge_, &QPushButton::clicked, this, [this] { runDetached(acknowledge()); });
    bottom->addWidget(acknowledge_);
    page->addLayout(bottom);
}

// Saves the version as seen, then closes the page. The flag is raised before the first suspension,
// so a second click during the save returns at once.
Task<> WelcomeScreen::acknowledge()
{
    if (saving_)
        co_return;
    ui::ViewGuard guard(this);
    saving_ = true;
    rebuildIfNeeded();
    // Called directly, so that the button is disabled and the spinner visible before the save is
    // awaited.
    rebuild();
    WorkspaceRepository &repository = MirvoContext::repo(this);
    // The patch names one key inside one group: {"japan": {"lastSeenWelcomeVersion": version}}.
    Json patch = Json::object();
    patch["japan"] = Json::object();
    patch["japan"]["lastSeenWelcomeVersion"] = version_.toStdString();
    try {
        auto saved = repository.updateSettings(std::move(patch));
        co_await std::move(saved);
    } catch (...) {
        // After a suspension the page may have been destroyed, so the guard is tested before any
        // member is touched.
        if (!guard)
            co_return;
        saving_ = false;
        rebuild();
        showMessage(viewStrings(this).saveError());
        co_return;
    }
    // The page may have gone, or another one may have been pushed over it, during the save. The
    // route check makes pop() remove this page and not whatever now lies on top.
    if (!guard)
        co_return;
    // The saving flag stays set: the page goes.
    if (auto *nav = ui::Navigator::maybeOf(this); nav && nav->currentRoute() && nav->currentRoute()->content() == this)
        nav->pop();
}

// A link that opened needs nothing more. Otherwise, if the page is still there, a dialog presents
// the feature's name together with the address.
Task<> WelcomeScreen::openLink()
{
    ui::ViewGuard guard(this);
    auto opened = PlatformService::openUrl(followUrl);
    const bool ok = co_await std::move(opened);
    if (ok || !guard)
        co_return;
    auto shown = showUnavailableFeature(this, viewStrings(this).t(QStringLiteral("settings.follow.x")), followUrl);
    co_await std::move(shown);
}

void WelcomeScreen::showMessage(const QString &text)
{
    message_->setText(text);
    message_->show();
    // The callback holds a QPointer, so it does nothing if the page has been destroyed by the time
    // it runs.
    messageTimer_.start(4000, [self = QPointer<WelcomeScreen>(this)] {
        if (self)
            self->message_->hide();
    });
}

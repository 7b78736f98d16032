#include "app/welcome/welcome_screen.h"

#include "app/welcome/release_notes.h"
#include "shared/app/app_scope.h"
#include "shared/app/navigator.h"
#include "shared/presentation/common/unavailable_feature.h"
#include "shared/presentation/common/view_strings.h"
#include "shared/services/platform_service.h"
#include "shared/services/workspace_repository.h"
#include "shared/utils/json.h"

#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString &logoOverride()
{
    static QString path;
    return path;
}

QColor mix(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(a.redF() * (1 - t) + b.redF() * t, a.greenF() * (1 - t) + b.greenF() * t,
                            a.blueF() * (1 - t) + b.blueF() * t);
}

// The app logo, 44 by 44 with rounded corners.
class Logo : public QWidget {
public:
    Logo(const QString &path, QWidget *parent) : QWidget(parent), renderer_(path, this) { setFixedSize(44, 44); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 10, 10);
        p.setClipPath(clip);
        if (renderer_.isValid())
            renderer_.render(&p, QRectF(rect()));
        else
            p.fillPath(clip, palette().color(QPalette::Highlight));
    }

private:
    QSvgRenderer renderer_;
};

// A small indeterminate progress ring.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget *parent) : QWidget(parent) { setFixedSize(18, 18); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::ButtonText), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), 90 * 16, 270 * 16);
    }
};

// A rounded card in a tone of the surface.
class Card : public QFrame {
public:
    explicit Card(QWidget *parent) : QFrame(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor base = palette().color(QPalette::Base);
        const QColor text = palette().color(QPalette::WindowText);
        p.setPen(QPen(mix(base, text, 0.12), 1));
        p.setBrush(mix(palette().color(QPalette::Window), base, 0.6));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }
};

// One numbered item of the release notes.
class UpdateRow : public QWidget {
public:
    UpdateRow(int number, const QString &text, QWidget *parent) : QWidget(parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(12);
        auto *badge = new QLabel(QString::number(number), this);
        badge->setAlignment(Qt::AlignCenter);
        badge->setFixedSize(26, 26);
        const QColor accent = palette().color(QPalette::Highlight);
        const QColor container = mix(palette().color(QPalette::Base), accent, 0.18);
        badge->setStyleSheet(QStringLiteral("background:%1;color:%2;border-radius:7px;font-weight:bold;")
                                 .arg(container.name(), mix(accent, Qt::black, 0.45).name()));
        auto *label = new QLabel(text, this);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(badge, 0, Qt::AlignTop);
        row->addWidget(label, 1);
    }
};

QLabel *styled(const QString &text, double scale, bool bold, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    f.setBold(bold);
    label->setFont(f);
    label->setWordWrap(true);
    return label;
}

QString filledButtonStyle(const QPalette &palette)
{
    const QColor accent = palette.color(QPalette::Highlight);
    return QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:22px;padding:0 24px;}"
                          "QPushButton:disabled{background:%3;}")
        .arg(accent.name(), palette.color(QPalette::HighlightedText).name(), mix(accent, Qt::white, 0.45).name());
}

} // namespace

QString WelcomeScreen::logoPath()
{
    if (!logoOverride().isEmpty())
        return logoOverride();
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/assets/logo.svg"));
}

void WelcomeScreen::setLogoPath(QString path) { logoOverride() = std::move(path); }

WelcomeScreen::WelcomeScreen(QString version, QWidget *parent) : ui::View(parent), version_(std::move(version))
{
    setObjectName(QStringLiteral("welcome-screen"));
    setAutoFillBackground(true);
    // The texts come from the scope above, which exists once the page is on a route.
    markNeedsRebuild();
}

void WelcomeScreen::rebuild()
{
    if (!built_)
        build();
    acknowledge_->setEnabled(!saving_);
    arrow_->setVisible(!saving_);
    spinner_->setVisible(saving_);
}

void WelcomeScreen::build()
{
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
    connect(back, &QToolButton::clicked, this, [this] {
        if (auto *nav = ui::Navigator::maybeOf(this))
            nav->maybePop();
    });
    bar->addWidget(back);
    bar->addWidget(styled(sectionTitle, 1.3, false, this), 1);
    page->addLayout(bar);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("welcome-content"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Scroll views of the application show no scroll bars; the wheel and touch still scroll.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *holder = new QWidget(scroll);
    auto *centre = new QHBoxLayout(holder);
    centre->setContentsMargins(16, 8, 16, 24);
    auto *column = new QWidget(holder);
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
    logoRow->addWidget(new Logo(logoPath(), header));
    logoRow->addSpacing(12);
    QString versionText = strings.t(QStringLiteral("welcome.version.format"));
    versionText.replace(QLatin1String("%@"), version_);
    auto *badge = new QLabel(versionText, header);
    badge->setObjectName(QStringLiteral("welcome-version"));
    const QColor accent = palette().color(QPalette::Highlight);
    badge->setStyleSheet(QStringLiteral("background:%1;color:%2;border-radius:10px;padding:3px 10px;")
                             .arg(mix(palette().color(QPalette::Base), accent, 0.18).name(),
                                  mix(accent, Qt::black, 0.45).name()));
    logoRow->addWidget(badge, 0, Qt::AlignVCenter);
    logoRow->addStretch(1);
    headerColumn->addLayout(logoRow);
    headerColumn->addSpacing(4);
    headerColumn->addWidget(styled(strings.t(QStringLiteral("welcome.title")), 1.5, true, header));
    headerColumn->addWidget(styled(strings.t(QStringLiteral("welcome.app.slogan")), 1.0, false, header));
    auto *follow = new QPushButton(QStringLiteral("@  ") + strings.t(QStringLiteral("settings.follow.x")), header);
    follow->setObjectName(QStringLiteral("welcome-follow-x"));
    follow->setStyleSheet(QStringLiteral("QPushButton{border:1px solid %1;border-radius:17px;padding:7px 18px;"
                                         "background:transparent;}")
                              .arg(mix(palette().color(QPalette::Base), palette().color(QPalette::WindowText), 0.35)
                                       .name()));
    connect(follow, &QPushButton::clicked, this, [this] { runDetached(openLink()); });
    headerColumn->addSpacing(4);
    headerColumn->addWidget(follow, 0, Qt::AlignLeft);
    content->addWidget(header);

    if (!notes.intro.isEmpty())
        content->addWidget(styled(notes.intro, 1.0, false, column));

    auto *heading = styled(notes.heading.value_or(sectionTitle), 1.15, true, column);
    heading->setObjectName(QStringLiteral("welcome-section-heading"));
    heading->setAccessibleName(heading->text());
    heading->setProperty("accessibleHeading", true);
    content->addWidget(heading);

    auto *list = new Card(column);
    list->setObjectName(QStringLiteral("welcome-release-notes"));
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 4, 0, 4);
    rows->setSpacing(0);
    for (qsizetype i = 0; i < notes.items.size(); ++i) {
        if (i > 0) {
            auto *divider = new QFrame(list);
            divider->setFrameShape(QFrame::HLine);
            divider->setStyleSheet(QStringLiteral("color:%1;").arg(
                mix(palette().color(QPalette::Base), palette().color(QPalette::WindowText), 0.12).name()));
            rows->addWidget(divider);
        }
        rows->addWidget(new UpdateRow(int(i) + 1, notes.items.at(i), list));
    }
    content->addWidget(list);

    if (!notes.closing.isEmpty()) {
        auto *closing = styled(notes.closing, 1.0, false, column);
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
    toggle->setText(paragraphs.value(0));
    toggle->setCheckable(true);
    toggle->setAutoRaise(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(Qt::RightArrow);
    toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *aboutText = styled(paragraphs.mid(1).join(QStringLiteral("\n\n")), 1.0, false, about);
    aboutText->setContentsMargins(8, 0, 8, 8);
    aboutText->hide();
    connect(toggle, &QToolButton::toggled, aboutText, [toggle, aboutText](bool open) {
        aboutText->setVisible(open);
        toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    aboutColumn->addWidget(toggle);
    aboutColumn->addWidget(aboutText);
    content->addWidget(about);
    content->addStretch(1);

    scroll->setWidget(holder);
    page->addWidget(scroll, 1);

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("welcome-message"));
    message_->setWordWrap(true);
    message_->setStyleSheet(QStringLiteral("background:#323232;color:white;padding:12px 16px;border-radius:4px;"));
    message_->hide();
    auto *messageRow = new QHBoxLayout;
    messageRow->setContentsMargins(16, 0, 16, 8);
    messageRow->addWidget(message_);
    page->addLayout(messageRow);

    // The acknowledge button stays below the scrolling content.
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(16, 8, 16, 16);
    acknowledge_ = new QPushButton(this);
    acknowledge_->setObjectName(QStringLiteral("welcome-acknowledge"));
    acknowledge_->setMinimumHeight(44);
    acknowledge_->setMaximumWidth(680);
    acknowledge_->setStyleSheet(filledButtonStyle(palette()));
    auto *inner = new QHBoxLayout(acknowledge_);
    inner->setContentsMargins(24, 0, 24, 0);
    inner->addStretch(1);
    auto *label = new QLabel(strings.t(QStringLiteral("welcome.dont.show.again")), acknowledge_);
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent;")
                             .arg(palette().color(QPalette::HighlightedText).name()));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(label);
    inner->addSpacing(8);
    arrow_ = new QLabel(QStringLiteral("→"), acknowledge_);
    arrow_->setStyleSheet(label->styleSheet());
    arrow_->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(arrow_);
    spinner_ = new Spinner(acknowledge_);
    QPalette sp = spinner_->palette();
    sp.setColor(QPalette::ButtonText, palette().color(QPalette::HighlightedText));
    spinner_->setPalette(sp);
    spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(spinner_);
    inner->addStretch(1);
    connect(acknowledge_, &QPushButton::clicked, this, [this] { runDetached(acknowledge()); });
    bottom->addWidget(acknowledge_);
    page->addLayout(bottom);
}

Task<> WelcomeScreen::acknowledge()
{
    if (saving_)
        co_return;
    ui::ViewGuard guard(this);
    saving_ = true;
    rebuildIfNeeded();
    rebuild();
    WorkspaceRepository &repository = MirvoContext::repo(this);
    Json patch = Json::object();
    patch["japan"] = Json::object();
    patch["japan"]["lastSeenWelcomeVersion"] = version_.toStdString();
    try {
        auto saved = repository.updateSettings(std::move(patch));
        co_await std::move(saved);
    } catch (...) {
        if (!guard)
            co_return;
        saving_ = false;
        rebuild();
        showMessage(viewStrings(this).saveError());
        co_return;
    }
    if (!guard)
        co_return;
    // The saving flag stays set: the page goes.
    if (auto *nav = ui::Navigator::maybeOf(this); nav && nav->currentRoute() && nav->currentRoute()->content() == this)
        nav->pop();
}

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
    messageTimer_.start(4000, [self = QPointer<WelcomeScreen>(this)] {
        if (self)
            self->message_->hide();
    });
}

/*
 * Builds the desktop settings screen: a list of sections next to a pane whose own navigator has
 * the chosen section's page as its first route. A fixed table supplies the ids, and the sidebar
 * rows, the compact header's menu and the page factory all key on them. A click on a row and an
 * answer from the menu both end in `select`, which records the id, asks for a rebuild and swaps
 * the pane's routes; `rebuild` then writes texts and check marks to widgets that were made once.
 * The width alone decides, in `placeParts`, between sidebar and compact header. Closing first pops
 * the pane's routes, so a page on top can refuse, and the root page's pop then closes the screen
 * through the navigator that holds it.
 */
#include "platforms/desktop/desktop_settings_screen.h"

#include "platforms/macos/macos_window_chrome.h"
#include "platforms/macos/macos_window_drag_region.h"
#include "shared/app/animation.h"
#include "shared/app/app_scope.h"
#include "shared/app/theme.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/popover/adaptive_sheet.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/presentation/common/popover/desktop_panel_theme.h"
#include "shared/presentation/settings/ai_settings_screen.h"
#include "shared/presentation/settings/preferences_screen.h"
#include "shared/presentation/settings/settings_about_page.h"
#include "shared/presentation/settings/settings_routes.h"
#include "shared/presentation/settings/statistics_screen.h"
#include "shared/presentation/settings/theme_settings_screen.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/errors.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>
#include <cmath>
#include <functional>

using namespace desktop_settings;

// ---- The section list ---------------------------------------------------------

const QList<SettingsSectionInfo> &desktop_settings::sections()
{
    // The order here is the order of the sidebar and of the menu. An id also goes into object
    // names and the route and picks the page in `sectionPage`, so a new entry needs a branch there
    // too, or opening it throws. Only "theme" has two different icons; the others repeat the same
    // one for both platforms.
    static const QList<SettingsSectionInfo> list{
        {QStringLiteral("general"), QStringLiteral("settings.general"), Glyph::settings, Glyph::settings,
         ui::tokens::settingsBadgeGrey},
        {QStringLiteral("month"), QStringLiteral("settings.monthview"), Glyph::calendarMonth, Glyph::calendarMonth,
         ui::tokens::settingsBadgeRed},
        {QStringLiteral("theme"), QStringLiteral("settings.theme"), Glyph::brush, Glyph::palette,
         ui::tokens::settingsBadgePurple},
        {QStringLiteral("ai"), QStringLiteral("settings.ai"), Glyph::sparkles, Glyph::sparkles,
         ui::tokens::settingsBadgeIndigo},
        {QStringLiteral("statistics"), QStringLiteral("smart.prediction.title"), Glyph::barChart, Glyph::barChart,
         ui::tokens::settingsBadgeTeal},
    };
    return list;
}

namespace {

// "about" is not one of the five: it follows them after a divider.
const SettingsSectionInfo &aboutInfo()
{
    // Static, so that `settingsSectionInfo` can hand out a pointer to it that stays valid.
    static const SettingsSectionInfo info{about, QStringLiteral("ui.macos.settings.about_mirvo_calendar"), Glyph::info,
                                          Glyph::info, ui::tokens::settingsBadgeGrey};
    return info;
}

// Appends to a copy, so the shared list keeps its five entries. The result has six with "about"
// last, and both loops that walk it put their divider in just before that entry.
QList<SettingsSectionInfo> sectionsWithAbout()
{
    QList<SettingsSectionInfo> all = desktop_settings::sections();
    all.append(aboutInfo());
    return all;
}

// The pointer leads into static data and never has to be freed; it is null for an unknown id.
const SettingsSectionInfo *settingsSectionInfo(const QString &id)
{
    for (const SettingsSectionInfo &info : desktop_settings::sections())
        if (info.id == id)
            return &info;
    return id == about ? &aboutInfo() : nullptr;
}

} // namespace

// "about" counts as a section here although `sections()` does not list it. The constructor and
// `select` use this test to keep unknown ids away from `sectionPage`, which throws on them.
bool desktop_settings::isSection(const QString &id) { return settingsSectionInfo(id) != nullptr; }

QString desktop_settings::titleKeyOf(const QString &id)
{
    const SettingsSectionInfo *info = settingsSectionInfo(id);
    // An unknown id gives a null string, not an error.
    return info ? info->titleKey : QString();
}

// The result prefixes the object names and goes into the route. Every platform other than macOS
// answers "windows".
QString desktop_settings::hostName(TargetPlatform platform)
{
    return platform == TargetPlatform::macOS ? QStringLiteral("macos") : QStringLiteral("windows");
}

// ---- The parts ----------------------------------------------------------------

namespace {

// A text whose size the layout fixes (13 in the sidebar and the header).
class SettingsFixedLabel : public PlainLabel {
public:
    SettingsFixedLabel(double size, QFont::Weight weight, QWidget *parent)
        : PlainLabel(parent), size_(size), weight_(weight)
    {
        // The size and weight are already set when the body runs, so the font can be applied at
        // once and the label measures correctly before any theme change.
        applyTheme(ui::Theme::read(this));
    }

protected:
    void applyTheme(const ui::ThemeData &theme) override
    {
        // The base goes first, so that the font set after it is the one that stays.
        PlainLabel::applyTheme(theme);
        setFont(styledFont(theme, ui::TextTheme::bodyMedium, size_, weight_));
    }

private:
    double size_;
    QFont::Weight weight_;
};

// A plain area in a colour of the theme, with a hairline along its bottom when asked.
class SettingsFill : public ui::Themed<QWidget> {
public:
    using Color = std::function<QColor(const ui::ThemeData &)>;
    // The colour is a function of the theme and is asked for at each paint, so a new theme needs
    // no more than a repaint.
    SettingsFill(Color color, bool bottomHairline, QWidget *parent)
        : Themed(parent), color_(std::move(color)), bottomHairline_(bottomHairline)
    {
    }

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *) override
    {
        const ui::ThemeData &theme = ui::Theme::read(this);
        QPainter p(this);
        p.fillRect(rect(), color_(theme));
        // The line takes the last pixel row inside the widget. A layout on top of it has to leave
        // that row free, as the compact header does with its bottom margin of 1.
        if (bottomHairline_)
            p.fillRect(QRect(0, height() - 1, width(), 1), ui::roleColor(theme.scheme().outlineVariant));
    }

private:
    Color color_;
    bool bottomHairline_;
};

// A section's button: its icon and its title. A click asks for the section;
// the screen decides, and marks the current one as checked.
class SettingsSectionButton : public ui::Themed<QAbstractButton> {
public:
    SettingsSectionButton(Glyph icon, QWidget *parent) : Themed(parent), icon_(icon)
    {
        setCheckable(true);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        applyTheme(ui::Theme::read(this));
    }

protected:
    // A checkable button would toggle itself on a click. Doing nothing here leaves the mark to
    // `setChecked`, so a click on the current section cannot clear it, and a click on another
    // cannot show two sections as checked before the screen has decided.
    void nextCheckState() override {}
    void applyTheme(const ui::ThemeData &theme) override
    {
        setFont(theme.font(ui::TextTheme::bodyMedium));
        // The size hints of the subclasses are computed from the font, so the layout has to ask
        // for them again.
        updateGeometry();
        update();
    }
    // The icon at `left`, the title `gap` after it up to `rightInset` from the end.
    void paintIconAndTitle(QPainter &p, int left, int iconSize, int gap, int rightInset, const QColor &iconInk,
                           const QColor &textInk)
    {
        paintGlyph(p, icon_, QRectF(left, (height() - iconSize) / 2.0, iconSize, iconSize), iconInk);
        p.setPen(textInk);
        p.setFont(font());
        // The title begins after the icon and the gap. In the Windows row, with 12, 18, 12 and 12,
        // it runs from x = 42 to 12 short of the right end, and a longer title is cut with an
        // ellipsis.
        const QRect text = rect().adjusted(left + iconSize + gap, 0, -rightInset, 0);
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(font()).elidedText(this->text(), Qt::ElideRight, text.width()));
    }

private:
    Glyph icon_;
};

// A row of the Windows sidebar: rounded 6, on the secondary container when selected.
class WindowsSectionRow : public SettingsSectionButton {
public:
    WindowsSectionRow(Glyph icon, QWidget *parent) : SettingsSectionButton(icon, parent)
    {
        // The Tab key can reach the row, but a click does not move the focus to it.
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // The 16 off the width are the margins of 8 at each side that `buildSidebar` puts around
        // the row. The height follows the font: metrics of 24 ask for 40, unless the minimum is
        // larger.
        return {kSidebarWidth - 16, std::max(kWindowsRowMinHeight, metrics.height() + 16)};
    }
    // No minimum width: a narrow sidebar shortens the title and does not force the list wider.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &s = ui::Theme::read(this).scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect());
        p.setPen(Qt::NoPen);
        if (isChecked()) {
            p.setBrush(ui::roleColor(s.secondaryContainer));
            p.drawRoundedRect(box, 6, 6);
        }
        // Drawn over the selection's fill, not in its place. The tint is translucent, so a
        // selected row still looks selected under the mouse.
        if (isDown() || underMouse()) {
            p.setBrush(ui::roleColor(s.onSurface, isDown() ? 0.12 : 0.08));
            p.drawRoundedRect(box, 6, 6);
        }
        // Qt sets this attribute on the window when the focus was moved by keyboard, so the ring
        // does not show for focus given in other ways.
        if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
            p.setPen(QPen(ui::roleColor(s.secondary), 2));
            p.setBrush(Qt::NoBrush);
            // A pen 2 wide lies half on each side of its path. Moving the path in by 1 keeps the
            // whole ring inside the row, and the radius drops from 6 to 5 to stay parallel to the
            // box.
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 5, 5);
        }
        const QColor ink = ui::roleColor(isChecked() ? s.onSecondaryContainer : s.onSurface);
        paintIconAndTitle(p, 12, 18, 12, 12, isChecked() ? ink : ui::roleColor(s.onSurfaceVariant), ink);
    }
};

// The compact header's menu button: the current section's title, then the expand mark.
class SettingsMenuButton : public ui::Themed<QAbstractButton> {
public:
    SettingsMenuButton(Glyph expand, QWidget *parent) : Themed(parent), expand_(expand)
    {
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        applyTheme(ui::Theme::read(this));
    }
    QSize sizeHint() const override { return {120, 32}; }
    QSize minimumSizeHint() const override { return {32, 32}; }

protected:
    void applyTheme(const ui::ThemeData &theme) override
    {
        setFont(styledFont(theme, ui::TextTheme::bodyMedium, 13, QFont::DemiBold));
        update();
    }
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &s = ui::Theme::read(this).scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown() || underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(ui::roleColor(s.onSurface, isDown() ? 0.12 : 0.08));
            p.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        const QFontMetrics metrics(font());
        // What is left for the title: 8 at each end, 6 before the mark and 12 for the mark itself.
        // A button 120 wide leaves 86; below 34 the result is held at 0.
        const int room = std::max(0, width() - 16 - 6 - 12);
        const QString title = metrics.elidedText(text(), Qt::ElideRight, room);
        const int titleWidth = metrics.horizontalAdvance(title);
        p.setPen(ui::roleColor(s.onSurface));
        p.setFont(font());
        p.drawText(QRect(8, 0, titleWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, title);
        // Placed after the title as it was cut, not at the right edge, so the mark follows the
        // text whatever its length.
        paintGlyph(p, expand_, QRectF(8 + titleWidth + 6, (height() - 12) / 2.0, 12, 12),
                   ui::roleColor(s.onSurfaceVariant));
    }

private:
    Glyph expand_;
};

// One entry of the section menu, 48 high, the current one marked with a check.
class SettingsMenuEntry : public SettingsSectionButton {
public:
    SettingsMenuEntry(Glyph icon, bool current, QWidget *parent) : SettingsSectionButton(icon, parent)
    {
        // Set once for the life of the menu: a click does not change it, and choosing closes the
        // menu.
        setChecked(current);
    }
    QSize sizeHint() const override
    {
        // Padding, icon and gap, the title, then a space, the check and the padding at the end. A
        // title 100 wide asks for 190; painting keeps 42 before it and 40 after it, which leaves
        // 108, so at this width the title is not cut. The check's room is reserved in every entry,
        // which keeps their titles alike.
        return {16 + 16 + 10 + QFontMetrics(font()).horizontalAdvance(text()) + 16 + 16 + 16, kMenuEntryHeight};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &s = ui::Theme::read(this).scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown() || underMouse() || hasFocus())
            p.fillRect(rect(), ui::roleColor(s.onSurface, isDown() ? 0.12 : 0.08));
        const QColor ink = ui::roleColor(isChecked() ? s.primary : s.onSurface);
        paintIconAndTitle(p, 16, 16, 10, 16 + 16 + 8, ink, ink);
        if (isChecked())
            paintGlyph(p, Glyph::check, QRectF(width() - 16 - 16, (height() - 16) / 2.0, 16, 16), ink);
    }
};

// The compact header's menu: the five sections, a divider and "about"; a
// chosen entry answers its id through the menu's route.
class SettingsSectionMenu : public ui::Themed<QWidget> {
public:
    SettingsSectionMenu(const QString &host, bool macOS, const QString &current, const AppStrings &strings,
                        QWidget *parent)
        : Themed(parent)
    {
        setObjectName(host + QStringLiteral("-settings-section-menu"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 6, 0, 6);
        column->setSpacing(0);
        for (const SettingsSectionInfo &info : sectionsWithAbout()) {
            if (info.id == about) {
                // An empty widget that only holds the space; `paintEvent` draws the line across
                // its middle.
                auto *divider = new QWidget(this);
                divider->setFixedHeight(16);
                column->addWidget(divider);
                dividers_.append(divider);
            }
            auto *entry = new SettingsMenuEntry(macOS ? info.icon : info.windowsIcon, info.id == current, this);
            entry->setObjectName(host + QStringLiteral("-settings-section-") + info.id);
            entry->setText(strings.t(info.titleKey));
            entry->setAccessibleName(entry->text());
            // Has no size and lets the mouse through, so it takes no click from the entry. It
            // carries the name that `buildSidebar` gives to the box around the same section's row.
            auto *inside = new QWidget(entry);
            inside->setObjectName(info.id == about ? host + QStringLiteral("-settings-overview")
                                                   : QStringLiteral("settings-") + info.id);
            inside->setAttribute(Qt::WA_TransparentForMouseEvents);
            inside->resize(0, 0);
            // The id is captured by value, because `info` refers to an element of a list that ends
            // with the loop. It becomes the route's result, for which `openSectionMenu` waits.
            connect(entry, &QAbstractButton::clicked, this, [this, id = info.id] { ui::popRouteOf(this, id); });
            column->addWidget(entry);
        }
        applyTheme(ui::Theme::read(this));
    }

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QColor line = ui::roleColor(ui::Theme::read(this).scheme().outlineVariant);
        for (const QWidget *divider : std::as_const(dividers_))
            p.fillRect(QRect(16, divider->geometry().center().y(), width() - 32, 1), line);
    }

private:
    QList<QWidget *> dividers_;
};

} // namespace

// ---- The macOS sidebar row ----------------------------------------------------------

namespace {
// Inside the row: 7 at the sides, 4 above and below; the badge, 9, the title.
constexpr int kItemPadX = 7;
constexpr int kItemPadY = 4;
constexpr int kItemGap = 9;
constexpr double kTitleSize = 13;
constexpr double kTitleLineHeight = 1.25;

// Mixes each channel, alpha included, in a straight line: t = 0 gives `from`, t = 1 gives `to`,
// and a channel going from 0.5 to 1 at t = 0.12 becomes 0.56. Keep t between 0 and 1, or a channel
// may leave the range `fromRgbF` accepts.
QColor mixColors(const QColor &from, const QColor &to, double t)
{
    const auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return QColor::fromRgbF(float(mix(from.redF(), to.redF())), float(mix(from.greenF(), to.greenF())),
                            float(mix(from.blueF(), to.blueF())), float(mix(from.alphaF(), to.alphaF())));
}
// A button to assistive technology, named by its title, selected while its section is.
class SettingsSidebarItemAccessible : public QAccessibleWidget {
public:
    explicit SettingsSidebarItemAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override
    {
        // Read from the button at each request, so a name changed by `rebuild` needs no update
        // here.
        if (t == QAccessible::Name)
            return item()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = item()->isChecked();
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        // Goes through `click`, so assistive technology takes the same path to `select` as the
        // mouse.
        if (name == pressAction())
            item()->click();
    }

private:
    // The cast relies on the factory below, which makes this interface only for
    // `SettingsSidebarItem`, a button.
    QAbstractButton *item() const { return static_cast<QAbstractButton *>(widget()); }
};

// Qt offers each class name to the installed factories; null leaves the object to the others. The
// match is on the literal name, so renaming the class means changing this string too, or the rows
// lose their selected state for assistive technology. Qt owns the returned interface.
QAccessibleInterface *settingsSidebarItemAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("SettingsSidebarItem") && object && object->isWidgetType())
        return new SettingsSidebarItemAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

SettingsSidebarItem::SettingsSidebarItem(Glyph icon, quint32 badgeColor, QWidget *parent)
    : Themed(parent), icon_(icon), badge_(badgeColor),
      change_(std::make_unique<ui::Animation>(kChangeMs, ui::Curve::easeOut))
{
    setCheckable(true);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The animation only moves a number; the colour is worked out from it in `paintEvent`.
    // Capturing `this` is fine for its lifetime, since the row owns the animation.
    change_->setOnChanged([this] { update(); });
    // The initialiser of a static runs once, so the first row made installs the factory for all
    // rows.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(settingsSidebarItemAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled)
    applyTheme(ui::Theme::read(this));
    from_ = to_ = targetBackground();
    // Progress 1 with equal ends means a settled row, with no fade when it first appears.
    change_->setProgress(1);
}

SettingsSidebarItem::~SettingsSidebarItem() = default;

// Selection comes before hover and focus, so a selected row does not change under the mouse. Hover
// and focus share one tint, so going from one to the other starts no fade.
QColor SettingsSidebarItem::targetBackground() const
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    if (isChecked())
        return ui::roleColor(s.primary);
    if (hovered_ || focused_)
        return ui::roleColor(s.onSurface, 0.07);
    return QColor(Qt::transparent);
}

// The colour on screen at this moment, also halfway through a fade.
QColor SettingsSidebarItem::background() const { return mixColors(from_, to_, change_->value()); }

void SettingsSidebarItem::moveBackground()
{
    const QColor target = targetBackground();
    // Compared with the goal, not with the colour shown: an event that leads to the same goal lets
    // a running fade go on and does not start it again.
    if (target == to_)
        return;
    // Not shown yet: the row starts in its state.
    if (!isVisible()) {
        from_ = to_ = target;
        change_->setProgress(1);
        return;
    }
    // Has to come before the next two steps, because `background` reads both ends and the
    // progress. A row halfway into its hover tint when the mouse leaves thus fades back from that
    // half tint and does not jump.
    from_ = background();
    to_ = target;
    change_->setProgress(0);
    change_->forward();
    update();
}

// Qt calls this from `setChecked` once the state has really changed, so `isChecked` already gives
// the new value and setting the same value again does nothing.
void SettingsSidebarItem::checkStateSet()
{
    moveBackground();
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        // In this event a flag says that the state changed, not what it is now. It is therefore
        // true for deselecting as well; the new value is read from `state`.
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void SettingsSidebarItem::applyTheme(const ui::ThemeData &theme)
{
    setFont(styledFont(theme, ui::TextTheme::bodyMedium, kTitleSize));
    if (change_) {
        // A new theme takes its colours at once.
        from_ = to_ = targetBackground();
        change_->setProgress(1);
    }
    // The line height and the line breaks depend on the font, so the row may need another height.
    updateGeometry();
    update();
}

// A pixel size of 13 gives at least 16.25. A font sized in points reports a pixel size of -1, and
// then the font's own height wins.
double SettingsSidebarItem::titleLineHeight() const
{
    // 1.25 times the text's size, and never less than the font needs.
    return std::max(QFontMetricsF(font()).height(), font().pixelSize() * kTitleLineHeight);
}

// The width for text is what the paddings, the badge and the gap leave, held at 1 or more for a
// very narrow row. `heightForWidth` and `paintEvent` both break the title here, so the height
// asked for fits the lines drawn; a title beyond two lines is cut.
QStringList SettingsSidebarItem::titleLines(int width) const
{
    return elidedLines(text(), font(), std::max(1, width - 2 * kItemPadX - kBadgeSize - kItemGap), 2);
}

int SettingsSidebarItem::heightForWidth(int width) const
{
    const double lineHeight = titleLineHeight();
    // A row without text yet is measured as if it had one line.
    const int lines = std::max<qsizetype>(1, titleLines(width).size());
    // Rounded up so that no line is cut: two lines of 16.25 make 32.5, which becomes 33, and with
    // 4 above and below the row asks for 41 unless the badge or the minimum needs more.
    const int text = int(std::ceil(lines * lineHeight));
    return std::max(kMinHeight, std::max(text, kBadgeSize) + 2 * kItemPadY);
}

// The 20 are the margins of 10 at each side that `buildSidebar` gives the row on macOS.
QSize SettingsSidebarItem::sizeHint() const { return {kSidebarWidth - 20, heightForWidth(kSidebarWidth - 20)}; }
QSize SettingsSidebarItem::minimumSizeHint() const { return {0, kMinHeight}; }

QRect SettingsSidebarItem::badgeRect() const
{
    return QRect(kItemPadX, (height() - kBadgeSize) / 2, kBadgeSize, kBadgeSize);
}

void SettingsSidebarItem::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(background());
    p.drawRoundedRect(box, 6, 6);
    if (focused_) {
        p.setPen(QPen(ui::roleColor(s.primary, 0.5), 1));
        p.setBrush(Qt::NoBrush);
        // A pen 1 wide centred half a pixel inside the edge fills exactly one pixel row. On the
        // edge itself half of it would fall outside and be lost. The badge's outline below is
        // moved in for the same reason.
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    // The badge: its colour lightened 12 % toward white at the top, down to itself.
    const QRectF badge = QRectF(badgeRect());
    const QColor base = ui::roleColor(badge_);
    QLinearGradient fill(badge.topLeft(), badge.bottomLeft());
    fill.setColorAt(0, mixColors(base, ui::roleColor(ui::tokens::inkOnColor), 0.12));
    fill.setColorAt(1, base);
    p.setPen(QPen(ui::shade(0.08), 1));
    p.setBrush(fill);
    p.drawRoundedRect(badge.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    const double inset = (kBadgeSize - kIconSize) / 2.0;
    paintGlyph(p, icon_, badge.adjusted(inset, inset, -inset, -inset), ui::roleColor(ui::tokens::inkOnColor));

    p.setPen(ui::roleColor(isChecked() ? s.onPrimary : s.onSurface));
    p.setFont(font());
    const int left = kItemPadX + kBadgeSize + kItemGap;
    const QStringList lines = titleLines(width());
    const double lineHeight = titleLineHeight();
    // Centres the lines as one block: in a row 40 high, two lines of 16.25 start at 3.75.
    double y = (height() - lines.size() * lineHeight) / 2;
    for (const QString &line : lines) {
        p.drawText(QRectF(left, y, width() - left - kItemPadX, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineHeight;
    }
}

// Keeps the hover and focus flags that `targetBackground` reads. Only these four events change
// them; every other event goes straight to the base and starts no colour change.
bool SettingsSidebarItem::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Enter: hovered_ = true; break;
    case QEvent::Leave: hovered_ = false; break;
    case QEvent::FocusIn: focused_ = true; break;
    case QEvent::FocusOut: focused_ = false; break;
    default: return Themed::event(event);
    }
    // The base handles the event first, and the colour is then chosen from the state it left
    // behind.
    const bool handled = Themed::event(event);
    moveBackground();
    return handled;
}

void SettingsSidebarItem::keyPressEvent(QKeyEvent *event)
{
    // Acts on the press and also takes Return and Enter. A held key clicks once, since its repeats
    // go to the base. Returning here keeps the base from pressing the button down, so releasing
    // Space does not click a second time.
    if (!event->isAutoRepeat()
        && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        click();
        return;
    }
    Themed::keyPressEvent(event);
}

// ---- The screen -----------------------------------------------------------------

DesktopSettingsScreen::DesktopSettingsScreen(TargetPlatform platform, QString initialSection, QWidget *parent)
    : View(parent), platform_(platform), host_(hostName(platform)),
      section_(isSection(initialSection) ? std::move(initialSection) : general)
{
    // `section_` is a known section by now: an unknown initial one was replaced by `general`, so
    // the first route below can build its page.
    setObjectName(host_ + QStringLiteral("-settings"));
    setFocusPolicy(Qt::StrongFocus);
    shell_ =
        new SettingsFill([](const ui::ThemeData &theme) { return ui::roleColor(theme.scheme().surface); }, false, this);
    shell_->setObjectName(host_ + QStringLiteral("-settings-shell"));
    // It covers its whole box in an opaque colour: what lies beneath (the month) is not drawn again under it.
    shell_->setAttribute(Qt::WA_OpaquePaintEvent);
    // The parts are children of the shell, which therefore has to exist first.
    buildSidebar();
    divider_ = new SettingsFill([](const ui::ThemeData &theme) { return ui::roleColor(theme.scheme().outlineVariant); },
                                false, shell_);
    divider_->setObjectName(host_ + QStringLiteral("-settings-divider"));
    buildCompactHeader();

    // The outer box takes all the room the sidebar or header leaves; the pane inside it has a
    // limited width and is centred by `placeParts`.
    paneBox_ = new QWidget(shell_);
    pane_ = new QWidget(paneBox_);
    pane_->setObjectName(host_ + QStringLiteral("-settings-pane"));
    // On macOS the pages take the compact form theme of desktop panels.
    if (platform_ == TargetPlatform::macOS)
        paneTheme_ = new ui::Theme(pane_, ui::Theme::read(this));
    auto *paneLayout = new QVBoxLayout(pane_);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    auto *navigator = new ui::Navigator(pane_);
    navigator->setObjectName(host_ + QStringLiteral("-settings-navigator"));
    paneLayout->addWidget(navigator);
    paneNavigator_ = navigator;
    // Attached before the first push, so that it learns of every route, the first included.
    // `closeSettings` asks it for the top route.
    paneObserver_ = std::make_unique<SettingsPaneObserver>(navigator);
    navigator->addObserver(paneObserver_.get());
    navigator->pushRoute(route(section_));

    const auto bind = [this](QKeySequence keys, std::function<void()> action) {
        auto *shortcut = new QShortcut(keys, this);
        // The keys work only while the focus is on the screen or inside it, which is why
        // `showEvent` brings the focus here.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // Holding Escape would otherwise close one page after another.
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, this, std::move(action));
        shortcuts_.append(shortcut);
    };
    bind(QKeySequence(Qt::Key_Escape), [this] { escape(); });
    // Qt takes Control for the Command key on macOS.
    bind(QKeySequence(Qt::CTRL | Qt::Key_W), [this] { runDetached(closeSettings()); });
    // Called directly so that the titles, the check mark and the drag strip's height are there
    // before the first show. It touches the widgets made above, so it has to stay last.
    rebuild();
}

DesktopSettingsScreen::~DesktopSettingsScreen()
{
    // The shortcuts' actions use this screen, so they go first, and the list is emptied before
    // they are deleted.
    qDeleteAll(std::exchange(shortcuts_, {}));
    // The observer is a member and is gone before the child widgets are deleted. The navigator
    // would be left with a dangling pointer if it were not told here; it is tested because it may
    // already be gone.
    if (paneNavigator_)
        paneNavigator_->removeObserver(paneObserver_.get());
}

// Called once for the sidebar and once for the compact header, of which one shows at a time. Both
// buttons are kept in `closeButtons_` so that `rebuild` can renew their tooltips.
QAbstractButton *DesktopSettingsScreen::makeCloseButton(QWidget *parent)
{
    const bool macOS = platform_ == TargetPlatform::macOS;
    auto *button =
        new IconButton(macOS ? Glyph::closeCircle : Glyph::clear, ui::dismissLabel(), kCloseIconSize, parent);
    button->setObjectName(host_ + QStringLiteral("-close-settings"));
    button->setColorRole(&ColorScheme::error);
    button->setFixedSize(kCloseButtonSize, kCloseButtonSize);
    connect(button, &QAbstractButton::clicked, this, [this] { runDetached(closeSettings()); });
    closeButtons_.append(button);
    return button;
}

void DesktopSettingsScreen::buildSidebar()
{
    const bool macOS = platform_ == TargetPlatform::macOS;
    auto *sidebar = new SettingsFill(
        [macOS](const ui::ThemeData &theme) {
            if (macOS)
                return ui::roleColor(ui::tokens::macOSSettingsSidebar.of(theme.theme.brightness == Brightness::dark));
            return ui::roleColor(theme.scheme().surfaceContainerLow);
        },
        false, shell_);
    sidebar->setObjectName(host_ + QStringLiteral("-settings-sidebar"));
    sidebar_ = sidebar;
    auto *column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // A window of its own on macOS: the title bar's height at its top moves the window.
    if (macOS && !DesktopPanelRoute::isInside(this)) {
        auto *strip = new QWidget;
        strip->setObjectName(host_ + QStringLiteral("-settings-drag-strip"));
        dragStrip_ = app::MacOSWindowDragRegion::wrap(strip, sidebar);
        column->addWidget(dragStrip_);
    }

    auto *header = new QWidget(sidebar);
    header->setFixedHeight(kHeaderHeight);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(10, 0, 18, 0);
    headerRow->setSpacing(6);
    headerRow->addWidget(makeCloseButton(header));
    auto *title = new SettingsFixedLabel(13, QFont::DemiBold, header);
    title->setObjectName(host_ + QStringLiteral("-settings-title"));
    sidebarTitle_ = title;
    headerRow->addWidget(title, 1);
    column->addWidget(header);
    column->addSpacing(8);

    auto *scroll = new QScrollArea(sidebar);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    auto *list = new QWidget;
    list->setAutoFillBackground(false);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 12);
    rows->setSpacing(0);
    for (const SettingsSectionInfo &info : sectionsWithAbout()) {
        if (info.id == about) {
            auto *gap = new QWidget(list);
            auto *line = new QVBoxLayout(gap);
            line->setContentsMargins(16, 8, 16, 8);
            auto *rule = new SettingsFill(
                [](const ui::ThemeData &theme) { return ui::roleColor(theme.scheme().outlineVariant); }, false, gap);
            rule->setObjectName(host_ + QStringLiteral("-settings-rule"));
            rule->setFixedHeight(1);
            line->addWidget(rule);
            rows->addWidget(gap);
        }
        // The box around a row holds its margins, so the space between rows is not part of the
        // button. On macOS 2 above and below make 4 between two rows; on Windows each row has 2
        // below it, except "about".
        auto *around = new QWidget(list);
        around->setObjectName(info.id == about ? host_ + QStringLiteral("-settings-overview")
                                               : QStringLiteral("settings-") + info.id);
        auto *box = new QVBoxLayout(around);
        QAbstractButton *row = nullptr;
        if (macOS) {
            box->setContentsMargins(10, 2, 10, 2);
            row = new SettingsSidebarItem(info.icon, info.color, around);
        } else {
            box->setContentsMargins(8, 0, 8, info.id == about ? 0 : 2);
            row = new WindowsSectionRow(info.windowsIcon, around);
        }
        row->setObjectName(host_ + QStringLiteral("-settings-section-") + info.id);
        // `rebuild` and `sectionRow` find out from this property which section a row stands for.
        row->setProperty("sectionId", info.id);
        connect(row, &QAbstractButton::clicked, this, [this, id = info.id] { select(id); });
        box->addWidget(row);
        rows->addWidget(around);
        rows_.append(row);
    }
    // Takes up the spare height, so that the rows stay together at the top of a tall window.
    rows->addStretch(1);
    scroll->setWidget(list);
    // The scroll area fills what it is given; the sidebar's own colour shows through.
    list->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
}

void DesktopSettingsScreen::buildCompactHeader()
{
    auto *header = new SettingsFill([](const ui::ThemeData &theme) { return ui::roleColor(theme.scheme().surface); },
                                    true, shell_);
    header->setObjectName(host_ + QStringLiteral("-settings-compact"));
    compact_ = header;
    auto *row = new QHBoxLayout(header);
    // The 1 at the bottom leaves the hairline's pixel row uncovered.
    row->setContentsMargins(10, 0, 10, 1);
    row->setSpacing(6);
    row->addWidget(makeCloseButton(header));
    auto *menu =
        new SettingsMenuButton(platform_ == TargetPlatform::macOS ? Glyph::unfoldMore : Glyph::dropDown, header);
    menu->setObjectName(host_ + QStringLiteral("-settings-category-menu"));
    connect(menu, &QAbstractButton::clicked, this, [this] { runDetached(openSectionMenu()); });
    menuButton_ = menu;
    row->addWidget(menu, 1);
    // Stays hidden until `placeParts` knows the width.
    header->hide();
}

QAbstractButton *DesktopSettingsScreen::sectionRow(const QString &id) const
{
    for (QAbstractButton *row : rows_)
        if (row->property("sectionId").toString() == id)
            return row;
    return nullptr;
}

// Writes everything that depends on the language, the theme or the chosen section into the
// existing widgets. `select` asks for it through `markNeedsRebuild`, so new state belongs here and
// not in the build methods, which run once.
void DesktopSettingsScreen::rebuild()
{
    const AppStrings strings = MirvoContext::strings(this);
    if (paneTheme_) {
        // Derived anew from the surrounding theme each time, so that a switch to dark also reaches
        // the pages in the pane.
        ui::ThemeData pane = ui::Theme::of(this);
        pane.theme = desktopPanelTheme(pane.theme);
        paneTheme_->setValue(pane);
    }
    if (dragStrip_) {
        const app::MacOSWindowChrome *chrome = app::MacOSWindowChromeScope::maybeOf(this);
        // The chrome's height is rounded to whole pixels; 28 stands in when no chrome is in scope.
        dragStrip_->setFixedHeight(int(std::lround(chrome ? chrome->metrics().height : 28)));
    }
    static_cast<PlainLabel *>(sidebarTitle_)->setText(strings.t(QStringLiteral("settings.title")));
    for (QAbstractButton *row : std::as_const(rows_)) {
        const QString id = row->property("sectionId").toString();
        row->setText(strings.t(titleKeyOf(id)));
        row->setAccessibleName(row->text());
        // Checks the row of `section_` and unchecks the rest. On macOS a row whose state changes
        // starts its fade through `checkStateSet`; the others are not affected.
        row->setChecked(id == section_);
        row->update();
    }
    menuButton_->setText(strings.t(titleKeyOf(section_)));
    menuButton_->setToolTip(strings.t(QStringLiteral("settings.title")));
    menuButton_->setAccessibleName(menuButton_->text());
    menuButton_->update();
    for (QAbstractButton *button : std::as_const(closeButtons_))
        button->setToolTip(ui::dismissLabel());
}

void DesktopSettingsScreen::placeParts()
{
    const int W = width();
    const int H = height();
    // A window exactly at the minimum width still gets the sidebar.
    usesSidebar_ = W >= kSidebarMinWidth;
    shell_->setGeometry(rect());
    sidebar_->setVisible(usesSidebar_);
    divider_->setVisible(usesSidebar_);
    compact_->setVisible(!usesSidebar_);
    QRect box;
    if (usesSidebar_) {
        sidebar_->setGeometry(0, 0, kSidebarWidth, H);
        divider_->setGeometry(kSidebarWidth, 0, kDividerWidth, H);
        // Held at 0 because a very small window would otherwise give a negative size.
        box = QRect(kSidebarWidth + kDividerWidth, 0, std::max(0, W - kSidebarWidth - kDividerWidth), H);
    } else {
        compact_->setGeometry(0, 0, W, kHeaderHeight);
        box = QRect(0, kHeaderHeight, W, std::max(0, H - kHeaderHeight));
    }
    paneBox_->setGeometry(box);
    const int paneWidth = std::min(kPaneMaxWidth, box.width());
    // Centred in the box, in the box's own coordinates: a box 100 wider than the limit leaves 50
    // on each side, and a narrower one is filled from x = 0.
    pane_->setGeometry((box.width() - paneWidth) / 2, 0, paneWidth, box.height());
}

void DesktopSettingsScreen::resizeEvent(QResizeEvent *event)
{
    View::resizeEvent(event);
    placeParts();
}

void DesktopSettingsScreen::showEvent(QShowEvent *event)
{
    View::showEvent(event);
    placeParts();
    const QWidget *focused = QApplication::focusWidget();
    // Focus already inside, for instance in a page's field, is left alone. If nothing has the
    // focus, `focused` is null and the screen takes it, so that Escape and Ctrl+W work at once.
    if (focused != this && !isAncestorOf(focused))
        setFocus(Qt::OtherFocusReason);
}

ui::Route *DesktopSettingsScreen::route(const QString &id)
{
    // The route keeps these functions and may call them when the screen is already gone. The
    // guarded pointer then yields an empty widget, and the pop does nothing.
    const QPointer<DesktopSettingsScreen> self(this);
    return new NestedRootPageRoute<void>(
        settings_routes::desktopSettingsSection(host_, id),
        [self, id](QWidget *parent) -> QWidget * { return self ? self->page(id, parent) : new QWidget(parent); },
        [self](std::any) {
            if (self)
                self->close();
        },
        /*dismissible=*/false);
}

QWidget *DesktopSettingsScreen::page(const QString &id, QWidget *parent)
{
    return sectionPage(id, platform_, this, parent);
}

// Works only from its arguments: `context` is where the app's scope is looked up, and `parent`
// becomes the page's parent. Both platforms share the same pages, with differences only in the
// month defaults and the theme page's flag.
QWidget *DesktopSettingsScreen::sectionPage(const QString &id, TargetPlatform platform, const QWidget *context,
                                            QWidget *parent)
{
    if (id == u"general")
        return new PreferencesScreen(SettingsSection::general, false, AppSettings::defaults(), parent);
    if (id == u"month") {
        const AppSettings defaults = platform == TargetPlatform::macOS
            ? AppSettings::macOSDefaults()
            : AppScope::read(context).repository->defaultSettings();
        return new PreferencesScreen(SettingsSection::calendar, false, defaults, parent);
    }
    if (id == u"theme")
        return new ThemeSettingsScreen(platform == TargetPlatform::macOS, parent);
    if (id == u"ai")
        return new AISettingsScreen(parent);
    if (id == u"statistics") {
        DataSyncService *dataSync = AppScope::read(context).dataSync;
        // Falls back to the shared instance when the scope carries no service.
        return new StatisticsScreen(dataSync ? *dataSync : DataSyncService::instance(), parent);
    }
    if (id == about)
        return new MacOSAboutPage(parent);
    // Reached only with an id that `isSection` would reject, or with a new table entry that has no
    // branch above.
    throw ArgumentError(QStringLiteral("id: not a settings section: ") + id);
}

void DesktopSettingsScreen::select(const QString &id)
{
    if (!isSection(id)) {
        // The fixed list never asks for another; nothing is thrown out of the click that did.
        qWarning("settings: no section %s", qPrintable(id));
        Q_ASSERT_X(false, "DesktopSettingsScreen::select", "not a settings section");
        return;
    }
    if (!paneNavigator_)
        return;
    if (id == section_) {
        // Choosing the current section again goes back to its first page and keeps that page as it
        // is, instead of building it anew.
        paneNavigator_->popUntil([](const ui::Route &route) { return route.isFirst(); });
        return;
    }
    section_ = id;
    markNeedsRebuild();
    // Taken before the push, so the new route is not among those removed. Pushing first keeps the
    // navigator from being empty in between. The old routes are removed and not popped, since a
    // root page's pop would close the screen.
    const QList<ui::Route *> previous = paneNavigator_->routes();
    paneNavigator_->pushRoute(route(id));
    for (ui::Route *old : previous)
        paneNavigator_->removeRoute(old);
}

// Takes one step for each key press: a page above the root is popped and the section stays.
// `closeSettings`, in contrast, goes on until the screen is closed or a page refuses.
void DesktopSettingsScreen::escape()
{
    ui::Navigator *navigator = paneNavigator_;
    ui::Route *top = navigator ? navigator->currentRoute() : nullptr;
    if (!top) {
        close();
        return;
    }
    // A page that keeps itself has answered the key.
    if (!top->allowsPop())
        return;
    // A section's root page closes the window by its own pop.
    if (!navigator->pop())
        close();
}

Task<> DesktopSettingsScreen::closeSettings()
{
    // A second click or Ctrl+W while the first run is waiting does nothing, so two loops never pop
    // the same routes.
    if (closingSettings_)
        co_return;
    closingSettings_ = true;
    // The pops may delete the screen. From here on members are touched only while the guard holds,
    // also when the flag is reset.
    ui::ViewGuard guard(this);
    try {
        // Pops from the top down, one route in each round. With two pages above the root it takes
        // three rounds: both pages, then the root, whose pop closes the screen and ends the loop.
        while (guard) {
            const QPointer<ui::Route> top = paneObserver_->topRoute();
            const QPointer<ui::Navigator> navigator = paneNavigator_;
            if (!top || !navigator)
                break;
            // Read before the pop, because the route may no longer exist after it.
            const bool first = top->isFirst();
            navigator->maybePop();
            // The root page's pop closed the window.
            if (first)
                break;
            // The page refused to close: the window stays on it.
            if (top && top->isActive())
                break;
            // Gives the event loop a turn, so that the pop can finish before the next round asks
            // for the top route.
            auto turn = nextTurn();
            co_await std::move(turn);
        }
    } catch (...) {
        // Reset after a failure too; otherwise the close button and Ctrl+W would stay dead from
        // then on.
        if (guard)
            closingSettings_ = false;
        throw;
    }
    if (guard)
        closingSettings_ = false;
}

bool DesktopSettingsScreen::close()
{
    // Looks upward from the screen, so it finds the navigator that holds the screen and not the
    // pane's own, which is a child. Without one the answer is false and nothing closes.
    ui::Navigator *holder = ui::Navigator::maybeOf(this);
    return holder && holder->maybePop();
}

Task<> DesktopSettingsScreen::openSectionMenu()
{
    ui::ViewGuard guard(this);
    const AppStrings strings = MirvoContext::strings(this);
    AdaptiveFormSheetOptions options;
    const QPointer<QAbstractButton> button(menuButton_);
    // A function, so the position is worked out when it is asked for, in global coordinates. If
    // the button is gone there is no anchor.
    options.anchor = [button]() -> std::optional<QRectF> {
        if (!button)
            return std::nullopt;
        return QRectF(QPointF(button->mapToGlobal(QPoint(0, 0))), QSizeF(button->size()));
    };
    // The builder gets copies and not `this`, so it does not depend on the screen being alive when
    // it runs.
    const QString host = host_;
    const bool macOS = platform_ == TargetPlatform::macOS;
    const QString current = section_;
    auto choosing = showAdaptiveFormSheet<QString>(
        [host, macOS, current, strings](QWidget *parent) -> QWidget * {
            return new SettingsSectionMenu(host, macOS, current, strings, parent);
        },
        menuButton_, options);
    const std::optional<QString> chosen = co_await std::move(choosing);
    // Nothing was chosen if the menu was dismissed, and the screen itself may have been closed
    // during the wait; `select` must run in neither case.
    if (!chosen || !guard)
        co_return;
    select(*chosen);
}

// Only fixes the platform; from it the base takes the "macos" names, the badge rows and the
// compact theme of the pane. An unknown initial section opens `general` here too.
MacOSSettingsScreen::MacOSSettingsScreen(QString initialSection, QWidget *parent)
    : DesktopSettingsScreen(TargetPlatform::macOS, std::move(initialSection), parent)
{
}

#pragma once

#include "shared/app/navigator.h"
#include "shared/app/theme.h"
#include "shared/app/view.h"
#include "shared/models/target_platform.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/utils/async.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QString>
#include <memory>

class QShortcut;

// One section of the settings window's fixed list.
struct SettingsSectionInfo {
    QString id;
    QString titleKey;
    Glyph icon; // on macOS, white on the badge
    Glyph windowsIcon; // on Windows
    quint32 color; // the macOS badge
};

namespace desktop_settings {

inline constexpr int kSidebarWidth = 200;
inline constexpr int kDividerWidth = 1;
inline constexpr int kPaneMaxWidth = 560;
// From this width on the sections stand in a sidebar, below it in a menu.
inline constexpr int kSidebarMinWidth = 560;
inline constexpr int kHeaderHeight = 44;
inline constexpr int kCloseButtonSize = 32;
inline constexpr int kCloseIconSize = 18;
inline constexpr int kWindowsRowMinHeight = 36;
inline constexpr int kMenuEntryHeight = 48;

inline const QString general = QStringLiteral("general");
inline const QString about = QStringLiteral("about");

// The five sections of the sidebar and the menu, in their order; "about"
// follows them after a divider.
const QList<SettingsSectionInfo> &sections();
// One of the five, or "about".
bool isSection(const QString &id);
// The title key of a section: "ui.macos.settings.about_mirvo_calendar" for "about".
QString titleKeyOf(const QString &id);
// "macos" on macOS, "windows" on every other platform: it begins keys and route names.
QString hostName(TargetPlatform platform);

} // namespace desktop_settings

namespace ui {
class Animation;
class Theme;
} // namespace ui

// A row of the macOS settings sidebar: the section's badge (20 x 20, its
// colour in a gradient, a hairline, the icon in white) and its title in at
// most two lines. Selected (`isChecked`) on the primary colour; hovered or
// focused on a light state layer, focused with a ring; the background moves
// to its new colour over 100 ms. A click, or Space or Enter while focused,
// asks for the section; the screen decides. It is a button to assistive
// technology, with the title as its name and its selected state.
class SettingsSidebarItem : public ui::Themed<QAbstractButton> {
    Q_OBJECT

public:
    static constexpr int kMinHeight = 30;
    static constexpr int kBadgeSize = 20;
    static constexpr int kIconSize = 14;
    static constexpr qint64 kChangeMs = 100;

    SettingsSidebarItem(Glyph icon, quint32 badgeColor, QWidget *parent = nullptr);
    ~SettingsSidebarItem() override;

    quint32 badgeColor() const { return badge_; }
    bool hovered() const { return hovered_; }
    bool focused() const { return focused_; }
    // The background drawn now (transparent when none).
    QColor background() const;
    // Where the badge lies.
    QRect badgeRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void nextCheckState() override {}
    void checkStateSet() override;
    void applyTheme(const ui::ThemeData &theme) override;
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QColor targetBackground() const;
    void moveBackground();
    QStringList titleLines(int width) const;
    double titleLineHeight() const;

    Glyph icon_;
    quint32 badge_;
    bool hovered_ = false;
    bool focused_ = false;
    QColor from_;
    QColor to_;
    std::unique_ptr<ui::Animation> change_;
};

// Follows the route on top of the settings pane's navigator.
class SettingsPaneObserver : public ui::NavigatorObserver {
public:
    explicit SettingsPaneObserver(ui::Navigator *navigator) : navigator_(navigator) {}
    ui::Route *topRoute() const { return topRoute_; }

    void didPush(ui::Route *, ui::Route *) override { follow(); }
    void didPop(ui::Route *, ui::Route *) override { follow(); }
    void didRemove(ui::Route *, ui::Route *) override { follow(); }

private:
    void follow() { topRoute_ = navigator_ ? navigator_->currentRoute() : nullptr; }

    QPointer<ui::Navigator> navigator_;
    QPointer<ui::Route> topRoute_;
};

// The desktop settings window: the sections in a sidebar beside a pane (in a
// header with a section menu when narrower than 560), and in the pane a page
// stack of its own that starts at the chosen section's root page. Popping a
// section's root page closes the window. Escape goes back a page; Control+W
// (Command+W on macOS) closes page by page and stops at a page that refuses.
// On macOS (`MacOSSettingsScreen`) the sidebar takes the system's look.
class DesktopSettingsScreen : public ui::View {
    Q_OBJECT

public:
    // The root page of a section (or "about"), for any screen that lists them.
    static QWidget *sectionPage(const QString &id, TargetPlatform platform, const QWidget *context, QWidget *parent);
    DesktopSettingsScreen(TargetPlatform platform, QString initialSection = desktop_settings::general,
                          QWidget *parent = nullptr);
    ~DesktopSettingsScreen() override;

    TargetPlatform platform() const { return platform_; }
    const QString &host() const { return host_; }
    const QString &section() const { return section_; }
    bool closingSettings() const { return closingSettings_; }
    // Whether the last layout put the sections in the sidebar.
    bool usesSidebar() const { return usesSidebar_; }
    ui::Navigator *paneNavigator() const { return paneNavigator_; }
    const SettingsPaneObserver &paneObserver() const { return *paneObserver_; }

    // The same section again: back to its root page; another: its root page
    // in place of the whole stack. An id outside the list does nothing.
    void select(const QString &id);
    // The root route of a section (not dismissible; its pop closes the window).
    ui::Route *route(const QString &id);
    // The page of a section; ArgumentError for an id outside the list.
    QWidget *page(const QString &id, QWidget *parent);
    // Back one page; on a section's root page (or with nothing to pop) the window closes.
    void escape();
    // Closes page by page; a second call while one runs is ignored.
    Task<> closeSettings();
    // Asks the navigator that holds the window to pop it; false when it refused.
    bool close();

    // ---- the parts, for the tests
    QWidget *shell() const { return shell_; }
    QWidget *sidebar() const { return sidebar_; }
    QWidget *divider() const { return divider_; }
    QWidget *compactHeader() const { return compact_; }
    // macOS outside a panel: the strip that moves the window, as high as the title bar.
    QWidget *dragStrip() const { return dragStrip_; }
    QWidget *pane() const { return pane_; }
    QAbstractButton *sectionRow(const QString &id) const;
    QAbstractButton *menuButton() const { return menuButton_; }
    Task<> openSectionMenu();

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildSidebar();
    void buildCompactHeader();
    void placeParts();
    QAbstractButton *makeCloseButton(QWidget *parent);

    TargetPlatform platform_;
    QString host_;
    QString section_;
    bool closingSettings_ = false;
    bool usesSidebar_ = true;
    QWidget *shell_ = nullptr;
    QWidget *sidebar_ = nullptr;
    QWidget *sidebarTitle_ = nullptr;
    QWidget *divider_ = nullptr;
    QWidget *compact_ = nullptr;
    QAbstractButton *menuButton_ = nullptr;
    QWidget *paneBox_ = nullptr;
    QWidget *pane_ = nullptr;
    QPointer<ui::Navigator> paneNavigator_;
    std::unique_ptr<SettingsPaneObserver> paneObserver_;
    QList<QAbstractButton *> rows_;
    QList<QAbstractButton *> closeButtons_;
    QList<QShortcut *> shortcuts_;
    // macOS: the pane's panel theme, and the title bar's strip above the sidebar outside panels.
    ui::Theme *paneTheme_ = nullptr;
    QWidget *dragStrip_ = nullptr;
};

// The settings window of the macOS platform: the same screen fixed to macOS
// ("macos" in its keys and route names), with the system's sidebar and rows.
class MacOSSettingsScreen : public DesktopSettingsScreen {
    Q_OBJECT

public:
    explicit MacOSSettingsScreen(QString initialSection = desktop_settings::general, QWidget *parent = nullptr);
};

#pragma once

#include "shared/app/navigator.h"
#include "shared/app/view.h"
#include "shared/models/target_platform.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/utils/async.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <memory>

class QAbstractButton;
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
};

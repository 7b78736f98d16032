#pragma once

#include "platforms/desktop/workspace_tool.h"
#include "shared/app/theme.h"
#include "shared/app/view.h"
#include "shared/models/calendar_toolbar_item.h"
#include "shared/models/toolbar_configuration.h"
#include "shared/utils/async.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/observable.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;
class SyncActivityIndicator;
class ToolbarAiOrchestrator;
class ToolbarVoiceRegion;

namespace app {

class DesktopSyncActivityIcon;

// The rail's measures and which items it lists, in logical pixels; pure.
namespace workspace_rail {

inline constexpr int kWidth = 52;
inline constexpr int kFirstSize = 36;
inline constexpr int kButtonSize = 40;
inline constexpr int kFirstTop = 12;
inline constexpr int kButtonTop = 3;
inline constexpr int kButtonBottom = 3;
inline constexpr int kRadius = 10;
inline constexpr int kFreeBottom = 16;
inline constexpr int kIconSize = 21;
inline constexpr int kMoreIconSize = 22;
inline constexpr int kMenuRowHeight = 48;

// Items the rail or the toolbar has a control of its own for: never among the
// configured rail items nor in the more menu.
bool isFixed(CalendarToolbarItem item);
// The configured visible items the rail lists, fixed ones left out.
QList<CalendarToolbarItem> railItems(const ToolbarConfiguration &configuration);
// The more menu: the overflow items in their order, then every other item but
// lunarBirthday in enumeration order, each once, fixed ones left out.
QList<CalendarToolbarItem> menuItems(const ToolbarConfiguration &configuration);

} // namespace workspace_rail

// One button of the rail: its icon (a child it centres) on a 40 x 40 place
// (36 x 36 for the first), corners of 10, the label as its tooltip and
// accessible name. Selected, the icon is in the primary colour over the
// primary at 11 %; otherwise in on-surface-variant. Hover, focus and press lay
// on-surface at 5, 7 and 8 % over it. It is announced checkable, checked while
// selected; a click does not change that, its owner does.
class RailButton : public ui::Themed<QAbstractButton> {
    Q_OBJECT

public:
    RailButton(const QString &key, QWidget *icon, bool first = false, QWidget *parent = nullptr);

    QWidget *icon() const { return icon_; }
    bool isFirst() const { return first_; }
    void setLabel(const QString &label);
    bool isSelected() const { return isChecked(); }
    void setSelected(bool selected);
    // The icon's colour now.
    QColor iconColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void applyTheme(const ui::ThemeData &) override;
    void nextCheckState() override {}
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void tintIcon();

    QWidget *icon_;
    bool first_;
};

// What the rail shows and what it asks its workspace to do.
struct WorkspaceRailInputs {
    ToolbarConfiguration configuration = ToolbarConfiguration::defaultConfiguration();
    // The tool shown on top of the tool panel, while the panel is open.
    std::optional<WorkspaceTool> selectedTool;
    // The theme's effective brightness: the appearance button offers the other one.
    bool dark = false;
    // The account service's; none shows the still arrows.
    SyncActivityIndicator *syncActivity = nullptr;
    // The workspace's; borrowed.
    ToolbarAiOrchestrator *orchestrator = nullptr;
    std::function<CivilDate()> shownDate;
    std::function<void(CivilDate)> navigateToDate;
    std::function<void(QString)> openAiFeature;
    std::function<void(CalendarToolbarItem)> select;
    std::function<void()> toggleDataSync;
    std::function<void()> toggleAppearance;
    std::function<void()> openCalendars;
    std::function<void()> openSettings;
};

// The workspace's rail on the leading edge, top to bottom: the memo, a thin
// divider, the hold-to-talk region around the scrolling column of search, the
// assistant, data sync, the configured items and the more menu, then the
// appearance toggle, the calendars and the settings, 16 free below.
class WorkspaceRail : public ui::View {
    Q_OBJECT

public:
    explicit WorkspaceRail(WorkspaceRailInputs inputs, QWidget *parent = nullptr);
    ~WorkspaceRail() override;

    const WorkspaceRailInputs &inputs() const { return inputs_; }
    // The configured buttons are made again only when the configuration changes.
    void setInputs(WorkspaceRailInputs inputs);

    // The button of that identifier ("macos-search", "macos-toolbar-<item>", ...), or none.
    RailButton *button(const QString &key) const;
    RailButton *calendarsButton() const { return calendars_; }
    RailButton *moreButton() const { return more_; }
    DesktopSyncActivityIcon *syncIcon() const { return syncIcon_; }
    ToolbarVoiceRegion *voiceRegion() const { return region_; }
    QWidget *configuredColumn() const { return column_; }
    // The more menu at its button; completes when it has closed (and the choice ran).
    Task<> openMoreMenu();

    QSize sizeHint() const override;

protected:
    void rebuild() override;

private:
    RailButton *makeButton(const QString &key, QWidget *icon, std::function<void()> action, QWidget *parent,
                           bool first = false);
    RailButton *itemButton(CalendarToolbarItem item, QWidget *parent);
    void buildConfigured();
    void applyStates();
    void applySyncPhase();
    void listenToSync();
    void call(const std::function<void()> &action) const;

    WorkspaceRailInputs inputs_;
    QList<CalendarToolbarItem> shownItems_;
    bool menuOpen_ = false;
    Subscription syncListener_;

    RailButton *memo_ = nullptr;
    ToolbarVoiceRegion *region_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    QWidget *column_ = nullptr;
    QVBoxLayout *columnLayout_ = nullptr;
    RailButton *search_ = nullptr;
    RailButton *ai_ = nullptr;
    RailButton *dataSync_ = nullptr;
    DesktopSyncActivityIcon *syncIcon_ = nullptr;
    QWidget *configuredHolder_ = nullptr;
    QList<RailButton *> configured_;
    RailButton *more_ = nullptr;
    RailButton *appearance_ = nullptr;
    RailButton *calendars_ = nullptr;
    RailButton *settings_ = nullptr;
};

} // namespace app

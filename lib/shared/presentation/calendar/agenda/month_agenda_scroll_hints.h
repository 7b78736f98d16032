#pragma once

#include "shared/app/animation.h"
#include "shared/app/scroll_position.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/clock.h"
#include "shared/utils/observable.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

// Where the reading place was before a day's list changed: the offset and,
// for each row that was on screen, its top relative to the viewport.
struct MonthAgendaScrollPosition {
    struct Anchor {
        QString key;
        double offset = 0;
        bool operator==(const Anchor &) const = default;
    };
    double offset = 0;
    std::vector<Anchor> anchors;
    bool operator==(const MonthAgendaScrollPosition &) const = default;
};

// The scrolling part of the month agenda: it owns the list's offset, fades in
// an up or a down chevron while rows lie beyond the viewport, and keeps the
// first row still on screen where it was when the same day's rows change; a
// new day starts at the top. The compact form (the overflow popover) puts
// the chevrons in gutters above and below and adds a slim bar that stays.
class MonthAgendaScrollHints : public QWidget {
    Q_OBJECT

public:
    static constexpr double defaultRowExtent = 40;
    static constexpr double hintFadeMs = 200;

    struct Config {
        CivilDate date;
        // The event key of every row, in list order.
        QStringList keys;
        double defaultExtent = defaultRowExtent;
        // One per row; none: every row is `defaultExtent` high.
        std::optional<std::vector<double>> heights;
        bool compact = false;
    };

    explicit MonthAgendaScrollHints(Config config, QWidget *parent = nullptr, Clock &clock = Clock::instance());
    ~MonthAgendaScrollHints() override;

    // New rows: the same day keeps its place (captured now, restored after
    // the frame), another day goes back to the top.
    void setConfig(Config config);
    const Config &config() const { return config_; }

    // The list it scrolls; its height is set here (the rows, at least the viewport).
    void setContent(QWidget *content);
    QWidget *content() const { return content_; }

    ui::ScrollPosition &position() { return *position_; }
    const ui::ScrollPosition &position() const { return *position_; }

    bool hintUp() const { return hintUp_; }
    bool hintDown() const { return hintDown_; }
    // The padding above and below the list (compact form only).
    double gutter() const { return gutter_; }
    // The height the list shows at once.
    double viewportHeight() const;
    QWidget *upHint() const { return up_; }
    QWidget *downHint() const { return down_; }
    // Compact form only.
    QWidget *scrollBar() const { return bar_; }
    // A capture is waiting for its frame.
    const std::optional<MonthAgendaScrollPosition> &capturedPosition() const { return captured_; }

    // The summed height of the rows before `index`.
    double extentBefore(int index) const;
    static double extentBefore(int index, const std::optional<std::vector<double>> &heights, double defaultExtent);

    // The rows that were on screen at `offset`, measured from the top of the viewport.
    static MonthAgendaScrollPosition capture(const QStringList &keys, const std::optional<std::vector<double>> &heights,
                                             double defaultExtent, double offset, double minExtent,
                                             double viewportHeight);
    // Where the list goes for new rows: the first anchored row that still
    // exists keeps its distance from the top; else the old offset. Clamped.
    static double restoreTarget(const MonthAgendaScrollPosition &position, const QStringList &keys,
                                const std::optional<std::vector<double>> &heights, double defaultExtent,
                                double minExtent, double maxExtent);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void scheduleMetrics();
    void metricsAfterFrame();
    void updateHints();
    void relayout();
    double contentExtent() const;

    Config config_;
    Clock &clock_;
    std::shared_ptr<ui::ScrollPosition> position_;
    QPointer<QWidget> content_;
    QWidget *viewport_ = nullptr;
    QWidget *up_ = nullptr;
    QWidget *down_ = nullptr;
    QWidget *bar_ = nullptr;
    ui::Animation upFade_;
    ui::Animation downFade_;
    Subscription offsetListener_;
    Subscription noticeListener_;
    bool hintUp_ = false;
    bool hintDown_ = false;
    bool metricsScheduled_ = false;
    bool resetPending_ = false;
    bool listening_ = false;
    bool touchDragging_ = false;
    std::optional<MonthAgendaScrollPosition> captured_;
    double gutter_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

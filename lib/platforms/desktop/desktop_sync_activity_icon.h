#pragma once

#include "shared/app/animation.h"
#include "shared/app/theme.h"
#include "shared/services/account/sync_activity_indicator.h"

#include <QString>
#include <QWidget>
#include <memory>

namespace app {

// The rail's data-sync icon, 21 square: still circling arrows while nothing
// syncs, the arrows turning once every 1100 ms in the primary colour while a
// round runs (still with reduced motion), a check in a circle once it has
// synced. A new icon scales up from 0.6 and fades in over 260 ms as the old
// one does the reverse; it has no text of its own (its button names it).
class DesktopSyncActivityIcon : public ui::Themed<QWidget> {
    Q_OBJECT

public:
    static constexpr int kSize = 21;
    static constexpr qint64 kTurnMs = 1100;
    static constexpr qint64 kSwitchMs = 260;

    explicit DesktopSyncActivityIcon(SyncActivityPhase phase, QWidget *parent = nullptr);
    ~DesktopSyncActivityIcon() override;

    SyncActivityPhase phase() const { return phase_; }
    void setPhase(SyncActivityPhase phase);

    // "idle", "syncing" or "synced": what the icon shows.
    static QString keyOf(SyncActivityPhase phase);
    QString iconKey() const { return keyOf(phase_); }
    // The icon leaving while the switch runs; empty otherwise.
    const QString &outgoingKey() const { return outgoing_; }
    const ui::Animation &switchProgress() const { return switch_; }
    // The turn's controller, made at first use; none before.
    const ui::Animation *turns() const { return turns_.get(); }
    // The arrows' angle in degrees.
    double angle() const;

    QSize sizeHint() const override { return QSize(kSize, kSize); }

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *event) override;

private:
    void followPhase();
    void paintKey(QPainter &painter, const QString &key, double scale, double opacity) const;

    SyncActivityPhase phase_;
    QString outgoing_;
    ui::Animation switch_;
    std::unique_ptr<ui::Animation> turns_;
};

} // namespace app

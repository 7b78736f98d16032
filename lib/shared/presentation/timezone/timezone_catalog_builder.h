#pragma once

#include "shared/app/navigator.h"
#include "shared/app/view.h"
#include "shared/services/time/timezone_catalog.h"
#include "shared/services/time/timezone_clock.h"
#include "shared/utils/clock.h"
#include "shared/utils/observable.h"

#include <QPointer>
#include <functional>
#include <memory>

// Supplies a time-zone list with the catalogue of the view's language and a
// clock that stays right to the minute while the list can be seen. It holds
// the list's widgets (`setBody`) and, on every build, hands the content
// callback the current catalogue and clock; the content updates itself in
// place (a new clock only every minute, on a new locale or hour cycle).
//
// The catalogue shows at once (the loaded one, else bare zone ids) and is
// replaced when the language's names arrive. A 60-second timer on the clock
// runs only while the app is in the foreground, tickers are on here, the page
// is shown and its route is the current one (or it is in no route).
class TimezoneCatalogBuilder : public ui::View {
    Q_OBJECT

public:
    using Content = std::function<void(const TimezoneCatalog::Catalog &catalog,
                                       const std::shared_ptr<const TimezoneClock> &clock)>;

    explicit TimezoneCatalogBuilder(Content content, QWidget *parent = nullptr);
    ~TimezoneCatalogBuilder() override;

    // The widget the builder holds, filling it.
    void setBody(QWidget *body);

    const TimezoneCatalog::Catalog &catalog() const { return catalog_; }
    const std::shared_ptr<const TimezoneClock> &clock() const { return clock_; }
    const QString &shownTag() const { return tag_; }
    bool isRefreshing() const { return timer_.isActive(); }

    static constexpr qint64 kRefreshMs = 60'000;

protected:
    void rebuild() override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void loadCatalog(QString tag);
    void synchronizeClock();
    void onTick();
    bool shouldRefresh() const;
    void followNavigator();
    void refreshNow();

    Content content_;
    QString tag_;
    QString clockKey_;
    TimezoneCatalog::Catalog catalog_;
    std::shared_ptr<const TimezoneClock> clock_;
    ClockTimer timer_;
    bool foreground_ = true;
    Subscription lifecycle_;
    QPointer<ui::Navigator> navigator_;
};

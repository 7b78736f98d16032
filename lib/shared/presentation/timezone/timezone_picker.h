#pragma once

#include "shared/services/time/timezone_catalog.h"
#include "shared/services/time/timezone_clock.h"
#include "shared/utils/async.h"
#include "shared/utils/json_fwd.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class Heading;
class LinearBusyIndicator;
class QListView;
class TextField;
class TimezoneCatalogBuilder;

// The rows of the event's time-zone list: the reset row, the headings, the
// current, recent and matching zones and the no-match text. The list view
// paints only the rows in view, so the whole catalogue costs one item each.
class TimezoneListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum class Kind { reset, heading, zone, empty };
    enum Role { KeyRole = Qt::UserRole + 1, KindRole, ZoneRole, SelectedRole };

    struct Item {
        Kind kind = Kind::zone;
        QString key; // "event-timezone-reset", "event-timezone-recent-Asia/Tokyo", ...
        QString zoneId; // zone rows and the reset row
        QString text; // headings, the empty text, the reset row's title
        bool operator==(const Item &) const = default;
    };

    struct Content {
        // Begins every row's key: "event-timezone" gives "event-timezone-reset", ...
        QString keyPrefix = QStringLiteral("event-timezone");
        // A first row back to the app's zone.
        bool offersAppZone = true;
        TimezoneCatalog::Catalog catalog;
        std::shared_ptr<const TimezoneClock> clock;
        QString query;
        QString currentZone;
        QString appZone;
        QStringList recents; // stored order
        // Texts of the language.
        QString currentHeading, recentHeading, allHeading, resetTitle, emptyText;
    };

    explicit TimezoneListModel(QObject *parent = nullptr);

    // Lays the rows out again; when only the clock or names changed, the rows
    // stay and repaint (the list keeps its place).
    void setContent(Content content);
    void setBusy(bool busy);
    bool busy() const { return busy_; }

    const Item &item(int row) const { return items_[row]; }
    const QList<Item> &items() const { return items_; }
    int rowOfKey(const QString &key) const;
    const Content &content() const { return content_; }
    // The catalogue entry of a zone or reset row.
    TimezoneEntry entryOf(const Item &item) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QList<Item> build() const;

    Content content_;
    QList<Item> items_;
    bool busy_ = false;
};

// The page on which the user chooses a zone: a search field, the way back to
// the app's zone (for a timed event's zone), the current zone, the recent zones
// and the whole catalogue, each row with the zone's time and offset now. The
// route it is pushed on answers the chosen zone id, or none when left by the
// back button. What a choice stores before the page closes is `store`'s.
class TimezonePicker : public QWidget {
    Q_OBJECT

public:
    struct Options {
        // Begins the keys of the page and its rows.
        QString keyPrefix = QStringLiteral("event-timezone");
        bool offersAppZone = true;
        // What the message says when `store` fails.
        QString storeFailedKey =
            QStringLiteral("ui.event.timezone.picker.could_not_save_the_recent_timezone_please_retry");
    };

    // The event editor's picker.
    explicit TimezonePicker(QString currentZone, QWidget *parent = nullptr);
    TimezonePicker(QString currentZone, Options options, QWidget *parent = nullptr);

    const QString &currentZone() const { return currentZone_; }
    bool busy() const { return model_->busy(); }
    TimezoneListModel *model() const { return model_; }
    QListView *list() const { return list_; }
    TextField *searchField() const { return search_; }
    TimezoneCatalogBuilder *builder() const { return builder_; }

    // Chooses a zone: `store` runs first (with `remember`, the zone goes first
    // into the recent zones), then the page closes with it; when it fails the
    // page stays and says so. A second choice while the first is stored is ignored.
    Task<> select(QString zoneId, bool remember = true);

    // The stored list after choosing `zoneId`: it first, then the others without
    // repeats, only zones of the time-zone database, at most 5.
    static QStringList nextRecents(const QString &zoneId, const QStringList &stored, const QStringList &known);
    static constexpr int kMaxRecents = 5;

protected:
    // Stores what choosing the zone changes: by default only the recent zones, when `remember`.
    virtual Task<> store(QString zoneId, bool remember);
    // The settings change that puts `zoneId` first among the recent zones.
    Json recentsChange(const QString &zoneId);

private:
    void updateContent();
    void activate(const QModelIndex &index);
    void reportStoreFailure();

    QString currentZone_;
    Options options_;
    TimezoneCatalogBuilder *builder_;
    Heading *title_;
    TextField *search_;
    QWidget *clear_;
    LinearBusyIndicator *progress_;
    QListView *list_;
    TimezoneListModel *model_;
    TimezoneCatalog::Catalog catalog_;
    std::shared_ptr<const TimezoneClock> clock_;
};

// Opens the picker as a secondary page beside the editor (a panel of its own,
// or a page of the editor's panel); answers the chosen zone id.
Task<std::optional<QString>> pushTimezonePicker(QWidget *context, QString currentZone);

namespace event_routes {
inline const QString timezonePicker = QStringLiteral("/event-timezone");
} // namespace event_routes

#pragma once

#include "shared/app/view.h"
#include "shared/utils/async.h"
#include "shared/utils/observable.h"

#include <QHash>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class DataSyncService;
class DataSyncSession;
class PageHeader;
class QVBoxLayout;

// The page on which the user manages the calendars: shows or hides each, picks
// the default, adds, renames, recolours, deletes and shares one, and reads how
// much of a partly shared one is visible. Without a session it lists the
// workspace's calendars and changes them there; with one (expired or not) the
// account's, through the engine. Signing in or out switches it in place.
class CalendarManagementScreen : public ui::View {
    Q_OBJECT

public:
    // `service` none: the application scope's.
    explicit CalendarManagementScreen(QWidget *parent = nullptr, DataSyncService *service = nullptr);
    ~CalendarManagementScreen() override;

    // Pushes the page on the nearest navigator; completes when it has gone.
    static Task<> push(QWidget *context);

    bool busy() const { return busy_; }
    const std::optional<QString> &errorText() const { return error_; }

protected:
    void rebuild() override;

public:
    // What one row shows and does (built at every rebuild).
    struct RowSpec {
        QString keyId;
        QString name;
        quint32 color = 0;
        bool visible = true;
        bool editable = false;
        bool isDefault = false;
        bool partial = false;
        bool pending = false;
        qint64 revision = 1;
        std::function<void()> onVisibility, onDefault, onEdit, onShare, onDelete, onPartialInfo;
    };
    // The calendar the dialog edits; none creates one.
    struct EditTarget {
        QString id;
        QString name;
        quint32 color = 0;
        bool visible = true;
        qint64 revision = 1;
    };

private:
    DataSyncService &sync();
    void perform(std::function<Task<>()> operation);
    Task<> performTask(std::function<Task<>()> operation);
    Task<> deleteAfterAsking(QString name, std::function<Task<>()> operation);
    Task<> edit(std::optional<EditTarget> target);
    Task<> showPartialInfo(QString calendarId, QString name);
    void refresh();
    QWidget *buildRow(const RowSpec &row, bool mac);
    QString rowSignature(const RowSpec &row, bool mac) const;

    DataSyncService *service_;
    bool busy_ = false;
    std::optional<QString> error_;
    QPointer<QWidget> partialDialog_;
    std::shared_ptr<const DataSyncSession> partialSession_;
    Subscription listener_;
    PageHeader *pageHeader_ = nullptr;
    QVBoxLayout *column_ = nullptr;
    QList<QWidget *> transient_;
    QHash<QString, std::pair<QPointer<QWidget>, QString>> rows_;
};

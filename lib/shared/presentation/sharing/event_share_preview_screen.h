#pragma once

#include "shared/services/events/event_export_data.h"

#include <QString>
#include <QWidget>

// The share preview of events: the chosen events and days as they will be
// shared, for the event-service identity they were read under. This build
// shows the events' titles and days; the share actions come with the export.
class EventSharePreviewScreen : public QWidget {
    Q_OBJECT

public:
    static inline const QString routeName = QStringLiteral("/sharing/preview");

    EventSharePreviewScreen(EventExportData data, QString expectedIdentity, QWidget *parent = nullptr);

    const EventExportData &data() const { return data_; }
    const QString &expectedIdentity() const { return expectedIdentity_; }

private:
    EventExportData data_;
    QString expectedIdentity_;
};

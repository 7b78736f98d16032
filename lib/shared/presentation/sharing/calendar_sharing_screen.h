#pragma once

#include <QString>
#include <QWidget>

class CalendarSyncEngine;

// The page of one received invitation for the signed-in account.
class CalendarSharingScreen : public QWidget {
    Q_OBJECT

public:
    CalendarSharingScreen(CalendarSyncEngine &engine, QString resourceType, QString invitationId,
                          QWidget *parent = nullptr);
    const QString &resourceType() const { return resourceType_; }
    const QString &invitationId() const { return invitationId_; }

private:
    QString resourceType_;
    QString invitationId_;
};

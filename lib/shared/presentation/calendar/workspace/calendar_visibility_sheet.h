#pragma once

#include "shared/app/theme.h"
#include "shared/app/view.h"
#include "shared/models/mirvo_calendar.h"
#include "shared/utils/async.h"
#include "shared/utils/observable.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QString>
#include <vector>

class DataSyncService;
class PlainLabel;

// Opens the sheet in which the user shows or hides each calendar, or all at
// once, of the guest workspace or of the signed-in account, and from which
// the calendar management page opens. Completes when the sheet has closed.
Task<> showCalendarVisibilitySheet(QWidget *context);

namespace calendar_visibility {

// One calendar's row: a check box, the calendar's colour and its name. It
// never changes itself: a tap asks `onChanged` with the other value, and the
// row follows what is stored when the sheet is built again.
class CalendarRow : public ui::Themed<QAbstractButton> {
    Q_OBJECT

public:
    CalendarRow(const MirvoCalendar &calendar, QWidget *parent = nullptr);
    const MirvoCalendar &calendar() const { return calendar_; }
    QSize sizeHint() const override { return QSize(280, 56); }

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override {}

private:
    MirvoCalendar calendar_;
    PlainLabel *name_ = nullptr;
};

// What the sheet shows, drawn again whenever the workspace repository, the
// account service or its sync engine notifies.
class Sheet : public ui::View {
    Q_OBJECT

public:
    // The sheet's answer when the management page is to open after it.
    static constexpr bool openManagement = true;

    explicit Sheet(QWidget *parent = nullptr);

    QAbstractButton *allRow() const { return all_; }
    QAbstractButton *managementButton() const { return management_; }
    CalendarRow *row(const QString &calendarId) const;
    QList<CalendarRow *> rows() const { return rows_; }

protected:
    void rebuild() override;

private:
    void setAll(bool visible);
    void setOne(const MirvoCalendar &calendar, bool visible);

    QWidget *content_ = nullptr;
    QAbstractButton *all_ = nullptr;
    QAbstractButton *management_ = nullptr;
    QList<CalendarRow *> rows_;
    DataSyncService *listened_ = nullptr;
    Subscription syncListener_;
};

} // namespace calendar_visibility

#pragma once

#include "shared/models/app_settings.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/observable.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class MonthCalendarController;
class QLabel;

// The month and year of the controller's visible month between the phone
// navigation bar's steppers: year first for Chinese and Japanese (the era year
// in Japanese), month first otherwise. Shrinks to the room it has, never grows.
class MonthCalendarTitle : public QWidget {
    Q_OBJECT

public:
    struct Labels {
        QString year;
        QString month;
        // The era mode that shows both: the Gregorian year under the era year.
        std::optional<QString> gregorianYear;
        bool yearFirst = false;
        int lines() const { return gregorianYear ? 2 : 1; }
        bool operator==(const Labels &) const = default;
    };

    static Labels labels(const CivilDate &month, const QString &locale, const AppSettings &settings);

    MonthCalendarTitle(MonthCalendarController &controller, AppSettings settings, QString locale,
                       std::function<void()> onTap = {}, QWidget *parent = nullptr);

    void setSettings(AppSettings settings);
    void setLocale(QString locale);
    const Labels &shown() const { return labels_; }
    // The factor the labels are drawn at: at most 1.
    double scale() const { return scale_; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void place();
    QSizeF naturalSize() const;

    MonthCalendarController &controller_;
    AppSettings settings_;
    QString locale_;
    Labels labels_;
    double scale_ = 1;
    bool pressed_ = false;
    QLabel *month_ = nullptr;
    QLabel *year_ = nullptr;
    QLabel *gregorian_ = nullptr;
    Subscription subscription_;
};

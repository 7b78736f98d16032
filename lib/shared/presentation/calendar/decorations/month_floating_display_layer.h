#pragma once

#include "shared/models/app_settings.h"
#include "shared/models/calendar_event.h"
#include "shared/services/decorations/month_floating_display_store.h"
#include "shared/utils/async.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/observable.h"

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

// The texts and tint of one pinned date, as its card shows them.
struct MonthFloatingCardTexts {
    // 0 teal, past blue grey, future red; plain dates blue.
    static QColor tint(const MonthFloatingDisplay &entry, const CivilDate &selected, const CivilDate &today);
    // "MM-dd" for a plain date, else the countdown or distance text.
    static QString heading(const MonthFloatingDisplay &entry, const CivilDate &selected, const CivilDate &today,
                           const QString &locale);
    // The year before a plain date's heading: a Japanese era year with
    // `japaneseEra` in Japanese, else two digits; empty on other cards.
    static QString year(const MonthFloatingDisplay &entry, const AppSettings &settings, const QString &locale);
    // The weekday (with the lunar date in Chinese) on plain dates, else the civil date.
    static QString dateLine(const MonthFloatingDisplay &entry, const QString &locale);
};

// One pinned date: heading, date line, its first events and a close button.
class MonthFloatingDateCard : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        MonthFloatingDisplay entry;
        CivilDate selectedDate;
        CivilDate today;
        AppSettings settings = AppSettings::defaults();
        QString locale = QStringLiteral("en");
        std::vector<CalendarEvent> events;
        std::function<QColor(const CalendarEvent &)> colorOf;
        std::function<void()> onOpen;
        std::function<void()> onRemove;
    };

    explicit MonthFloatingDateCard(Inputs inputs, QWidget *parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return inputs_; }

    QString dateLineText() const { return MonthFloatingCardTexts::dateLine(inputs_.entry, inputs_.locale); }
    QString yearText() const { return MonthFloatingCardTexts::year(inputs_.entry, inputs_.settings, inputs_.locale); }
    QString headingText() const
    {
        return MonthFloatingCardTexts::heading(inputs_.entry, inputs_.selectedDate, inputs_.today, inputs_.locale);
    }
    QColor tint() const { return MonthFloatingCardTexts::tint(inputs_.entry, inputs_.selectedDate, inputs_.today); }
    // The events drawn as lines (at most two) and the count behind "+".
    int shownEvents() const { return int(std::min<size_t>(inputs_.events.size(), 2)); }
    int moreEvents() const { return std::max(0, int(inputs_.events.size()) - 2); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void syncChildren();
    QColor secondaryColor() const;

    Inputs inputs_;
    QWidget *openArea_ = nullptr;
    QWidget *closeButton_ = nullptr;
    QList<QPointer<QWidget>> eventLines_;
    QWidget *heading_ = nullptr;
};

// The pinned dates in a row over the top of the month grid: four cards fill
// the width with 12-pixel margins and 6-pixel gaps. It follows the store.
class MonthFloatingDisplayLayer : public QWidget {
    Q_OBJECT

public:
    static constexpr double margin = 12;
    static constexpr double gap = 6;
    static constexpr double cardHeight = 100;
    static constexpr double cardTop = 8;

    struct Inputs {
        CivilDate selectedDate;
        CivilDate today;
        AppSettings settings = AppSettings::defaults();
        QString locale = QStringLiteral("en");
        std::function<std::vector<CalendarEvent>(const CivilDate &)> eventsOn;
        std::function<void(const CivilDate &)> onOpen;
        std::function<QColor(const CalendarEvent &)> colorOf;
        // A removal failed: its text.
        std::function<void(const QString &)> onError;
    };

    MonthFloatingDisplayLayer(MonthFloatingDisplayStore &store, Inputs inputs, QWidget *parent = nullptr);

    void setInputs(Inputs inputs);
    // The cards' boxes for the layer's width, in store order.
    static std::vector<QRectF> cardRects(double width, int count);
    QList<MonthFloatingDateCard *> cards() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void layoutCards();
    void remove(QString id);

    MonthFloatingDisplayStore &store_;
    Inputs inputs_;
    Subscription subscription_;
    QList<QPointer<MonthFloatingDateCard>> cards_;
};

// Pins a date to the month by type name ("date", "countdown", "difference").
// A fifth date opens the "month-floating-limit" dialog; any other failure
// goes to `onError` with its text. Nothing is shown once `context` is gone.
Task<> pinMonthFloatingDate(QWidget *context, MonthFloatingDisplayStore &store, CivilDate date, QString typeName,
                            std::function<void(const QString &)> onError);

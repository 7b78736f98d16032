#pragma once

#include "shared/services/decorations/month_calendar_metadata.h"

#include <QAbstractButton>
#include <QFont>
#include <optional>

class CalendarWeatherIcon;

// The selected day's weather as a tap area that opens the weather page: the
// condition icon alone (the phone picker's panel), or the lowest and highest
// temperature before it (the desktop header's chip). Its tooltip is the
// condition text.
class DayWeatherChip : public QAbstractButton {
    Q_OBJECT

public:
    struct Content {
        MonthWeatherDay weather;
        // The surface under the icon.
        quint32 tint = 0;
        // With a text: the temperatures in this font and colour.
        bool withTemperatures = false;
        QFont font;
        quint32 textColor = 0;
        quint32 highlight = 0;
    };

    explicit DayWeatherChip(Content content, QWidget *parent = nullptr);

    const Content &content() const { return content_; }
    CalendarWeatherIcon *icon() const { return icon_; }
    // "2–10°": each rounded to a whole degree, halves away from zero.
    static QString temperatures(const MonthWeatherDay &weather);
    QString shownText() const { return content_.withTemperatures ? temperatures(content_.weather) : QString(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QRect iconSlot() const;

    Content content_;
    CalendarWeatherIcon *icon_ = nullptr;
    bool hovered_ = false;
};

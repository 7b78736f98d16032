#pragma once

#include "shared/app/view.h"
#include "shared/utils/civil_date.h"

#include <QAbstractButton>
#include <QFont>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class DayHeaderDateBlock;

// The week-number button of the desktop day header: the number alone when
// compact, else the label, with the label as its tooltip.
class DayHeaderWeekButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit DayHeaderWeekButton(QWidget *parent = nullptr);

    void setContent(int number, const QString &label, bool compact, const QFont &font, quint32 color,
                    quint32 highlight);
    bool isCompact() const { return compact_; }
    // What it shows.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    bool keyboardFocus_ = false;
    int number_ = 0;
    QString label_;
    bool compact_ = false;
    QFont font_;
    quint32 color_ = 0;
    quint32 highlight_ = 0;
    bool hovered_ = false;
};

// The header band of the selected day on desktop hosts: the date in large type
// with its weekday, a line of lunar text and holiday, and at the end the week
// button and the weather chip, beside the date on a wide band or below it on a
// narrow one (or when the text scale makes them too large to sit beside it).
// Follows the text scale. The day date picker wraps it in the date's gestures
// and its drop target.
class MacOSDayHeader : public ui::View {
    Q_OBJECT

public:
    struct Config {
        CivilDate date;
        // Lunar text and holiday joined by " · "; may be empty.
        QString details;
        quint32 background = 0;
        std::function<void()> onWeekTap;
        // Both none while week numbers are hidden.
        std::optional<int> weekNumber;
        std::optional<QString> weekLabel;
        // Makes the weather chip; none: no chip.
        std::function<QWidget *(QWidget *parent)> weather;
        bool isToday = false;
        int fontOffset = 0;
    };

    explicit MacOSDayHeader(Config config, QWidget *parent = nullptr);

    const Config &config() const { return config_; }
    void setConfig(Config config);

    // An acceptable event is held over the band: a border in the primary colour.
    void setDropHighlight(bool on);
    bool dropHighlight() const { return dropHighlight_; }

    // The layout of the last build (tests).
    bool controlsBeside() const { return row_; }
    bool hasControls() const;
    DayHeaderDateBlock *dateBlock() const { return block_; }
    DayHeaderWeekButton *weekButton() const { return week_; }
    QWidget *weatherChip() const { return weather_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kMinHeight = 88;
    static constexpr int kPaddingX = 18;
    static constexpr int kPaddingY = 16;

protected:
    void rebuild() override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Placement {
        bool row = false;
        bool compact = false;
        QRect block;
        QRect week;
        QRect weather;
        int height = kMinHeight;
    };
    Placement place(int width) const;
    QSize weekSize(bool compact) const;
    QSize weatherSize() const;
    void apply();

    Config config_;
    bool dropHighlight_ = false;
    double textScale_ = 1.0;
    bool row_ = false;
    DayHeaderDateBlock *block_ = nullptr;
    DayHeaderWeekButton *week_ = nullptr;
    QPointer<QWidget> weather_;
};

// The date block of the header: "MMMd" and the weekday on one line that wraps,
// then the details. Marked as a button named by the long date.
class DayHeaderDateBlock : public QWidget {
    Q_OBJECT

public:
    struct Content {
        QString date;
        QString weekday;
        QString details;
        QFont dateFont, weekdayFont, detailsFont;
        quint32 dateColor = 0;
        quint32 secondaryColor = 0;
    };

    explicit DayHeaderDateBlock(QWidget *parent = nullptr);
    void setContent(Content content);
    const Content &content() const { return content_; }

    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    // The width it takes when nothing wraps.
    int naturalWidth() const;
    QSize sizeHint() const override;

    // Whether the weekday went to a line of its own at the current width.
    bool weekdayWrapped() const { return wrapped(width()); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool wrapped(int width) const;
    int dateLineHeight() const;
    int weekdayLineHeight() const;
    int detailsLineHeight() const;

    Content content_;
};

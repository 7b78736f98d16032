#pragma once

#include "shared/app/theme.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/utils/civil_date.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>
#include <functional>

namespace week_header {

// The week's first and last day: "MMMd" – "MMMd" when both lie in one year,
// else "yMMMd" – "yMMMd", in the date locale.
QString rangeText(const CivilDate &first, const CivilDate &last, const QString &locale);

} // namespace week_header

// The previous and next buttons of the week header: a chevron at 14 in a
// 32 x 32 square, tinted on hover and press, no splash.
class WeekHeaderStepButton : public ui::Themed<QAbstractButton> {
    Q_OBJECT

public:
    static constexpr int side = 32;
    static constexpr int glyphSize = 14;

    WeekHeaderStepButton(Glyph glyph, QWidget *parent);
    Glyph glyph() const { return glyph_; }

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Glyph glyph_;
};

// The middle of the week header: the week's range in one line and, below it,
// its week number, centred; it opens the year's weeks.
class WeekHeaderTitleButton : public ui::Themed<QAbstractButton> {
    Q_OBJECT

public:
    static constexpr int minHeight = 32;

    WeekHeaderTitleButton(QWidget *parent);

    void setContent(QString range, QString weekNumber, bool showWeekNumber, int fontOffset);
    const QString &range() const { return range_; }
    // Empty while week numbers are off.
    QString shownWeekNumber() const { return showWeekNumber_ ? weekNumber_ : QString(); }
    QFont rangeFont() const;
    QFont weekNumberFont() const;
    // The range as drawn at the current width (elided to one line).
    QString drawnRange() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int rangeLineHeight() const;
    int weekLineHeight() const;

    QString range_;
    QString weekNumber_;
    bool showWeekNumber_ = true;
    int fontOffset_ = 0;
};

// The week screen's header on desktop hosts, keyed "macos-week-header": the
// previous button, the title filling the middle and the next button, 8 apart,
// at least 56 high over a hairline of the outline-variant colour.
class WeekCalendarHeader : public ui::Themed<QWidget> {
    Q_OBJECT

public:
    static constexpr int minHeight = 56;
    static constexpr int gap = 8;
    static constexpr int paddingX = 12;
    static constexpr int paddingY = 8;

    struct Config {
        QString range;
        QString weekNumber;
        bool showWeekNumber = true;
        int fontOffset = 0;
        QString tooltip;
        QString previousTooltip;
        QString nextTooltip;
        bool previousEnabled = true;
        bool nextEnabled = true;
        std::function<void()> onPrevious;
        std::function<void()> onNext;
        std::function<void()> onTitle;
    };

    explicit WeekCalendarHeader(QWidget *parent = nullptr);

    void setConfig(Config config);
    const Config &config() const { return config_; }

    WeekHeaderStepButton *previousButton() const { return previous_; }
    WeekHeaderStepButton *nextButton() const { return next_; }
    WeekHeaderTitleButton *titleButton() const { return title_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    Config config_;
    WeekHeaderStepButton *previous_;
    WeekHeaderTitleButton *title_;
    WeekHeaderStepButton *next_;
};

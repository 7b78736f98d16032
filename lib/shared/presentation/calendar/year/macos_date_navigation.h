#pragma once

#include "shared/app/theme.h"
#include "shared/app/view.h"
#include "shared/utils/async.h"
#include "shared/utils/civil_date.h"

#include <QAbstractButton>
#include <QString>
#include <functional>
#include <optional>

class IconButton;

// The period title of a date navigation: a button that shows one line, shrunk
// to fit its width, in the given font and the on-surface colour.
class DateNavigationTitle : public ui::Themed<QAbstractButton> {
    Q_OBJECT

public:
    explicit DateNavigationTitle(QWidget *parent = nullptr);

    void setTitleFont(const QFont &font);
    const QFont &titleFont() const { return font_; }

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *event) override;

private:
    QFont font_;
};

// Steps through periods: previous year, previous month, the period title,
// next month and next year, in a row `height` high. Each arrow is a square
// button `buttonSize` wide, the year's beside the month's with `spacing`
// between them; the title takes the width between. An arrow without an
// action is disabled. Identifiers are the prefix followed by
// "-previous-year", "-previous-month", "-title", "-next-month", "-next-year".
class MacOSDateNavigation : public ui::View {
    Q_OBJECT

public:
    struct Config {
        QString title;
        QString identifierPrefix = QStringLiteral("macos");
        std::function<void()> onTitle;
        std::function<void()> onPreviousYear;
        std::function<void()> onPreviousMonth;
        std::function<void()> onNextMonth;
        std::function<void()> onNextYear;
        double titleSize = 28;
        double buttonSize = 36;
        double spacing = 4;
        double height = 44;
        // The theme's style the title is drawn in, at `titleSize`.
        ui::TextTheme::Style titleStyle = ui::TextTheme::titleLarge;
        // None: the style's own.
        std::optional<double> letterSpacing;
    };

    explicit MacOSDateNavigation(Config config, QWidget *parent = nullptr);

    const Config &config() const { return config_; }
    void setConfig(Config config);

    // The width the arrows and their spacing take: 4 buttons and 2 gaps.
    static double controlsWidth(double buttonSize, double spacing) { return 4 * buttonSize + 2 * spacing; }

    IconButton *previousYearButton() const { return previousYear_; }
    IconButton *previousMonthButton() const { return previousMonth_; }
    DateNavigationTitle *titleButton() const { return title_; }
    IconButton *nextMonthButton() const { return nextMonth_; }
    IconButton *nextYearButton() const { return nextYear_; }

    QSize sizeHint() const override;

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void apply();
    void place();

    Config config_;
    IconButton *previousYear_;
    IconButton *previousMonth_;
    DateNavigationTitle *title_;
    IconButton *nextMonth_;
    IconButton *nextYear_;
};

// The date picker of the desktop shells: a day between 0001-01-01 and
// 9999-12-31, starting at `selected` (held within that range), with `today`
// for its Today button; none when dismissed.
Task<std::optional<CivilDate>> showMacOSDatePicker(QWidget *context, CivilDate selected, CivilDate today);

#pragma once

#include "shared/app/theme.h"
#include "shared/models/app_settings.h"

#include <QColor>
#include <QWidget>
#include <optional>

// The backdrop behind the calendar's header strips, for the settings. The
// seasonal art and the live weather motion are not drawn yet: it fills its
// box with the base colour, else the theme's low surface container, and
// takes no pointer input.
class CalendarThemeHeaderBackground : public ui::Themed<QWidget> {
public:
    struct Config {
        AppSettings settings = AppSettings::windowsDefaults();
        // How far the art is shifted up (a scrolled header).
        double verticalOffset = 0;
        // The view is active: the art may move.
        bool motionAllowed = true;
        std::optional<QColor> baseColor;
    };

    explicit CalendarThemeHeaderBackground(Config config, QWidget *parent = nullptr);

    const Config &config() const { return config_; }
    void setConfig(Config config);
    // What it fills with now.
    QColor fill() const;

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *event) override;

private:
    Config config_;
};

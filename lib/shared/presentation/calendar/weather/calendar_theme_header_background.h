#pragma once

#include "shared/models/app_settings.h"

#include <QColor>
#include <QWidget>
#include <optional>

// The art behind a header band (the toolbar of the desktop workspace). It
// draws nothing yet: no seasonal artwork or weather motion ships with this
// build, so the band shows what lies beneath. It never takes pointer input.
class CalendarThemeHeaderBackground : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        AppSettings settings;
        // How far the art is shifted, in logical pixels.
        double artOffset = 0;
        bool animationAllowed = true;
        std::optional<QColor> baseColor;
        bool compact = false;
        bool seasonalMotion = false;
    };

    explicit CalendarThemeHeaderBackground(Inputs inputs, QWidget *parent = nullptr);

    const Inputs &inputs() const { return inputs_; }
    void setInputs(Inputs inputs);

private:
    Inputs inputs_;
};

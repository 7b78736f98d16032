#pragma once

#include "shared/app/theme.h"
#include "shared/utils/async.h"

#include <QWidget>
#include <optional>

class AppAlertDialog;
class PlainLabel;
class Slider;

// A colour in the HSV model: alpha 0–1, hue 0–360 degrees, saturation and
// value 0–1. The conversions are Qt's own (QColor).
struct HsvColor {
    double alpha = 1;
    double hue = 0;
    double saturation = 0;
    double value = 0;

    // A grey has no hue of its own: it is 0.
    static HsvColor fromArgb(quint32 argb);
    // Alpha is kept as it is, to the byte.
    quint32 toArgb() const;
    // The pure colour of the hue (saturation, value and alpha 1).
    quint32 hueArgb() const;
    bool operator==(const HsvColor &) const = default;
};

// "#" and the colour's red, green and blue bytes as upper-case hexadecimal.
QString colorPickerHex(quint32 argb);

// The saturation and brightness field of the colour picker: white to the pure
// hue from left to right, darkening to black downwards, with a ringed marker at
// the working colour. A press and a drag anywhere on it choose saturation and
// brightness under the pointer.
class ColorSpectrumField : public QWidget {
    Q_OBJECT

public:
    static constexpr int fieldHeight = 150;
    static constexpr int radius = 8;
    // The marker's centre keeps this far inside the field.
    static constexpr int markerInset = 7;
    static constexpr double markerRadius = 6;

    explicit ColorSpectrumField(QWidget *parent = nullptr);

    const HsvColor &color() const { return color_; }
    // Repaints only when a component changed.
    void setColor(const HsvColor &color);
    QPointF markerCentre() const;
    // Saturation and value for a point of the field, clamped to 0..1.
    std::pair<double, double> saturationValueAt(QPointF point) const;

    QSize sizeHint() const override { return QSize(320, fieldHeight); }

signals:
    void picked(double saturation, double value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    HsvColor color_;
    bool dragging_ = false;
};

// The colour picker's content: the spectrum field, the preview circle with the
// hexadecimal code, and the hue, saturation and brightness sliders, each under
// its caption with its value.
class CalendarColorPickerContent : public ui::Themed<QWidget> {
    Q_OBJECT

public:
    static constexpr int contentWidth = 320;

    struct Texts {
        QString hue, saturation, brightness;
    };

    CalendarColorPickerContent(quint32 initialArgb, Texts texts, QWidget *parent = nullptr);

    const HsvColor &color() const { return color_; }
    void setColor(const HsvColor &color);
    quint32 argb() const { return color_.toArgb(); }

    ColorSpectrumField *spectrum() const { return spectrum_; }
    PlainLabel *hex() const { return hex_; }
    QWidget *swatch() const { return swatch_; }
    Slider *hueSlider() const { return hue_; }
    Slider *saturationSlider() const { return saturation_; }
    Slider *brightnessSlider() const { return brightness_; }
    PlainLabel *hueValue() const { return hueValue_; }
    PlainLabel *saturationValue() const { return saturationValue_; }
    PlainLabel *brightnessValue() const { return brightnessValue_; }

    QSize sizeHint() const override;

protected:
    void applyTheme(const ui::ThemeData &theme) override;

private:
    void present();

    HsvColor color_;
    ColorSpectrumField *spectrum_ = nullptr;
    QWidget *swatch_ = nullptr;
    PlainLabel *hex_ = nullptr;
    Slider *hue_ = nullptr;
    Slider *saturation_ = nullptr;
    Slider *brightness_ = nullptr;
    PlainLabel *hueValue_ = nullptr;
    PlainLabel *saturationValue_ = nullptr;
    PlainLabel *brightnessValue_ = nullptr;
    QList<PlainLabel *> captions_;
};

// Opens the colour picker (an alert dialog with Cancel and Done, Enter meaning
// Done) on the root navigator, or on the panel's own inside a
// desktop panel. Answers the chosen colour as ARGB with the initial alpha, or
// none when cancelled or dismissed (Escape, a tap outside).
Task<std::optional<quint32>> showCalendarColorPicker(QWidget *context, quint32 initialArgb);

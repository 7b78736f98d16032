/*
 * Lets the user edit a packed ARGB colour by hue, saturation and brightness in a dialog. The
 * content widget holds one HSV colour as the state; the spectrum field and the sliders report what
 * the user does, and each handler changes a copy and passes it to setColor. That stores it and
 * calls present(), which writes it back to all the controls and labels, so they stay in step.
 * Keeping HSV rather than ARGB preserves the hue while the colour is grey or black. The ARGB value
 * is packed again for display and for the answer given by Done.
 */
#include "shared/presentation/common/dialogs/calendar_color_picker.h"

#include "shared/app/navigator.h"
#include "shared/app/theme.h"
#include "shared/app/view.h"
#include "shared/presentation/common/dialogs/app_alert_dialog.h"
#include "shared/presentation/common/dialogs/common_routes.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/slider.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/services/decorations/calendar_color_math.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"

#include <QColor>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kGap = 12;
constexpr int kSwatch = 32;

// Changes the text colour alone and keeps the other roles of the widget's palette.
void setForeground(QWidget *widget, const QColor &color)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    widget->setPalette(p);
}

// The circle of the working colour, edged in the theme's outline.
class ColorSwatch : public QWidget {
public:
    explicit ColorSwatch(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("color-picker-swatch"));
        setFixedSize(kSwatch, kSwatch);
    }
    void setArgb(quint32 argb)
    {
        argb_ = argb;
        update();
    }
    quint32 argb() const { return argb_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ui::roleColor(ui::Theme::read(this).scheme().outline), 1));
        // fromRgba keeps the alpha byte, so a translucent colour is also drawn translucent.
        p.setBrush(QColor::fromRgba(argb_));
        // Inset by half the pen's width, so the 1-pixel outline lies wholly inside the 32-pixel
        // widget instead of being cut at its edge.
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    quint32 argb_ = 0;
};

// Rounded for display only; the colour keeps its full precision. A hue of 359.6 reads as 360
// degrees, a fraction of 0.126 as 13%.
QString wholeDegrees(double hue) { return QString::number(std::lround(hue)) + QChar(0x00B0); }
QString percent(double fraction) { return QString::number(std::lround(fraction * 100)) + QLatin1Char('%'); }

} // namespace

HsvColor HsvColor::fromArgb(quint32 argb)
{
    float h = 0, s = 0, v = 0, a = 0;
    QColor::fromRgba(argb).getHsvF(&h, &s, &v, &a);
    HsvColor c;
    // Taken from the top byte directly: 0x80 becomes 128/255, which toArgb rounds back to 128.
    c.alpha = ((argb >> 24) & 0xFF) / 255.0;
    // Qt reports a negative hue for greys, which have none; they start at 0. Other hues are scaled
    // from 0..1 to degrees, so 0.5 becomes 180.
    c.hue = h < 0 ? 0.0 : double(h) * 360.0;
    c.saturation = s;
    c.value = v;
    return c;
}

quint32 HsvColor::toArgb() const
{
    // Clamped first, then wrapped, so 360 becomes 0 and both ends of the hue slider give the same
    // red. A hue of 120 goes to Qt as one third.
    const double h = std::fmod(std::clamp(hue, 0.0, 360.0), 360.0) / 360.0;
    const QColor rgb = QColor::fromHsvF(float(h), float(std::clamp(saturation, 0.0, 1.0)),
                                        float(std::clamp(value, 0.0, 1.0)));
    const quint32 a = quint32(std::lround(std::clamp(alpha, 0.0, 1.0) * 255));
    return calendar_colors::withAlpha(rgb.rgb(), int(a));
}

// The pure hue, opaque and at full saturation and value: the colour at the right end of the
// spectrum's horizontal gradient.
quint32 HsvColor::hueArgb() const { return HsvColor{1, hue, 1, 1}.toArgb(); }

// Padding to eight digits before dropping the two alpha digits keeps the colour whole when alpha
// is low: 0x000000FF is written "000000FF" and gives "#0000FF".
QString colorPickerHex(quint32 argb)
{
    return QLatin1Char('#') + QStringLiteral("%1").arg(argb, 8, 16, QLatin1Char('0')).toUpper().mid(2);
}

ColorSpectrumField::ColorSpectrumField(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("color-picker-spectrum"));
    setFixedHeight(fieldHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::CrossCursor);
}

// Stores and repaints without emitting `picked`, so being updated by the content widget cannot
// start another round.
void ColorSpectrumField::setColor(const HsvColor &color)
{
    if (color == color_)
        return;
    color_ = color;
    update();
}

// Saturation runs left to right and value bottom to top: at a width of 200, saturation 0.5 puts
// the centre at x 100. Near an edge the marker stops at markerInset although the colour itself
// goes to the limit. The std::max keeps the upper bound from falling below the lower one in a very
// small field, which std::clamp does not allow.
QPointF ColorSpectrumField::markerCentre() const
{
    const double w = width(), h = height();
    const double x = std::clamp(color_.saturation * w, double(markerInset), std::max(double(markerInset), w - markerInset));
    const double y =
        std::clamp((1 - color_.value) * h, double(markerInset), std::max(double(markerInset), h - markerInset));
    return QPointF(x, y);
}

// Turns a position into saturation and value, without the marker's inset, so the edges give
// exactly 0 and 1. Positions outside are held at the nearest edge: at a width of 200, x 250 gives
// saturation 1. The width counts as at least 1 to avoid dividing by zero; the height is the fixed
// fieldHeight.
std::pair<double, double> ColorSpectrumField::saturationValueAt(QPointF point) const
{
    const double w = std::max(1, width());
    return {std::clamp(point.x() / w, 0.0, 1.0), std::clamp(1 - point.y() / fieldHeight, 0.0, 1.0)};
}

void ColorSpectrumField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    p.setClipPath(shape);
    // Two layers make the field: white to the pure hue across gives saturation, then clear to
    // black downwards gives value. The black layer must be painted second, as it darkens the
    // first.
    QLinearGradient across(box.topLeft(), box.topRight());
    across.setColorAt(0, Qt::white);
    across.setColorAt(1, QColor::fromRgba(color_.hueArgb()));
    p.fillRect(box, across);
    QLinearGradient down(box.topLeft(), box.bottomLeft());
    down.setColorAt(0, QColor(0, 0, 0, 0));
    down.setColorAt(1, Qt::black);
    p.fillRect(box, down);
    // The clip ends before the marker is drawn, so the rounded corners do not cut into its ring.
    p.setClipping(false);
    const QPointF centre = markerCentre();
    p.setBrush(Qt::NoBrush);
    // The same circle is stroked twice, 3 wide and then 1.5 wide on top, which leaves 0.75 of the
    // outer colour on either side of the inner one.
    p.setPen(QPen(ui::roleColor(ui::tokens::pickerMarkerOuter), 3));
    p.drawEllipse(centre, markerRadius, markerRadius);
    p.setPen(QPen(ui::roleColor(ui::tokens::pickerMarkerInner), 1.5));
    p.drawEllipse(centre, markerRadius, markerRadius);
}

// A left press picks at once, without waiting for a move. The field does not change its own
// colour; the marker moves when the listener answers with setColor.
void ColorSpectrumField::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    dragging_ = true;
    const auto [s, v] = saturationValueAt(event->position());
    emit picked(s, v);
    event->accept();
}

// Qt keeps sending moves to the pressed widget when the pointer leaves it, so a drag may go on
// outside, where saturationValueAt holds it at the edge.
void ColorSpectrumField::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging_) {
        event->ignore();
        return;
    }
    const auto [s, v] = saturationValueAt(event->position());
    emit picked(s, v);
    event->accept();
}

// Emits nothing: the press and the moves have already reported their positions.
void ColorSpectrumField::mouseReleaseEvent(QMouseEvent *event)
{
    dragging_ = false;
    event->accept();
}

// The initial colour is stored before any control exists; the controls are then built and
// connected, and present() fills them.
CalendarColorPickerContent::CalendarColorPickerContent(quint32 initialArgb, Texts texts, QWidget *parent)
    : Themed(parent), color_(HsvColor::fromArgb(initialArgb))
{
    setObjectName(QStringLiteral("color-picker-content"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    spectrum_ = new ColorSpectrumField(this);
    column->addWidget(spectrum_);
    // Saturation and value change together in one copy, so a drag step causes a single update and
    // leaves the hue as it was.
    connect(spectrum_, &ColorSpectrumField::picked, this, [this](double s, double v) {
        HsvColor next = color_;
        next.saturation = s;
        next.value = v;
        setColor(next);
    });
    column->addSpacing(kGap);

    auto *preview = new QHBoxLayout;
    preview->setSpacing(kGap);
    auto *swatch = new ColorSwatch(this);
    swatch_ = swatch;
    preview->addWidget(swatch_);
    hex_ = new PlainLabel(this);
    hex_->setObjectName(QStringLiteral("color-picker-hex"));
    hex_->setTextStyle(ui::TextTheme::titleMedium);
    hex_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    preview->addWidget(hex_, 1);
    column->addLayout(preview);
    column->addSpacing(kGap);

    // Builds a caption, a value label and a slider under them. The label comes back through the
    // reference to the member pointer, the slider as the result, and the caption joins captions_
    // so that applyTheme can colour it.
    const auto block = [this, column](const QString &name, const QString &caption, double maximum,
                                      PlainLabel *&valueLabel) {
        auto *row = new QHBoxLayout;
        auto *title = new PlainLabel(caption, this);
        title->setTextStyle(ui::TextTheme::labelMedium);
        captions_.append(title);
        valueLabel = new PlainLabel(this);
        valueLabel->setObjectName(QStringLiteral("color-picker-") + name + QStringLiteral("-value"));
        valueLabel->setTextStyle(ui::TextTheme::labelMedium);
        valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(title, 1);
        row->addWidget(valueLabel);
        column->addLayout(row);
        auto *slider = new Slider(0, maximum, this);
        slider->setObjectName(QStringLiteral("color-picker-") + name);
        slider->setAccessibleName(caption);
        column->addWidget(slider);
        return slider;
    };
    // The slider ranges match the units of HsvColor, degrees for the hue and fractions for the
    // other two, so the handlers below store the values unconverted.
    hue_ = block(QStringLiteral("hue"), texts.hue, 360, hueValue_);
    saturation_ = block(QStringLiteral("saturation"), texts.saturation, 1, saturationValue_);
    brightness_ = block(QStringLiteral("brightness"), texts.brightness, 1, brightnessValue_);
    // At saturation 0 a new hue leaves the ARGB colour unchanged, but it is still stored and shows
    // once saturation is raised.
    connect(hue_, &Slider::moved, this, [this](double v) {
        HsvColor next = color_;
        next.hue = v;
        setColor(next);
    });
    connect(saturation_, &Slider::moved, this, [this](double v) {
        HsvColor next = color_;
        next.saturation = v;
        setColor(next);
    });
    connect(brightness_, &Slider::moved, this, [this](double v) {
        HsvColor next = color_;
        next.value = v;
        setColor(next);
    });
    // Called directly, because setColor returns early for the colour already held and would leave
    // the controls unfilled.
    present();
    applyTheme(ui::Theme::read(this));
}

void CalendarColorPickerContent::setColor(const HsvColor &color)
{
    HsvColor next = color;
    // Alpha stays the initial colour's while the picker is open.
    next.alpha = color_.alpha;
    // Compared as HSV, not ARGB, so a hue change on grey still counts. A control that reports back
    // the value it was just given ends here instead of looping.
    if (next == color_)
        return;
    color_ = next;
    present();
}

// Copies color_ into the controls, and needs all of them to exist.
void CalendarColorPickerContent::present()
{
    spectrum_->setColor(color_);
    const quint32 argb = color_.toArgb();
    // The cast holds because the constructor sets swatch_ to a ColorSwatch.
    static_cast<ColorSwatch *>(swatch_)->setArgb(argb);
    hex_->setText(colorPickerHex(argb));
    // The sliders are set from the HSV state, not from the packed colour: a colour dragged down to
    // black would otherwise lose its hue and saturation.
    hue_->setDoubleValue(color_.hue);
    saturation_->setDoubleValue(color_.saturation);
    brightness_->setDoubleValue(color_.value);
    hueValue_->setText(wholeDegrees(color_.hue));
    saturationValue_->setText(percent(color_.saturation));
    brightnessValue_->setText(percent(color_.value));
    // Reuses the label texts, so it must follow their update; assistive technology gets the
    // rounded values with their units.
    hue_->setAccessibleDescription(hueValue_->text());
    saturation_->setAccessibleDescription(saturationValue_->text());
    brightness_->setAccessibleDescription(brightnessValue_->text());
}

QSize CalendarColorPickerContent::sizeHint() const
{
    return QSize(contentWidth, layout()->sizeHint().height());
}

void CalendarColorPickerContent::applyTheme(const ui::ThemeData &theme)
{
    const ColorScheme &s = theme.scheme();
    setForeground(hex_, ui::roleColor(s.onSurface));
    for (PlainLabel *caption : captions_)
        setForeground(caption, ui::roleColor(s.onSurfaceVariant));
    for (PlainLabel *value : {hueValue_, saturationValue_, brightnessValue_})
        setForeground(value, ui::roleColor(s.onSurfaceVariant));
    // The swatch reads its outline colour from the theme while painting, so a repaint is enough.
    swatch_->update();
}

Task<std::optional<quint32>> showCalendarColorPicker(QWidget *context, quint32 initialArgb)
{
    if (!ui::isMounted(context))
        co_return std::nullopt;
    // Inside a desktop panel the dialog opens on the nearest navigator, elsewhere on the root one.
    const bool root = !DesktopPanelRoute::isInside(context);
    QPointer<ui::Navigator> navigator = root ? ui::Navigator::rootOf(context) : ui::Navigator::maybeOf(context);
    if (!navigator)
        co_return std::nullopt;
    // The texts are read before the push and copied into the route's builder, which then does not
    // need `context`.
    const AppStrings strings = viewStrings(context);
    const QString title = strings.t(QStringLiteral("ui.calendar.management.color_picker"));
    const QString cancel = strings.t(QStringLiteral("common.cancel"));
    const QString done = strings.t(QStringLiteral("common.done"));
    const CalendarColorPickerContent::Texts texts{strings.t(QStringLiteral("ui.color.picker.dialog.hue")),
                                                  strings.t(QStringLiteral("ui.color.picker.dialog.saturation")),
                                                  strings.t(QStringLiteral("ui.color.picker.dialog.brightness"))};
    auto *route = ui::dialogRoute<quint32>(
        common_routes::colorPicker, [initialArgb, title, cancel, done, texts](QWidget *parent) -> QWidget * {
            auto *dialog = new AppAlertDialog(QStringLiteral("color-picker-dialog"), title, QString(), {}, -1, parent);
            // The content scrolls where the window is too low for it; the dialog does not.
            // Made inside the dialog, so that it takes the dialog's theme from the start.
            auto *scroll = new QScrollArea(dialog);
            scroll->setObjectName(QStringLiteral("color-picker-scroll"));
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            // Lets the content follow the viewport's width, and the spectrum widen with it.
            scroll->setWidgetResizable(true);
            scroll->viewport()->setAutoFillBackground(false);
            dialog->setContent(scroll);
            auto *content = new CalendarColorPickerContent(initialArgb, texts, scroll->viewport());
            scroll->setWidget(content);
            // Must come after setWidget, which turns the background fill on; off, the dialog's
            // surface shows through.
            content->setAutoFillBackground(false);
            // Closing without a value leaves the awaited answer empty.
            dialog->addAction({QStringLiteral("cancel-color-picker"), cancel, [dialog] { ui::popRouteOf(dialog); }});
            // The colour is read at the press, so the answer is the one last set, with the initial
            // alpha.
            dialog->addAction({QStringLiteral("confirm-color-picker"), done,
                               [dialog, content] { ui::popRouteOf(dialog, content->argb()); },
                               AppAlertDialog::Style::filled});
            return dialog;
        });
    route->setBarrierLabel(ui::dismissLabel());
    auto answer = navigator->push(route);
    co_return co_await std::move(answer);
}

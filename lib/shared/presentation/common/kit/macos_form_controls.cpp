/*
 * Lays out and paints the parts of a form in one desktop style: a row with a label and a control,
 * a push button, a strip of segments and a switch. Each is set up from a Config and takes its
 * fonts and colours from the theme last applied. The strip and the switch do not change their own
 * value: a tap or key goes to the owner's callback, and the owner answers through setSelected or
 * setValue, which also starts the animation. The row computes its geometry in one function, used
 * both to answer for its height and to place its children.
 */
#include "shared/presentation/common/kit/macos_form_controls.h"

#include "shared/presentation/common/kit/elided_label.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kPadX = 12;
constexpr int kPadY = 7;
constexpr int kLeadingSize = 16;
constexpr int kLeadingGap = 10;
// Between label and control when they stand side by side; kStackGap separates them when the
// control goes below.
constexpr int kTrailingGap = 16;
constexpr int kStackGap = 8;
constexpr int kSubtitleGap = 3;

// Switch colours that are fixed here instead of coming from the colour scheme; the two track
// colours follow the theme's brightness.
constexpr quint32 kTrackOffDark = 0xFF626266u;
constexpr quint32 kTrackOffLight = 0xFFC8C8CDu;
constexpr quint32 kKnobDisabled = 0xFFE5E5E7u;
constexpr quint32 kKnobShadow = 0x26000000u;

// Linear in each channel, alpha included: t = 0 gives a, t = 1 gives b. Channels are not weighted
// by alpha, so transparent to opaque red at 0.25 gives red 0.25 with alpha 0.25.
QColor mix(const QColor &a, const QColor &b, double t)
{
    const auto lerp = [t](float x, float y) { return x + (y - x) * float(t); };
    QColor c;
    c.setRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()), lerp(a.blueF(), b.blueF()),
              lerp(a.alphaF(), b.alphaF()));
    return c;
}

// A role of 0 counts as not set by the scheme.
quint32 orElse(quint32 role, quint32 fallback) { return role ? role : fallback; }

// Default text of what a row holds: its font and colour reach every label inside.
void styleTrailing(QWidget *trailing, const ui::ThemeData &theme, const QColor &color)
{
    QFont font = styledFont(theme, ui::TextTheme::bodyMedium, 13);
    trailing->setFont(font);
    ui::setTextColor(trailing, color);
}

} // namespace

// ---- Row --------------------------------------------------------------------

MacOSFormRow::MacOSFormRow(Config config, QWidget *parent)
    : Themed(parent), leading_(config.leading), trailing_(config.trailing), onTap_(std::move(config.onTap)),
      enabled_(config.enabled), stackOnNarrow_(config.stackOnNarrow)
{
    setObjectName(QStringLiteral("macos-form-row"));
    title_ = new ElidedLabel(config.title, 2, this);
    title_->setLineHeight(1.25);
    if (config.subtitle) {
        subtitle_ = new ElidedLabel(*config.subtitle, 2, this);
        subtitle_->setLineHeight(1.3);
    }
    // Taking both widgets as children makes the row their owner; Qt deletes them with it.
    if (leading_)
        leading_->setParent(this);
    if (trailing_)
        trailing_->setParent(this);
    // The click cursor whenever the row acts on a tap, enabled or not.
    if (onTap_)
        setCursor(Qt::PointingHandCursor);
    // With a fixed vertical policy that depends on width, a layout gives the row the height place_
    // computes and does not stretch it.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    applyTheme(ui::Theme::read(this));
}

// Runs at the end of the constructor, on a theme change and from setRowEnabled, so it sets
// everything that depends on the theme or on enabled_. A disabled row dims its title; the subtitle
// and the leading widget keep their colour.
void MacOSFormRow::applyTheme(const ui::ThemeData &theme)
{
    const ColorScheme &s = theme.scheme();
    title_->setTextFont(styledFont(theme, ui::TextTheme::bodyMedium, 13));
    title_->setColor(ui::roleColor(s.onSurface, enabled_ ? 1.0 : 0.4));
    const QColor variant = ui::roleColor(orElse(s.onSurfaceVariant, s.onSurface));
    if (subtitle_) {
        subtitle_->setTextFont(styledFont(theme, ui::TextTheme::bodySmall, 11));
        subtitle_->setColor(variant);
    }
    if (leading_)
        ui::setTextColor(leading_, variant);
    if (trailing_)
        styleTrailing(trailing_, theme, variant);
    // New fonts can change how the labels wrap, and with that the row's height.
    updateGeometry();
}

// This is the row's own flag, not QWidget::setEnabled: it dims the title and stops onTap_, while
// the trailing control stays as it was.
void MacOSFormRow::setRowEnabled(bool enabled)
{
    enabled_ = enabled;
    applyTheme(ui::Theme::read(this));
}

int MacOSFormRow::labelHeight_(int width) const
{
    // The labels are asked with at least 1, as a very narrow row can leave them no width.
    int h = title_->heightForWidth(std::max(1, width));
    if (subtitle_)
        h += kSubtitleGap + subtitle_->heightForWidth(std::max(1, width));
    return h;
}

// Computes without moving anything, so heightForWidth can ask about widths the row does not have.
// placeParts_ uses the same result, which keeps the announced height and the real placement in
// agreement.
MacOSFormRow::Placement MacOSFormRow::place_(int width) const
{
    Placement p;
    const int inner = std::max(0, width - 2 * kPadX);
    // Tests isHidden, as isVisible would also be false while the row itself is not shown yet, and
    // the control would then be left out of the height.
    const QWidget *trailing = trailing_ && !trailing_->isHidden() ? trailing_.data() : nullptr;
    if (stackOnNarrow_ && width < narrowWidth) {
        p.stacked = true;
        // The leading widget gets no rectangle here and is hidden by placeParts_. A label of 17
        // and a control of 24 give: label from 7 to 24, control from 32 to 56, height 63 unless
        // minimumHeight is larger.
        const int label = labelHeight_(inner);
        p.label = QRect(kPadX, kPadY, inner, label);
        int bottom = kPadY + label;
        if (trailing) {
            const int h = trailing->hasHeightForWidth() ? trailing->heightForWidth(inner) : trailing->sizeHint().height();
            p.trailing = QRect(kPadX, bottom + kStackGap, inner, h);
            // QRect::bottom() is the last row of pixels inside, so one more gives the edge.
            bottom = p.trailing.bottom() + 1;
        }
        p.height = std::max(minimumHeight, bottom + kPadY);
        return p;
    }
    int x = kPadX;
    if (leading_)
        x += kLeadingSize + kLeadingGap;
    int trailingWidth = 0;
    int trailingHeight = 0;
    if (trailing) {
        // The cap keeps a wide control from squeezing the label out. Only the width is cut; the
        // height stays what the control asked for.
        const int limit = int(std::floor(width * trailingShare));
        // What the control asks for within its own bounds, then at most the trailing share.
        const QSize wanted = trailing->sizeHint().expandedTo(trailing->minimumSize()).boundedTo(trailing->maximumSize());
        trailingWidth = std::min(wanted.width(), limit);
        trailingHeight = wanted.height();
    }
    const int right = width - kPadX;
    // With a leading widget, a row 400 wide and a control given 100, the label starts at 38 and
    // the right edge is 388, which leaves 388 - 38 - 116 = 234.
    const int labelWidth = std::max(1, right - x - (trailing ? trailingWidth + kTrailingGap : 0));
    const int label = labelHeight_(labelWidth);
    // The tallest part sets the height, and all parts are then centred on one middle line.
    const int content = std::max({label, trailingHeight, leading_ ? kLeadingSize : 0});
    p.height = std::max(minimumHeight, content + 2 * kPadY);
    const int mid = p.height / 2;
    if (leading_)
        p.leading = QRect(kPadX, mid - kLeadingSize / 2, kLeadingSize, kLeadingSize);
    p.label = QRect(x, mid - label / 2, labelWidth, label);
    if (trailing)
        p.trailing = QRect(right - trailingWidth, mid - trailingHeight / 2, trailingWidth, trailingHeight);
    return p;
}

QSize MacOSFormRow::sizeHint() const
{
    // Never below narrowWidth, so the hint describes the side-by-side form and not the stacked
    // one.
    const int width = std::max(narrowWidth, 360);
    return QSize(width, heightForWidth(width));
}

// Only the paddings count in the width, so a layout may squeeze the row until it stacks and its
// labels shorten.
QSize MacOSFormRow::minimumSizeHint() const { return QSize(2 * kPadX, minimumHeight); }

int MacOSFormRow::heightForWidth(int width) const { return place_(width).height; }

bool MacOSFormRow::event(QEvent *event)
{
    // A part that now wants another size (a value that arrived later) is placed again.
    if (event->type() == QEvent::LayoutRequest) {
        placeParts_();
        // The row's height may have changed with the part, so the parent layout has to ask again
        // even though the row was not resized.
        updateGeometry();
    }
    return Themed::event(event);
}

void MacOSFormRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeParts_();
}

void MacOSFormRow::placeParts_()
{
    const Placement p = place_(width());
    stacked_ = p.stacked;
    // The label box from place_ covers both texts; it is divided here with the same heights and
    // gap that labelHeight_ added up.
    title_->setGeometry(QRect(p.label.topLeft(), QSize(p.label.width(), title_->heightForWidth(p.label.width()))));
    if (subtitle_)
        subtitle_->setGeometry(QRect(QPoint(p.label.left(), title_->geometry().bottom() + 1 + kSubtitleGap),
                                     QSize(p.label.width(), subtitle_->heightForWidth(p.label.width()))));
    if (leading_) {
        // Set on each pass, so the widget comes back when the row is widened again.
        leading_->setVisible(!p.stacked);
        leading_->setGeometry(p.leading);
    }
    if (trailing_)
        trailing_->setGeometry(p.trailing);
    // Asks for a new layout only while the height is off; once it matches, the cycle of resize and
    // placement ends.
    if (p.height != height())
        updateGeometry();
}

void MacOSFormRow::mousePressEvent(QMouseEvent *event)
{
    // Pressing another button while the left one is held clears the flag and so cancels the tap.
    // Accepting the event keeps the press from going on to the parent.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void MacOSFormRow::mouseReleaseEvent(QMouseEvent *event)
{
    // The flag is cleared whatever the outcome. Releasing outside the row is no tap, so a press
    // can be called off by dragging away.
    const bool tapped = std::exchange(pressed_, false) && event->button() == Qt::LeftButton
                        && rect().contains(event->position().toPoint());
    if (tapped && enabled_ && onTap_)
        onTap_();
}

// ---- Button -----------------------------------------------------------------

MacOSFormButton::MacOSFormButton(Config config, QWidget *parent) : Themed(parent), config_(std::move(config))
{
    setObjectName(QStringLiteral("macos-form-button"));
    setText(config_.text);
    // Without a callback there is nothing to press, and the button shows its disabled colours.
    setEnabled(bool(config_.onPressed));
    setFlat(true);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QPushButton::clicked, this, [this] {
        if (config_.onPressed)
            config_.onPressed();
    });
    applyTheme(ui::Theme::read(this));
}

QMarginsF MacOSFormButton::padding_() const { return config_.padding.value_or(QMarginsF(10, 3, 10, 3)); }

void MacOSFormButton::applyTheme(const ui::ThemeData &theme)
{
    // Kept because painting and the colour functions read it later.
    theme_ = theme;
    setFont(styledFont(theme, ui::TextTheme::bodyMedium, 13, QFont::Medium));
    updateGeometry();
    update();
}

QColor MacOSFormButton::backgroundColor() const
{
    const ColorScheme &s = theme_.scheme();
    if (!isEnabled())
        return ui::roleColor(s.onSurface, 0.06);
    return ui::roleColor(orElse(s.surfaceContainerLowest, s.surface));
}

QColor MacOSFormButton::contentColor() const
{
    const ColorScheme &s = theme_.scheme();
    if (!isEnabled())
        return ui::roleColor(s.onSurface, 0.30);
    return ui::roleColor(config_.destructive ? s.error : s.onSurface);
}

QSize MacOSFormButton::sizeHint() const
{
    const QMarginsF pad = padding_();
    const QFontMetrics metrics(font());
    const int w = int(std::ceil(metrics.horizontalAdvance(text()) + pad.left() + pad.right()));
    const int h = int(std::ceil(metrics.height() + pad.top() + pad.bottom()));
    // At least 24 high: text of 16 with the default padding of 3 above and below would come to 22.
    return QSize(w, std::max(24, h));
}

void MacOSFormButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The border pen is 0.5 wide and centred on the path, so an inset of 0.25 keeps it inside the
    // widget. The bottom gives up another 0.5 for the shadow.
    const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.75);
    // Raised by half a point: the shadow peeks out under the bottom edge.
    if (isEnabled()) {
        QPainterPath shadow;
        shadow.addRoundedRect(box.translated(0, 0.5), 5, 5);
        painter.fillPath(shadow, QColor(0, 0, 0, qRound(0.22 * 255)));
    }
    QPainterPath path;
    path.addRoundedRect(box, 5, 5);
    painter.fillPath(path, backgroundColor());
    painter.setPen(QPen(ui::roleColor(theme_.scheme().onSurface, 0.18), 0.5));
    painter.drawPath(path);
    // Laid over fill and border but before the text, which keeps its full colour.
    if (isDown()) {
        painter.fillPath(path, ui::roleColor(theme_.scheme().onSurface, 0.06));
    }
    painter.setPen(contentColor());
    painter.setFont(font());
    const QMarginsF pad = padding_();
    painter.drawText(QRectF(rect()).marginsRemoved(pad), Qt::AlignCenter, text());
}

// ---- Segmented control ------------------------------------------------------

class MacOSFormSegmentedControl::Segment : public QAbstractButton {
public:
    // A child of the strip that holds no selection or theme itself: it paints from the owner's
    // theme_ and selectedness_, so the owner must repaint it when either changes.
    Segment(MacOSFormSegmentedControl *owner, int index, const QString &label)
        : QAbstractButton(owner), owner_(owner), index_(index)
    {
        setText(label);
        setCheckable(true);
        // Reachable by Tab, while a click does not take the focus.
        setFocusPolicy(Qt::TabFocus);
        setObjectName(QStringLiteral("macos-segment-%1").arg(index));
    }

protected:
    // The owner decides what is chosen: a tap only reports.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ColorScheme &s = owner_->theme_.scheme();
        const double t = owner_->selectedness_(index_);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 4, 4);
        // Fill and text use the same t, so the label changes colour in step with the background.
        painter.fillPath(path, mix(QColor(Qt::transparent), ui::roleColor(s.primary), t));
        painter.setPen(mix(ui::roleColor(s.onSurface), ui::roleColor(s.onPrimary), t));
        QFont font = styledFont(owner_->theme_, ui::TextTheme::labelMedium, 12);
        // A label that does not fit is scaled down.
        const QRectF area = QRectF(rect()).adjusted(5, 0, -5, 0);
        // A 12 pixel label 120 wide in an area of 90 is drawn at 12 * 90 / 120 = 9 pixels, and at
        // no less than 1.
        const double natural = QFontMetricsF(font).horizontalAdvance(text());
        if (natural > area.width() && area.width() > 0)
            font.setPixelSize(std::max(1, int(std::floor(font.pixelSize() * area.width() / natural))));
        painter.setFont(font);
        painter.drawText(area, Qt::AlignCenter, text());
    }

private:
    MacOSFormSegmentedControl *owner_;
    int index_;
};

MacOSFormSegmentedControl::MacOSFormSegmentedControl(Config config, QWidget *parent)
    : Themed(parent), config_(std::move(config)), colours_(colourMs, ui::Curve::easeOut)
{
    setObjectName(QStringLiteral("macos-form-segmented-control"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    for (int i = 0; i < int(config_.segments.size()); ++i) {
        auto *segment = new Segment(this, i, config_.segments[size_t(i)].second);
        segment->setChecked(config_.segments[size_t(i)].first == config_.selected);
        // A copy goes into the handler, which reports the segment's value and not its index.
        const QVariant value = config_.segments[size_t(i)].first;
        connect(segment, &QAbstractButton::clicked, this, [this, value] {
            if (config_.onChanged)
                config_.onChanged(value);
        });
        buttons_.push_back(segment);
    }
    // Starts at the end of the fade, so the first selection is painted in full at once.
    colours_.setProgress(1);
    colours_.setOnChanged([this] {
        for (Segment *s : buttons_)
            s->update();
        update();
    });
    // Comes after the segments are made, as applyTheme repaints them.
    applyTheme(ui::Theme::read(this));
}

// For the owner to call. It does not call onChanged, so answering a report from there causes no
// loop, and setting the current value again does not restart the fade.
void MacOSFormSegmentedControl::setSelected(const QVariant &selected)
{
    if (selected == config_.selected)
        return;
    // Found before config_.selected is overwritten. It stays -1 when the old value matched no
    // segment, and then nothing fades out.
    previous_ = -1;
    for (int i = 0; i < int(config_.segments.size()); ++i)
        if (config_.segments[size_t(i)].first == config_.selected)
            previous_ = i;
    config_.selected = selected;
    for (int i = 0; i < int(buttons_.size()); ++i)
        buttons_[size_t(i)]->setChecked(config_.segments[size_t(i)].first == selected);
    colours_.setProgress(0);
    colours_.forward();
}

// How far a segment is drawn as selected, from 0 to 1. With the animation at 0.25 the new segment
// has 0.25, the former one 0.75 and the others 0.
double MacOSFormSegmentedControl::selectedness_(int index) const
{
    const double v = colours_.value();
    double t = 0;
    if (config_.segments[size_t(index)].first == config_.selected)
        t += v;
    if (index == previous_)
        t += 1 - v;
    return std::clamp(t, 0.0, 1.0);
}

QAbstractButton *MacOSFormSegmentedControl::segment(int index) const
{
    return index >= 0 && index < int(buttons_.size()) ? buttons_[size_t(index)] : nullptr;
}

// The same mix that Segment paints with, so the answer follows the fade while it runs.
QColor MacOSFormSegmentedControl::segmentFill(int index) const
{
    return mix(QColor(Qt::transparent), ui::roleColor(theme_.scheme().primary), selectedness_(index));
}

QSize MacOSFormSegmentedControl::sizeHint() const
{
    const QFontMetrics metrics(styledFont(theme_, ui::TextTheme::labelMedium, 12));
    int widest = 0;
    // The 10 added are the 5 pixels Segment leaves free on either side of its text. Segments share
    // the width equally, so the widest label counts for all of them.
    for (const auto &[value, label] : config_.segments)
        widest = std::max(widest, metrics.horizontalAdvance(label) + 10);
    return QSize(std::max(1, widest * int(config_.segments.size())), stripHeight);
}

// Narrower than the labels may need, which works because a segment scales down text that does not
// fit.
QSize MacOSFormSegmentedControl::minimumSizeHint() const { return QSize(int(config_.segments.size()) * 10, stripHeight); }

void MacOSFormSegmentedControl::applyTheme(const ui::ThemeData &theme)
{
    theme_ = theme;
    updateGeometry();
    for (Segment *s : buttons_)
        s->update();
    update();
}

void MacOSFormSegmentedControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout_();
}

void MacOSFormSegmentedControl::relayout_()
{
    const int n = int(buttons_.size());
    if (n == 0)
        return;
    const double w = double(width()) / n;
    for (int i = 0; i < n; ++i) {
        // Both edges are rounded from the exact position, so neighbours meet without a gap or
        // overlap: three segments in 100 pixels get edges 0, 33, 67 and 100.
        const int left = int(std::round(i * w));
        const int right = int(std::round((i + 1) * w));
        buttons_[size_t(i)]->setGeometry(left, 0, right - left, stripHeight);
    }
}

// Draws only the strip's background and border; the segments are child widgets and paint on top.
void MacOSFormSegmentedControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &s = theme_.scheme();
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 5, 5);
    painter.fillPath(path, ui::roleColor(s.onSurface, 0.06));
    painter.setPen(QPen(ui::roleColor(s.onSurface, 0.18), 0.5));
    painter.drawPath(path);
}

// ---- Switch -----------------------------------------------------------------

MacOSFormSwitch::MacOSFormSwitch(Config config, QWidget *parent)
    : Themed(parent), config_(std::move(config)), knob_(moveMs, ui::Curve::easeOut)
{
    setObjectName(QStringLiteral("macos-form-switch"));
    setCheckable(true);
    setChecked(config_.value);
    // Without a callback the switch only displays its value: disabled, out of the focus chain and
    // with the default cursor.
    const bool enabled = bool(config_.onChanged);
    setEnabled(enabled);
    setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
    if (enabled)
        setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Puts the knob at its end position directly, so a switch that starts on does not slide when
    // first shown.
    knob_.setProgress(config_.value ? 1 : 0);
    knob_.setOnChanged([this] { update(); });
    applyTheme(ui::Theme::read(this));
}

// The owner's way to change the switch; it moves the knob and reports nothing back.
void MacOSFormSwitch::setValue(bool value)
{
    if (value == config_.value)
        return;
    config_.value = value;
    setChecked(value);
    if (value)
        knob_.forward();
    else
        knob_.reverse();
}

void MacOSFormSwitch::applyTheme(const ui::ThemeData &theme)
{
    theme_ = theme;
    update();
}

// Only reports the wish. config_.value stays until the owner calls setValue, so an owner that
// ignores the report leaves the switch as it was.
void MacOSFormSwitch::toggle_()
{
    if (config_.onChanged)
        config_.onChanged(!config_.value);
}

// A tap reports the inverse; the owner sets the value back.
void MacOSFormSwitch::nextCheckState() { toggle_(); setChecked(config_.value); }

void MacOSFormSwitch::keyPressEvent(QKeyEvent *event)
{
    // The base class handles Space by itself; Return and Enter are added here. A held key reports
    // once, as its repeats go to the base class.
    if (isEnabled() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        toggle_();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void MacOSFormSwitch::focusInEvent(QFocusEvent *event)
{
    QAbstractButton::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    // A click that focuses shows no glow; the keyboard and code that hand the focus over do.
    setFocusHighlight_(reason != Qt::MouseFocusReason && reason != Qt::PopupFocusReason);
}

void MacOSFormSwitch::focusOutEvent(QFocusEvent *event)
{
    QAbstractButton::focusOutEvent(event);
    setFocusHighlight_(false);
}

void MacOSFormSwitch::setFocusHighlight_(bool shown)
{
    // Avoids a repaint when the glow does not change.
    if (shown == focusHighlight_)
        return;
    focusHighlight_ = shown;
    update();
}

QColor MacOSFormSwitch::trackColor() const
{
    const ColorScheme &s = theme_.scheme();
    const QColor on = ui::roleColor(s.primary, isEnabled() ? 1.0 : 0.4);
    const QColor off = ui::roleColor(theme_.theme.brightness == Brightness::dark ? kTrackOffDark : kTrackOffLight);
    // Colour and knob follow the same animation value, so both arrive together. Being disabled
    // fades only the "on" colour.
    return mix(off, on, knob_.value());
}

QColor MacOSFormSwitch::knobColor() const { return isEnabled() ? QColor(Qt::white) : ui::roleColor(kKnobDisabled); }

void MacOSFormSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 32 x 18 track centred in the 32 x 20 box.
    const QRectF track(0, (height() - 18) / 2.0, 32, 18);
    QPainterPath path;
    path.addRoundedRect(track, 10, 10);
    // Painted before the track, so only its rim of 3 around the track shows.
    if (focusHighlight_) {
        QPainterPath glow;
        glow.addRoundedRect(track.adjusted(-3, -3, 3, 3), 13, 13);
        painter.fillPath(glow, ui::roleColor(theme_.scheme().primary, 0.35));
    }
    painter.fillPath(path, trackColor());
    const QRectF inner = track.adjusted(2, 2, -2, -2);
    // The inner box runs from 2 to 30 and the knob is 14 wide, which leaves 14 to travel: x is 2
    // when off, 9 halfway and 16 when on.
    const double x = inner.left() + (inner.width() - 14) * knob_.value();
    const QRectF knob(x, inner.top(), 14, 14);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui::roleColor(kKnobShadow));
    // One lower and half a pixel larger on each side, so the shadow shows around the knob drawn
    // over it.
    painter.drawEllipse(knob.translated(0, 1).adjusted(-0.5, -0.5, 0.5, 0.5));
    painter.setBrush(knobColor());
    painter.drawEllipse(knob);
}

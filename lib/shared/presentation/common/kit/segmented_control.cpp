/*
 * Draws a row of buttons as one outlined strip and reports clicks on the unselected ones. A click
 * runs the owner's callback and changes nothing here; the owner then calls `setSelected`, which
 * updates the checked state that each segment paints from. The selected value is kept apart from
 * the buttons, so it can be set before or after the options and survives their replacement.
 */
#include "shared/presentation/common/kit/segmented_control.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kHeight = 40;
constexpr int kCompactHeight = 28;

int heightOf(const QWidget *w)
{
    return ui::Theme::read(w).theme.components.density == ui::VisualDensity::compact ? kCompactHeight : kHeight;
}

} // namespace

SegmentButton::SegmentButton(QString value, const QString &label, QWidget *parent)
    : Themed(parent), value_(std::move(value))
{
    setText(label);
    setCheckable(true);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Segments share the row equally, whatever their labels.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    applyTheme(ui::Theme::read(this));
}

QSize SegmentButton::sizeHint() const
{
    const QFontMetrics m(font());
    return {m.horizontalAdvance(text()) + 24 + (isChecked() ? 22 : 0), heightOf(this)};
}

QSize SegmentButton::minimumSizeHint() const { return {QFontMetrics(font()).horizontalAdvance(text()) + 12, heightOf(this)}; }

void SegmentButton::applyTheme(const ui::ThemeData &theme)
{
    setFont(theme.font(theme.theme.components.segmentedButtonText));
    setFixedHeight(heightOf(this));
    updateGeometry();
    update();
}

void SegmentButton::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-wide outline on whole pixels. A segment 100 wide that is not
    // last gets a right edge at 100.5, whose stroke falls outside the widget, so the next
    // segment's left edge is the single divider.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, isLast ? -0.5 : 0.5, -0.5);
    const double r = box.height() / 2;
    QPainterPath shape;
    // With the default odd-even fill, the squares added below would cut holes where they overlap
    // the rounded box.
    shape.setFillRule(Qt::WindingFill);
    shape.addRoundedRect(box, isFirst || isLast ? r : 0, isFirst || isLast ? r : 0);
    // Square the inner ends.
    if (!isFirst)
        shape.addRect(QRectF(box.left(), box.top(), r, box.height()));
    if (!isLast)
        shape.addRect(QRectF(box.right() - r, box.top(), r, box.height()));
    // Merges the overlapping pieces into one contour; otherwise the outline would also be stroked
    // along their inner edges.
    shape = shape.simplified();
    p.setPen(Qt::NoPen);
    if (isChecked()) {
        p.setBrush(ui::roleColor(s.secondaryContainer));
        p.drawPath(shape);
    }
    const QColor content = ui::roleColor(isChecked() ? s.onSecondaryContainer : s.onSurface);
    if (isEnabled() && (isDown() || underMouse())) {
        QColor layer = content;
        layer.setAlphaF(isDown() ? 0.10f : 0.08f);
        p.setBrush(layer);
        p.drawPath(shape);
    }
    p.setPen(QPen(ui::roleColor(s.outline), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    // The check mark goes first when the label does not fit beside it.
    const QFontMetrics m(font());
    int mark = isChecked() ? 22 : 0;
    // At width 100 there is room for 84: a label of 60 keeps the mark (82), one of 70 loses it
    // (92) and is then shown whole. Eliding starts only when the label alone is too wide.
    if (m.horizontalAdvance(text()) + mark > width() - 16)
        mark = 0;
    const QString shown = m.elidedText(text(), Qt::ElideRight, width() - 16 - mark);
    const int textWidth = m.horizontalAdvance(shown);
    const int left = (width() - textWidth - mark) / 2;
    if (mark) {
        QPen pen(content, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        const double cy = height() / 2.0;
        p.drawPolyline(QPolygonF({QPointF(left + 2, cy), QPointF(left + 6, cy + 4), QPointF(left + 14, cy - 4)}));
    }
    // The window has this attribute after focus moved by keyboard, so a mouse click alone brings
    // up no focus ring.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        p.setPen(QPen(ui::roleColor(s.secondary), 2));
        p.drawPath(shape);
    }
    p.setPen(content);
    p.setFont(font());
    p.drawText(QRect(left + mark, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

SegmentedControl::SegmentedControl(QWidget *parent) : Themed(parent)
{
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SegmentedControl::setOptions(const QList<Option> &options)
{
    // Deletes the buttons at once, which also takes them out of the layout; pointers obtained
    // earlier from `segment` or `segments` are invalid afterwards.
    qDeleteAll(segments_);
    segments_.clear();
    for (const Option &option : options) {
        auto *segment = new SegmentButton(option.value, option.label, this);
        segment->setChecked(option.value == selected_);
        segments_ << segment;
        row_->addWidget(segment, 1);
        // The value is copied into the handler because `option` ends with the loop, while
        // `selected_` is read at click time.
        connect(segment, &QAbstractButton::clicked, this, [this, value = option.value] {
            if (value != selected_ && onSelected)
                onSelected(value);
        });
    }
    // A sole option gets both flags and so keeps both ends round.
    if (!segments_.isEmpty()) {
        segments_.first()->isFirst = true;
        segments_.last()->isLast = true;
    }
}

void SegmentedControl::setLabel(const QString &value, const QString &label)
{
    if (SegmentButton *s = segment(value); s && s->text() != label) {
        s->setText(label);
        s->updateGeometry();
    }
}

void SegmentedControl::setSelected(const QString &value)
{
    // Stored even when no segment matches: all are then unchecked, and a later `setOptions` can
    // still pick it up. `onSelected` is not called from here, so an owner may call this inside
    // that callback without looping.
    selected_ = value;
    for (SegmentButton *segment : segments_) {
        segment->setChecked(segment->value() == value);
        segment->update();
    }
}

SegmentButton *SegmentedControl::segment(const QString &value) const
{
    for (SegmentButton *segment : segments_)
        if (segment->value() == value)
            return segment;
    return nullptr;
}

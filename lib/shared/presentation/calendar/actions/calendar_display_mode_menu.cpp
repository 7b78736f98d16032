/*
 * Draws and places the round mode buttons of the calendar views and the rows of the desktop mode
 * chooser. Both kinds of button paint through one shared function and differ just in box and icon
 * size. Colours are read from the theme at paint time, so a theme change needs no more than a
 * repaint. The touch button settles its form once, in its constructor: with the phone's look a
 * child face carries the key and does the painting, otherwise the button does both.
 */
#include "shared/presentation/calendar/actions/calendar_display_mode_menu.h"

#include <QPainter>
#include <algorithm>

// The phone's face: drawn inside the button's box, the key on it; presses go to the button.
class CalendarDisplayModeButton::Face final : public QWidget {
public:
    Face(Glyph glyph, QWidget *parent) : QWidget(parent), glyph_(glyph) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintCalendarDisplayModeFace(p, QRectF(rect()), glyph_, ui::Theme::read(this).scheme());
    }

private:
    Glyph glyph_;
};

void paintCalendarDisplayModeFace(QPainter &painter, const QRectF &box, Glyph glyph, const ColorScheme &scheme,
                                  double iconSize)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Elevation 1: a soft edge just below the face.
    const QRectF face = box.adjusted(1, 0.5, -1, -1.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui::roleColor(scheme.shadow, 0.14));
    painter.drawEllipse(face.translated(0, 1));
    painter.setBrush(ui::roleColor(scheme.surface, 0.85));
    painter.drawEllipse(face);
    // The icon is centred on the circle, not the box, so in a 36 box it sits at (18, 17.5).
    const QPointF centre = face.center();
    const double half = iconSize / 2.0;
    paintGlyph(painter, glyph, QRectF(centre.x() - half, centre.y() - half, 2 * half, 2 * half),
               ui::roleColor(scheme.onSurface));
    painter.restore();
}

CalendarDisplayModeButton::CalendarDisplayModeButton(QString key, Glyph glyph, QString tooltip, QWidget *parent)
    : Themed(parent), key_(std::move(key)), glyph_(glyph)
{
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setCursor(Qt::PointingHandCursor);
    if (ui::Theme::read(this).theme.platform == TargetPlatform::other) {
        setFixedSize(phoneBox, phoneBox);
        face_ = new Face(glyph_, this);
        // In the 48 box the face starts at (12, 12), so it touches the right and bottom edges
        // while the rest of the box still takes presses.
        face_->setGeometry(phoneBox - faceSize, phoneBox - faceSize, faceSize, faceSize);
        face_->setObjectName(key_);
    } else {
        setFixedSize(faceSize, faceSize);
        setObjectName(key_);
    }
    // The lambda defers the virtual call until a click, when the subclass is fully built; open()
    // is pure here and could not be called from this constructor.
    connect(this, &QAbstractButton::clicked, this, [this] { open(); });
}

QWidget *CalendarDisplayModeButton::keyed() const
{
    return face_ ? static_cast<QWidget *>(face_) : const_cast<CalendarDisplayModeButton *>(this);
}

QRect CalendarDisplayModeButton::placement(QSize host) const
{
    // In a 400 x 600 host the phone's box goes to (352, 552), flush with the corner; the plain 36
    // button goes to (354, 554), which leaves 10 on both sides.
    const int margin = face_ ? 0 : edgeMargin;
    return QRect(host.width() - margin - width(), host.height() - margin - height(), width(), height());
}

// Repainting the button also redraws the child face, which lies over it and has no theme hook of
// its own.
void CalendarDisplayModeButton::applyTheme(const ui::ThemeData &) { update(); }

void CalendarDisplayModeButton::paintEvent(QPaintEvent *)
{
    // The child paints itself; going on would put a second, 48-wide disc behind it.
    if (face_)
        return;
    QPainter p(this);
    paintCalendarDisplayModeFace(p, QRectF(rect()), glyph_, ui::Theme::read(this).scheme());
}

// ---- desktop

CalendarDesktopModeButton::CalendarDesktopModeButton(QString key, Glyph glyph, QString tooltip, QWidget *parent)
    : Themed(parent), glyph_(glyph)
{
    setObjectName(key);
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(side, side);
}

QRect CalendarDesktopModeButton::placement(QSize host) const
{
    return QRect(host.width() - edgeMargin - side, host.height() - edgeMargin - side, side, side);
}

void CalendarDesktopModeButton::applyTheme(const ui::ThemeData &) { update(); }

void CalendarDesktopModeButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintCalendarDisplayModeFace(p, QRectF(rect()), glyph_, ui::Theme::read(this).scheme(), iconSize);
}

CalendarModeChoiceRow::CalendarModeChoiceRow(QString key, QString label, std::optional<Glyph> glyph, bool current,
                                             QWidget *parent)
    : Themed(parent), glyph_(glyph), current_(current)
{
    setObjectName(key);
    setText(label);
    setAccessibleName(label);
    setCheckable(true);
    // Must follow setCheckable(), because Qt ignores setChecked() on a button that is not
    // checkable.
    setChecked(current);
    setMinimumHeight(minHeight);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the row when the pointer enters or leaves, which the underMouse() test in
    // paintEvent() relies on.
    setAttribute(Qt::WA_Hover);
}

QSize CalendarModeChoiceRow::sizeHint() const
{
    const int label = fontMetrics().horizontalAdvance(text());
    // Room for both glyph boxes is counted even for a row without a glyph: 86 plus the label, so a
    // label of 100 gives 186 and is raised to 240, while one of 200 gives 286.
    return {std::max(240, 14 + glyphSize + 12 + label + 12 + glyphSize + 12),
            std::max(minHeight, fontMetrics().height() + 12)};
}

void CalendarModeChoiceRow::applyTheme(const ui::ThemeData &) { update(); }

void CalendarModeChoiceRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &scheme = ui::Theme::read(this).scheme();
    if (current_ || underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(current_ ? ui::roleColor(scheme.primary, 0.12) : ui::roleColor(scheme.onSurface, 0.05));
        p.drawRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 6, 6);
    }
    const QColor ink = current_ ? ui::roleColor(scheme.primary) : ui::roleColor(scheme.onSurface);
    const QRectF lead(14, (height() - glyphSize) / 2.0, glyphSize, glyphSize);
    if (glyph_)
        paintGlyph(p, *glyph_, lead, ink);
    else if (current_)
        paintGlyph(p, Glyph::check, lead, ink);
    const double left = lead.right() + 12;
    // The check's room is kept for a row with a glyph even when it is not current, so labels are
    // cut at the same place in both states. At a width of 240 the label gets 240 - 44 - 42 = 154.
    const double right = glyph_ ? glyphSize + 12 + 12 : 12;
    p.setPen(ink);
    p.setFont(font());
    const QRectF box(left, 0, std::max(0.0, width() - left - right), height());
    p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(text(), Qt::ElideRight, int(box.width())));
    // A row without a glyph has already drawn its check in the leading box.
    if (glyph_ && current_)
        paintGlyph(p, Glyph::check, QRectF(width() - 12 - glyphSize, (height() - glyphSize) / 2.0, glyphSize, glyphSize),
                   ink);
}

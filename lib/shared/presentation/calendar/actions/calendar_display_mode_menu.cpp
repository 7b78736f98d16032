#include "shared/presentation/calendar/actions/calendar_display_mode_menu.h"

#include <QPainter>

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

void paintCalendarDisplayModeFace(QPainter &painter, const QRectF &box, Glyph glyph, const ColorScheme &scheme)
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
    const QPointF centre = face.center();
    const double half = CalendarDisplayModeButton::iconSize / 2.0;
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
        face_->setGeometry(phoneBox - faceSize, phoneBox - faceSize, faceSize, faceSize);
        face_->setObjectName(key_);
    } else {
        setFixedSize(faceSize, faceSize);
        setObjectName(key_);
    }
    connect(this, &QAbstractButton::clicked, this, [this] { open(); });
}

QWidget *CalendarDisplayModeButton::keyed() const
{
    return face_ ? static_cast<QWidget *>(face_) : const_cast<CalendarDisplayModeButton *>(this);
}

QRect CalendarDisplayModeButton::placement(QSize host) const
{
    const int margin = face_ ? 0 : edgeMargin;
    return QRect(host.width() - margin - width(), host.height() - margin - height(), width(), height());
}

void CalendarDisplayModeButton::applyTheme(const ui::ThemeData &) { update(); }

void CalendarDisplayModeButton::paintEvent(QPaintEvent *)
{
    if (face_)
        return;
    QPainter p(this);
    paintCalendarDisplayModeFace(p, QRectF(rect()), glyph_, ui::Theme::read(this).scheme());
}

/*
 * Draws the feedback that hour timelines lay over their hours and does the arithmetic behind it.
 * The two free functions hold no state: one turns a pointer position into a scroll step, the other
 * a date and minute into the label's text. The arrows are laid out from the same constants as the
 * step's zones, so what is drawn and what reacts stay in line. All three widgets start hidden, and
 * placing and showing them is left to the host. The selection block splits its work between a
 * child button, which carries the accessible name, and its own painting.
 */
#include "shared/presentation/calendar/dates/timeline_feedback.h"

#include "shared/presentation/calendar/dates/calendar_editor_anchor.h"

#include "shared/app/text_measurer.h"
#include "shared/app/theme.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/icu_date_format.h"

#include <QAbstractButton>
#include <QPainter>
#include <algorithm>
#include <cmath>

// In a box 300 wide and 400 high the pointer must have x in 90..210; y in 4..28 then gives -4 and
// y in 372..396 gives +4. The bounds count as inside, while the 4 px strip between a pill and the
// box's edge gives 0.
int timeline_drop::scrollStep(QPointF pointer, QSizeF box)
{
    // 60 is half of arrowWidth, so a change to the pill's width has to be made here too.
    if (std::abs(pointer.x() - box.width() / 2) > 60)
        return 0;
    const double y = pointer.y();
    if (y >= arrowInset && y <= arrowInset + arrowHeight)
        return -scrollStepPixels;
    if (y >= box.height() - arrowInset - arrowHeight && y <= box.height() - arrowInset)
        return scrollStepPixels;
    return 0;
}

QString timeline_drop::timeText(const CivilDate &date, int minute, bool use24Hour, const QString &locale)
{
    // Nothing wraps here: 615 becomes 10:15, and the caller keeps the minute within the date's
    // day.
    const LocalDateTime wall{date, minute / 60, minute % 60};
    // Only the start of the locale is compared, so regional forms such as zh-TW match too.
    const bool eastAsian = locale.startsWith(QLatin1String("zh")) || locale.startsWith(QLatin1String("ja"));
    return IcuDateFormat::formatPattern(wall, locale, eastAsian ? QStringLiteral("M月d日") : QStringLiteral("MMM d"))
        + QLatin1Char(' ') + CalendarDates::time(wall, use24Hour, locale);
}

// ---- arrows

TimelineScrollArrow::TimelineScrollArrow(int direction, const QString &key, QWidget *parent)
    : QWidget(parent), direction_(direction < 0 ? -1 : 1)
{
    // The direction is reduced to its sign, with 0 counted as down, so later tests need only look
    // for a negative value.
    setObjectName(key);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(int(timeline_drop::arrowWidth), int(timeline_drop::arrowHeight));
    hide();
}

void TimelineScrollArrow::setLit(bool lit)
{
    if (lit_ == lit)
        return;
    lit_ = lit;
    update();
}

// The position is relative to the parent, so the box is taken to start at the parent's origin. For
// 300 x 400 the left is 90 and the top is 4 or 372, the zones scrollStep tests.
void TimelineScrollArrow::placeIn(QSize box)
{
    const double top = direction_ < 0 ? timeline_drop::arrowInset
                                      : box.height() - timeline_drop::arrowInset - timeline_drop::arrowHeight;
    move(int(std::round((box.width() - timeline_drop::arrowWidth) / 2)), int(std::round(top)));
}

void TimelineScrollArrow::paintEvent(QPaintEvent *)
{
    const ColorScheme &scheme = ui::Theme::read(this).scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ui::roleColor(lit_ ? scheme.primary : scheme.onSurfaceVariant, 0.7));
    // The radius is half of the 24 px height, which makes the ends full half circles.
    p.drawRoundedRect(QRectF(rect()), 12, 12);
    const QPointF c = QRectF(rect()).center();
    paintGlyph(p, direction_ < 0 ? Glyph::arrowUp : Glyph::arrowDown, QRectF(c.x() - 10, c.y() - 10, 20, 20),
               ui::roleColor(ui::tokens::inkOnColor));
}

// ---- label

TimelineDropTimeLabel::TimelineDropTimeLabel(const QString &key, double horizontalPadding, QWidget *parent)
    : QWidget(parent), padding_(horizontalPadding)
{
    setObjectName(key);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void TimelineDropTimeLabel::setText(const QString &text)
{
    const QFont font = styledFont(ui::Theme::read(this), ui::TextTheme::Style::labelSmall, 11, QFont::DemiBold);
    // The font is compared as well as the text, because a changed font needs a new measurement
    // even when the words stay the same.
    if (text == text_ && font == font_)
        return;
    text_ = text;
    font_ = font;
    setAccessibleName(text);
    const ui::TextMetrics metrics = ui::TextMeasurer::of(this).measure(text, font);
    // Rounding up keeps the last glyph from being cut: a width of 60.2 with padding 6 gives 73.
    // The 4 extra px of height are the 2 above and below that paintEvent takes off again.
    resize(int(std::ceil(metrics.width + 2 * padding_)), int(std::ceil(metrics.height + 4)));
    update();
}

void TimelineDropTimeLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ui::roleColor(ui::tokens::dragBubble, 0.92));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
    p.setFont(font_);
    p.setPen(ui::roleColor(ui::tokens::inkOnColor));
    p.drawText(QRectF(rect()).adjusted(padding_, 2, -padding_, -2), Qt::AlignCenter | Qt::TextSingleLine, text_);
}

// ---- selection

namespace {

// The block's face: a button for the accessibility tree, drawn by the block.
class TimelineSelectionFace : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    // QAbstractButton leaves paintEvent pure virtual, so an override is required; an empty one
    // lets the block's own drawing show through.
    void paintEvent(QPaintEvent *) override {}
};

} // namespace

TimelineSelectionBlock::TimelineSelectionBlock(const QString &key, const QString &faceKey, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(key);
    button_ = new TimelineSelectionFace(this);
    button_->setObjectName(faceKey);
    // Mouse presses pass through the face to the block, so the button never clicks by mouse on its
    // own.
    button_->setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

// The anchor needs a date, so it is made on the first call and anchor() is null until then. Later
// calls update the same object, and pointers to it stay valid.
void TimelineSelectionBlock::setDate(const CivilDate &date, const QString &label)
{
    button_->setAccessibleName(label);
    const CalendarEditorAnchor::Config config{date, std::nullopt, CalendarEditorAnchor::headerPriority, {}};
    if (anchor_)
        anchor_->setConfig(config);
    else
        anchor_ = new CalendarEditorAnchor(this, config);
}

void TimelineSelectionBlock::resizeEvent(QResizeEvent *) { button_->setGeometry(rect()); }

void TimelineSelectionBlock::paintEvent(QPaintEvent *)
{
    const ui::ThemeData &theme = ui::Theme::read(this);
    const ColorScheme &scheme = theme.scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ui::roleColor(scheme.outlineVariant, 0.5), 0.5));
    p.setBrush(ui::roleColor(scheme.surfaceContainerHighest, 0.35));
    // The inset is half the pen's width, which keeps the whole stroke inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 6, 6);
    // A height of 20 would give 12 and is raised to 16, 40 gives 24, and 60 would give 36 and is
    // lowered to 28.
    p.setFont(
        styledFont(theme, ui::TextTheme::Style::titleMedium, std::clamp(0.6 * height(), 16.0, 28.0), QFont::DemiBold));
    p.setPen(ui::roleColor(scheme.onSurfaceVariant));
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("+"));
}

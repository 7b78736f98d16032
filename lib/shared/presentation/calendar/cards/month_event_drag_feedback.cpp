/*
 * Paints the small event card shown for a drag and animates it in, or out when it is closing. One
 * eased animation drives the whole effect: each change updates a paint transform, while the card
 * itself is drawn at a fixed size. Painting works from left to right, and the time column, colour
 * bar and end glyphs take their room before the title and location get what is left.
 */
#include "shared/presentation/calendar/cards/month_event_drag_feedback.h"

#include "shared/app/animation.h"
#include "shared/app/paint_effect.h"
#include "shared/app/text_line.h"
#include "shared/app/theme.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/pixel_font.h"
#include "shared/utils/calendar_dates.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

// Ease-out cubic.
const ui::CubicBezier kCardEaseOutCubic{0.215, 0.61, 0.355, 1.0};
constexpr double kCardTimeColumn = 48;
constexpr double kCardGlyph = 14;

// Compares the offsets at the event's start, not the zone names, so two differently named zones
// that share an offset at that moment count as equal. All-day events and events without a zone
// never differ.
bool cardZoneDiffers(const CalendarEvent &event, const QString &displayZone)
{
    if (event.allDay() || !event.timeZone() || event.timeZone()->isEmpty())
        return false;
    const ZonedDateTime own = CalendarDates::inZone(event.start(), *event.timeZone());
    const ZonedDateTime shown = CalendarDates::inZone(event.start(), displayZone);
    return own.offsetSeconds() != shown.offsetSeconds();
}

} // namespace

MonthEventDragFeedback::MonthEventDragFeedback(Config config, QWidget *parent, Clock &clock)
    : QWidget(parent), config_(std::move(config))
{
    setObjectName(QStringLiteral("month-agenda-drag-feedback"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // The widget is larger than the card by the margin on every side, which leaves room for the
    // shadow.
    resize(cardSize + QSize(2 * margin, 2 * margin));
    animation_ = std::make_unique<ui::Animation>(durationMs, ui::Easing(kCardEaseOutCubic), clock);
    // Set before the callbacks are attached; a closing card starts fully shown and runs backwards
    // to 0.
    animation_->setProgress(config_.closing ? 1 : 0);
    animation_->setOnChanged([this] { tick(); });
    if (config_.closing)
        animation_->setOnFinished([this] {
            // Reports the close once only, and only when the animation has really reached 0.
            if (closedCalled_ || animation_->progress() > 0)
                return;
            closedCalled_ = true;
            if (config_.onClosed) {
                // Called through a copy, because the callback may delete this card and the stored
                // function with it.
                const auto closed = config_.onClosed;
                closed();
            }
        });
    // Applies the starting values now, so the first paint does not show the card untransformed.
    tick();
    if (config_.closing)
        animation_->reverse();
    else
        animation_->forward();
}

MonthEventDragFeedback::~MonthEventDragFeedback()
{
    // The callbacks use `this`, so they are detached before stopping the animation can trigger
    // them.
    animation_->setOnChanged({});
    animation_->setOnFinished({});
    animation_->stop();
}

double MonthEventDragFeedback::value() const { return animation_->value(); }

void MonthEventDragFeedback::tick()
{
    const double v = animation_->value();
    // The two values run from 0 to 0.6 and from 0.8 to 1; halfway they are 0.3 and 0.9.
    ui::PaintTransformEffect::on(this)->set(0.6 * v, 0.8 + 0.2 * v);
}

// Gives one line for an all-day event and two otherwise, never none; the painting divides by this
// count.
QStringList MonthEventDragFeedback::timeLines() const
{
    if (config_.event.allDay())
        return {config_.allDayLabel};
    const QString zone = config_.settings.timezone();
    const ZonedDateTime start = CalendarDates::inZone(config_.event.start(), zone);
    const ZonedDateTime end = CalendarDates::inZone(config_.event.end(), zone);
    return {CalendarDates::time(start, config_.settings, config_.locale),
            CalendarDates::time(end, config_.settings, config_.locale)};
}

QStringList MonthEventDragFeedback::glyphNames() const
{
    QStringList out;
    if (config_.event.recurrence())
        out << QStringLiteral("repeat");
    if (!config_.event.reminders().isEmpty())
        out << QStringLiteral("bell");
    if (cardZoneDiffers(config_.event, config_.settings.timezone()))
        out << QStringLiteral("globe");
    return out;
}

void MonthEventDragFeedback::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &scheme = ui::Theme::read(this).scheme();
    const QColor primary = ui::roleColor(scheme.onSurface);
    const QColor secondary = ui::roleColor(scheme.onSurfaceVariant ? scheme.onSurfaceVariant : scheme.onSurface);
    const QRectF card(cardRect());
    // Elevation 8: a soft black shadow at 30 %.
    for (int i = 4; i >= 1; --i) {
        // Four stacked layers of 7.5 % each, shifted down by 3, make the edge soft: near the card
        // all four overlap, further out only the largest remains. That one reaches 4 pixels
        // sideways, 1 above and 7 below.
        QPainterPath shade;
        shade.addRoundedRect(card.adjusted(-i, -i + 3, i, i + 3), 6 + i, 6 + i);
        p.fillPath(shade, ui::shade(0.3 / 4));
    }
    QPainterPath path;
    path.addRoundedRect(card, 6, 6);
    p.fillPath(path, ui::roleColor(scheme.surface));

    const QRectF inner = card.adjusted(12, 4, -12, -4);
    const QFont base = font();
    // The time column, scaled down to fit its 48 pixels.
    const QStringList times = timeLines();
    const QFont timeFont = pixelFont(base, 13);
    const QFontMetricsF tm(timeFont);
    double widest = 0;
    for (const QString &line : times)
        widest = std::max(widest, tm.horizontalAdvance(line));
    const double lineHeight = 13 * 1.1;
    // Takes the tighter of width and height and never enlarges: a widest line of 60 gives 48 / 60
    // = 0.8. The inner maximum avoids a division by zero.
    const double scale = std::min(1.0, std::min(kCardTimeColumn / std::max(1.0, widest),
                                                inner.height() / (lineHeight * times.size())));
    p.save();
    // Uses the scaled block height, so the lines stay vertically centred after shrinking.
    p.translate(inner.left(), inner.center().y() - lineHeight * times.size() * scale / 2);
    p.scale(scale, scale);
    p.setFont(timeFont);
    for (int i = 0; i < times.size(); ++i) {
        p.setPen(i == 0 ? primary : secondary);
        // The width is divided by the scale because the painter multiplies it again: 60 at 0.8 is
        // 48 on screen.
        ui::drawTextLine(p, QRectF(0, i * lineHeight, kCardTimeColumn / scale, lineHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, times[i]);
    }
    p.restore();
    // The bar in the event's colour.
    double x = inner.left() + kCardTimeColumn + 4;
    p.fillRect(QRectF(x, inner.top(), 3, inner.height()), config_.color);
    x += 3 + 6;
    // The glyphs at the end.
    const QStringList glyphs = glyphNames();
    // Two glyphs take 4 + 2 * 18 = 40 pixels; with none the text runs to the inner edge.
    const double glyphsWidth = glyphs.isEmpty() ? 0 : 4 + glyphs.size() * (4 + kCardGlyph);
    const QRectF text(x, inner.top(), std::max(0.0, inner.right() - glyphsWidth - x), inner.height());
    const QString location = config_.event.location().trimmed();
    QFont titleFont = pixelFont(base, 14, QFont::Medium);
    const QFont locationFont = pixelFont(base, 13);
    const double titleHeight = 14 * 1.1;
    // Title and location are centred as one block, 15.4 + 14.3 = 29.7 high; a blank location
    // leaves the title centred alone.
    const double total = titleHeight + (location.isEmpty() ? 0 : 13 * 1.1);
    double y = text.center().y() - total / 2;
    p.setFont(titleFont);
    p.setPen(primary);
    ui::drawTextLine(p, QRectF(text.left(), y, text.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(titleFont).elidedText(config_.event.title(), Qt::ElideRight, text.width()));
    if (!location.isEmpty()) {
        y += titleHeight;
        p.setFont(locationFont);
        p.setPen(secondary);
        ui::drawTextLine(p, QRectF(text.left(), y, text.width(), 13 * 1.1), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(locationFont).elidedText(location, Qt::ElideRight, text.width()));
    }
    // Follows the same sums as the reserved width, so the last glyph ends at the inner edge unless
    // the text width was clamped to 0.
    double gx = text.right() + 4;
    for (const QString &name : glyphs) {
        gx += 4;
        // Any name other than these two draws the globe, so a new name in glyphNames() needs its
        // own case here.
        const Glyph g = name == QLatin1String("repeat") ? Glyph::repeat
                        : name == QLatin1String("bell") ? Glyph::bell
                                                        : Glyph::globe;
        paintGlyph(p, g, QRectF(gx, inner.center().y() - kCardGlyph / 2, kCardGlyph, kCardGlyph), secondary);
        gx += kCardGlyph;
    }
}

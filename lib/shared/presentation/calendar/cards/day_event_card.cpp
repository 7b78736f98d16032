/*
 * Lays out, paints and hosts one event's card for the day and week views. An environment snapshot
 * of settings, theme and calendars turns an event into an inputs value; paintModel turns that
 * value and a size into keyed items, and paintBody draws them. The surface widget caches this
 * model and puts real tick and thumbnail widgets on the child items' rects. DayEventCard sits on
 * top: its rebuild stores the inputs, then the height, then makes or updates the surface, swipe
 * pane, drag source and editor anchor, because the later steps read what the earlier ones stored.
 */
#include "shared/presentation/calendar/cards/day_event_card.h"

#include "shared/app/app_scope.h"
#include "shared/app/drag_and_drop.h"
#include "shared/app/gesture_recognizers.h"
#include "shared/app/theme.h"
#include "shared/presentation/calendar/cards/day_event_checkbox.h"
#include "shared/presentation/calendar/cards/day_event_drag_feedback.h"
#include "shared/presentation/calendar/cards/day_event_swipe_action.h"
#include "shared/presentation/calendar/cards/duo_agenda_event_cell.h"
#include "shared/presentation/calendar/cards/event_completion_control.h"
#include "shared/presentation/calendar/cards/month_event_thumbnail.h"
#include "shared/presentation/calendar/dates/calendar_editor_anchor.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/kit/pixel_font.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/layout/month_calendar_layout.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/icu_date_format.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

using Kind = DayCardItem::Kind;

// With scaled false the font skips the measurer and keeps the size it was given. The week strip's
// time needs that, because its line box is a fixed 14.4 high.
QFont sized(const DayEventCardInputs &in, double size, QFont::Weight weight = QFont::Normal, bool scaled = true)
{
    const QFont f = pixelFont(in.body, size, weight);
    return scaled ? in.measurer().resolve(f) : f;
}

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

QColor role(quint32 argb) { return QColor::fromRgba(argb); }

// The secondary colour of the texts beside the title.
QColor secondaryOf(const DayEventCardInputs &in)
{
    if (in.completed())
        return role(in.scheme.outline);
    // A zero onSurfaceVariant counts as not set and falls back to the main text colour.
    return role(in.scheme.onSurfaceVariant ? in.scheme.onSurfaceVariant : in.scheme.onSurface);
}

// The title of every presentation but the week ones; completed by default
// when the event's own flag is set.
DayCardItem titleItem(const DayEventCardInputs &in, QRectF rect, double size, int lines,
                      std::optional<QFont::Weight> weight = std::nullopt, std::optional<bool> completed = std::nullopt,
                      std::optional<QColor> color = std::nullopt)
{
    // One flag drives both the strike-out and the outline colour, but a colour passed in wins over
    // the latter. The timeline body passes false for a completed all-day event, which gets a
    // separate line item instead of a struck title.
    const bool done = completed.value_or(in.event.completed());
    QFont font = sized(in, size, weight.value_or(QFont::Normal));
    font.setStrikeOut(done);
    return {.key = QStringLiteral("day-event-title-") + in.eventKey,
            .rect = rect,
            .color = color.value_or(done ? role(in.scheme.outline) : role(in.scheme.onSurface)),
            .text = in.labels.title,
            .font = font,
            .maxLines = lines};
}

// The height of a text line in card coordinates: size 14 gives 16.8 at text scale 1 and 25.2 at
// 1.5. Bodies that ignore the text scale work out their line heights themselves.
double line(const DayEventCardInputs &in, double size, double height = 1.2)
{
    return height * size * in.measurer().textScale();
}

// A detail row of the list bodies: location (or zone) and notes, equal shares.
void addDetails(DayCardModel &model, const DayEventCardInputs &in, QRectF row, double iconSize, double iconBox,
                double textSize, double lineHeight, QColor color)
{
    struct Part {
        QString kind;
        Glyph glyph;
        QString text;
    };
    std::vector<Part> parts;
    // The location stands before the notes, and either may be missing. The globe marks a text that
    // shows a zone in place of a location.
    if (!in.labels.location.isEmpty())
        parts.push_back(
            {QStringLiteral("location"), in.labels.showsZone ? Glyph::globe : Glyph::place, in.labels.location});
    if (!in.labels.notes.isEmpty())
        parts.push_back({QStringLiteral("notes"), Glyph::notes, in.labels.notes});
    // Also guards the share below: parts.size() - 1 is unsigned and would wrap around for an empty
    // list.
    if (parts.empty())
        return;
    // Parts are 8 apart: two of them in a row of 208 get 100 each, the second starting 108 further
    // along. A single part gets the whole row.
    const double share = (row.width() - (parts.size() - 1) * 8) / double(parts.size());
    double x = row.left();
    for (const Part &p : parts) {
        model.add({.key = QStringLiteral("day-event-") + p.kind + QStringLiteral("-icon-") + in.event.id(),
                   .kind = Kind::glyphs,
                   .rect = QRectF(x, row.top(), iconBox, row.height()),
                   .color = color,
                   .glyphs = {p.glyph},
                   .glyphSize = iconSize});
        // The text starts 2 after the icon box and takes the rest of its share, or no width at all
        // when the share is too narrow, in which case the painter skips it.
        model.add({.key = QStringLiteral("day-event-") + p.kind + QLatin1Char('-') + in.event.id(),
                   .rect = QRectF(x + iconBox + 2, row.top(), std::max(share - iconBox - 2, 0.0), row.height()),
                   .color = color,
                   .text = p.text,
                   .font = sized(in, textSize),
                   .lineHeight = lineHeight});
        x += share + 8;
    }
}

// Adds no item when the event has no markers, so a look-up of the key then finds nothing. The
// default spacing is 2 in a column and 4 in a row; a caller that reserves room with markersLength
// must use the same spacing there.
void addMarkers(DayCardModel &model, const DayEventCardInputs &in, QRectF rect, double size, QColor color,
                bool vertical, std::optional<double> spacing = std::nullopt)
{
    const std::vector<Glyph> glyphs = dayEventMarkers(in.event, in.labels);
    if (glyphs.empty())
        return;
    model.add({.key = QStringLiteral("day-event-markers-") + in.event.id(),
               .kind = Kind::glyphs,
               .rect = rect,
               .color = color,
               .glyphs = glyphs,
               .glyphSize = size,
               .spacing = spacing.value_or(vertical ? 2 : 4),
               .vertical = vertical});
}

double markersLength(const DayEventCardInputs &in, double size, double spacing)
{
    return dayCardGlyphRunLength(int(dayEventMarkers(in.event, in.labels).size()), size, spacing);
}

// The surface looks up its tick and thumbnail rects with these two functions, so the bodies must
// add those items under exactly these keys. The tick uses eventKey and the thumbnail the event's
// id.
QString checkKey(const DayEventCardInputs &in) { return QStringLiteral("day-event-complete-") + in.eventKey; }
QString thumbKey(const DayEventCardInputs &in) { return QStringLiteral("day-event-thumbnail-") + in.event.id(); }

// Fills the row from both ends: x moves right past tick, time and bar, right moves left past
// thumbnail and markers, and the title gets what remains. For a width of 300 on the 24-hour clock
// with no extras, the time starts at 8, the bar at 60 and the title at 69, which leaves it 292 -
// 69 = 223.
void listBody(DayCardModel &model, const DayEventCardInputs &in, double h, double w)
{
    const QString id = in.event.id();
    // Cards of 34 or less give up padding first; the detail text below drops from 13 to 11 at the
    // same limit.
    const double padV = h > 34 ? 4 : 1;
    const QRectF box(8, padV, std::max(w - 16, 0.0), std::max(h - 2 * padV, 0.0));
    const double cy = box.center().y();
    const QColor secondary = secondaryOf(in);
    double x = box.left();
    if (in.todo) {
        model.add({.key = checkKey(in), .kind = Kind::child, .rect = QRectF(x, box.top(), 30, box.height())});
        x += 30;
    }
    const double timeWidth = in.use24Hour ? 48 : 62;
    const bool timed = !in.event.allDay();
    const double startLine = line(in, 13), endLine = line(in, 11);
    // An all-day event has no end line, so its one label is centred alone.
    const double column = startLine + (timed ? endLine : 0);
    model.add({.key = QStringLiteral("day-event-start-") + id,
               .rect = QRectF(x, cy - column / 2, timeWidth, startLine),
               .color = secondary,
               .text = in.labels.start,
               .font = sized(in, 13, QFont::Medium),
               .ellipsis = false});
    if (timed)
        model.add({.key = QStringLiteral("day-event-end-") + id,
                   .rect = QRectF(x, cy - column / 2 + startLine, timeWidth, endLine),
                   .color = secondary,
                   .text = in.labels.end,
                   .font = sized(in, 11),
                   .ellipsis = false});
    x += timeWidth + 4;
    model.add({.key = QStringLiteral("day-event-bar-") + id,
               .kind = Kind::box,
               .rect = QRectF(x, box.top(), 3, box.height()),
               .color = withAlpha(role(in.color), in.completed() ? 0.3 : 1)});
    x += 3 + 6;

    double right = box.right();
    if (in.thumbnail) {
        // Leaves 6 above and below, so a card of 40 shows a picture of 28. The floor of 16 applies
        // to cards lower than 28.
        const double side = std::max(h - 12, 16.0);
        right -= 4;
        model.add({.key = thumbKey(in), .kind = Kind::child, .rect = QRectF(right - side, cy - side / 2, side, side)});
        right -= side;
    }
    const double markers = markersLength(in, 14, 4);
    if (markers > 0) {
        // The run has 4 free on both sides, which is why 8 more than its length is taken: two
        // glyphs use 14 * 2 + 4 = 32 and cost the title 40.
        addMarkers(model, in, QRectF(right - markers - 4, box.top(), markers, box.height()), 14, secondary, false);
        right -= markers + 8;
    }
    const double width = std::max(right - x, 0.0);
    const bool details = !in.labels.location.isEmpty() || !in.labels.notes.isEmpty();
    const double detailSize = h > 34 ? 13 : 11;
    const double titleLine = line(in, 14);
    // The row is never lower than its icons, which are 12 high, even when a small text scale makes
    // the text line lower.
    const double detailLine = details ? std::max(line(in, detailSize), 12.0) : 0;
    // Title and detail are centred as one block, so a title without details sits in the middle of
    // the card.
    const double top = cy - (titleLine + detailLine) / 2;
    model.add(titleItem(in, QRectF(x, top, width, titleLine), 14, 1));
    if (details)
        addDetails(model, in, QRectF(x, top + titleLine, width, detailLine), 12, 12, detailSize, 1.2, secondary);
}

// The day-period marker ("PM") of a time under the 12-hour clock.
QString dayPeriod(const DayEventCardInputs &in, const QString &iso)
{
    // Gives an empty marker when there is none to shrink. Otherwise it takes what follows the last
    // space, \"PM\" from \"2:30 PM\", and so relies on the formatted time having a plain space
    // before the marker.
    if (in.use24Hour || in.event.allDay())
        return {};
    const ZonedDateTime t = CalendarDates::inZone(iso, in.displayZone);
    return CalendarDates::time(t, false, in.locale).section(QLatin1Char(' '), -1);
}

// Follows the same left-to-right scheme as listBody but with the week view's own sizes, driven by
// the font offset. With a width of 120 on the 24-hour clock and no extras, the time takes 0 to 44,
// the bar starts at 45, the title at 51, and the title is 116 - 51 = 65 wide.
void weekListBody(DayCardModel &model, const DayEventCardInputs &in, double h, double w)
{
    const QString id = in.event.id();
    const int o = in.fontOffset;
    const double T = 14 + o;
    // From a title size of 17 the time labels grow more slowly than the title, and their column
    // gets wider. An offset of 2 gives sizes 13 and 11 in a column of 44; an offset of 4 gives
    // 12.6 and 10.2 in one of 54 on the 24-hour clock.
    const bool large = T >= 17;
    const double startSize = large ? 11 + 0.4 * o : 11 + o;
    const double endSize = large ? 9 + 0.3 * o : 9 + o;
    const double timeWidth = (in.use24Hour ? 44 : 56) + (large ? (in.use24Hour ? 10 : 12) : 0);
    const QColor detail = secondaryOf(in);
    const bool completed = in.completed();
    const bool timed = !in.event.allDay();
    // Week cards ignore the platform's text scale.
    DayEventCardInputs flat = in;
    // The copy measures at scale 1 but keeps the bold-text flag. Fonts have to come from this
    // copy, because the line heights below are worked out without the text scale.
    flat.measuring = std::make_shared<ui::TextMeasurer>(1.0, in.measurer().boldText());
    const double cy = h / 2;
    // Reserves 18 although the tick's item is 44 wide, so that item reaches over the start of the
    // time column.
    double x = in.todo ? 18 : 0;

    // Both labels get a box of the start label's height, so for a timed event the border between
    // them falls exactly on the card's middle.
    const double labelBox = 1.2 * startSize;
    const double column = labelBox * (timed ? 2 : 1);
    model.add({.key = QStringLiteral("week-event-time-area-") + id,
               .kind = Kind::region,
               .rect = QRectF(x, 0, timeWidth, h)});
    const auto timeLabel = [&](const QString &key, const QString &text, double size, QColor color, double top,
                               QFont::Weight weight, const QString &iso) {
        DayCardItem item{.key = key,
                         .rect = QRectF(x, top, timeWidth, labelBox),
                         .color = color,
                         .text = text,
                         .font = sized(flat, size, weight),
                         .ellipsis = false,
                         .alignment = Qt::AlignCenter};
        // The marker is searched for in the label without regard to case, and a label that lacks
        // it is drawn in one size. The smaller font is 2 below the label's but not under 9: 11
        // becomes 9, 12.6 becomes 10.6.
        const QString period = dayPeriod(in, iso);
        if (!period.isEmpty() && text.contains(period, Qt::CaseInsensitive)) {
            item.smallPart = period;
            item.smallFont = sized(flat, std::max(size - 2, 9.0), QFont::Normal);
            item.smallFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
        }
        model.add(item);
    };
    const double top = cy - column / 2;
    timeLabel(QStringLiteral("day-event-start-") + id, in.labels.start, startSize,
              completed ? role(in.scheme.outline) : role(in.scheme.onSurface), top, QFont::Medium, in.event.start());
    if (timed)
        timeLabel(QStringLiteral("day-event-end-") + id, in.labels.end, endSize, detail, top + labelBox,
                  QFont::Normal, in.event.end());
    x += timeWidth + 1;
    model.add({.key = QStringLiteral("week-event-color-") + id,
               .kind = Kind::box,
               .rect = QRectF(x, 4, 3, std::max(h - 8, 0.0)),
               .color = withAlpha(role(in.color), completed ? 0.3 : 1)});
    x += 3 + 3;

    double right = w;
    if (in.thumbnail) {
        const double side = std::max(h - 12, 0.0);
        right -= 4;
        model.add({.key = thumbKey(in), .kind = Kind::child, .rect = QRectF(right - side, cy - side / 2, side, side)});
        right -= side;
    }
    const double markers = markersLength(in, 10, 2);
    // Nothing but a 1 wide gap is needed after a thumbnail; without one, 4 are kept free at the
    // card's edge.
    right -= in.thumbnail ? 1 : 4;
    if (markers > 0) {
        // The markers stand in a column here, so they take 10 + 4 of the width however many there
        // are.
        addMarkers(model, in, QRectF(right - 10, 0, 10, h), 10, detail, true);
        right -= 10 + 4;
    }
    const double width = std::max(right - x, 0.0);
    const bool details = !in.labels.location.isEmpty() || !in.labels.notes.isEmpty();
    const double titleLine = 1.1 * T;
    const double detailLine = details ? 1.1 * T * 13 / 14 : 0;
    const double ty = cy - (titleLine + detailLine) / 2;
    DayCardItem title = titleItem(flat, QRectF(x, ty, width, titleLine), T, 1, std::nullopt, completed,
                                  completed ? role(in.scheme.outline) : role(in.scheme.onSurface));
    // Must match the 1.1 used for titleLine above; with the default of 1.2 the painted line would
    // be higher than its rect and sit off centre.
    title.lineHeight = 1.1;
    model.add(title);
    if (details)
        addDetails(model, flat, QRectF(x, ty + titleLine, width, detailLine), 9, 14, T * 13 / 14, 1.1, detail);
    if (in.todo)
        model.add({.key = checkKey(in), .kind = Kind::child, .rect = QRectF(0, 2, 44, std::max(h - 4, 0.0))});
}

// Two lines, title and time range, 2 apart and centred as a block. At scale 1 they take 16.8 + 2 +
// 15.6 = 34.4, so in a card of 47 the title starts at 6.3. Markers form a column at the right edge
// and cost 17 of the width.
void groupedBody(DayCardModel &model, const DayEventCardInputs &in, double h, double w)
{
    const QColor c = in.event.completed() ? role(in.scheme.outline) : role(in.scheme.onSurfaceVariant);
    double x = 6;
    const double right0 = w - 6;
    if (in.todo) {
        model.add({.key = checkKey(in), .kind = Kind::child, .rect = QRectF(x, 0, 24, h)});
        x += 24;
    }
    const double markers = markersLength(in, 11, 2);
    double right = right0;
    if (markers > 0) {
        addMarkers(model, in, QRectF(right - 11, 0, 11, h), 11, c, true);
        right -= 11 + 6;
    }
    const double width = std::max(right - x, 0.0);
    const double titleLine = line(in, 14), rangeLine = line(in, 13);
    const double top = h / 2 - (titleLine + 2 + rangeLine) / 2;
    model.add(titleItem(in, QRectF(x, top, width, titleLine), 14, 1));
    model.add({.key = QStringLiteral("day-event-time-") + in.event.id(),
               .rect = QRectF(x, top + titleLine + 2, width, rangeLine),
               .color = c,
               .text = in.labels.range,
               .font = sized(in, 13)});
}

QColor checkColor(const DayEventCardInputs &in)
{
    return role(in.event.completed() ? ui::tokens::todoTickDone : ui::tokens::todoTickOpen);
}

// The tick's look on a card of that presentation.
DayEventCheckboxOptions checkboxOptions(const DayEventCardInputs &in)
{
    // The widths repeat those of the child rects the bodies reserve: 44 in the week list, 24 for
    // grouped, 43 or 26 for the strip, 20 or 24 for the timeline. Change both together. The tick
    // widget and the painted glyph both read their look from here.
    DayEventCheckboxOptions options;
    const bool square = in.presentation == DayEventPresentation::strip || in.presentation == DayEventPresentation::timeline;
    options.square = square;
    if (square) {
        options.iconSize = 16;
        options.color = checkColor(in);
    }
    switch (in.presentation) {
    case DayEventPresentation::list:
        if (in.weekCard) {
            options.width = 44;
            options.iconSize = 16;
            options.iconOffset = QPointF(-8, 0);
        }
        break;
    case DayEventPresentation::grouped: options.width = 24; break;
    case DayEventPresentation::strip:
        options.width = in.weekCard ? 43 : 26;
        if (in.weekCard)
            options.iconOffset = QPointF(8.5, 8.5);
        break;
    case DayEventPresentation::timeline: options.width = in.weekTimeline ? 20 : 24; break;
    }
    return options;
}

// Stacks time and title from the top, with the markers at the bottom left and the tick at the
// bottom right. The order of adding matters: the wash comes after the texts and markers so that it
// mutes them when the event is completed.
void stripBody(DayCardModel &model, const DayEventCardInputs &in, double h, double w)
{
    const QString id = in.event.id();
    const QColor f = in.foreground();
    const bool completed = in.completed();
    const int o = in.fontOffset;
    // This box is not filled. paintBody recognises it by its key prefix, strokes its outline and
    // turns it into a region before the other items are painted; with another key it would cover
    // the card as a solid box.
    model.add({.key = QStringLiteral("day-event-border-") + id,
               .kind = Kind::box,
               .rect = QRectF(0, 0, w, h),
               .color = withAlpha(role(in.color), in.weekCard && in.dark() ? 0.28 : 0.18),
               .spacing = 1}); // a border: see paintModel
    const double timeLine = in.weekCard ? 14.4 : 14.4 * in.measurer().textScale();
    const QRectF column(7, 5, std::max(w - 14, 0.0), std::max(h - 5, 0.0));
    model.add({.key = QStringLiteral("day-event-time-") + id,
               .rect = QRectF(column.left(), column.top(), column.width(), timeLine),
               .color = withAlpha(f, 0.92),
               .text = in.labels.stripRange,
               .font = sized(in, 12, QFont::DemiBold, !in.weekCard),
               .scaleDown = true});
    const double S = in.weekCard ? std::max(12.0 + o, 12.0) : 12;
    // The week card fits its title to the height, from one to three lines: at size 12 a height of
    // 70 gives 40.6 / 14.4, so 2 lines, and a height of 100 gives 3. Other strips allow 3 and
    // leave the rest to the clip.
    const int lines = in.weekCard ? std::max(1, std::min(3, int(std::floor((h - 29.4) / (1.2 * S))))) : 3;
    DayEventCardInputs titleInputs = in;
    if (in.weekCard)
        titleInputs.measuring = std::make_shared<ui::TextMeasurer>(1.0, in.measurer().boldText());
    const double titleTop = column.top() + timeLine + 2;
    model.add(titleItem(titleInputs,
                        QRectF(column.left(), titleTop, column.width(), std::max(column.bottom() - titleTop, 0.0)),
                        S, lines, QFont::DemiBold, completed, f));
    // Changes the title just added, so nothing may be added between the two statements. Top
    // alignment keeps a short title right under the time.
    model.items.back().alignment = Qt::AlignLeft | Qt::AlignTop;
    const double markers = markersLength(in, 9, in.weekCard ? 2 : 4);
    if (markers > 0)
        addMarkers(model, in, QRectF(4, h - (in.weekCard ? 8.5 : 7) - 9, markers, 9), 9, withAlpha(f, 0.72), false,
                   in.weekCard ? 2 : 4);
    if (completed)
        model.add({.key = QStringLiteral("day-event-wash-") + id,
                   .kind = Kind::box,
                   .rect = QRectF(0, 0, w, h),
                   .color = role(ui::tokens::completedWash.of(in.dark()))});
    // The picture moves left to make room for a tick: its left edge is at w - 40 with one and at w
    // - 21 without.
    if (in.thumbnail)
        model.add({.key = thumbKey(in), .kind = Kind::child, .rect = QRectF(w - (in.todo ? 24 : 5) - 16, h - 5 - 16, 16, 16)});
    if (in.todo)
        model.add({.key = checkKey(in),
                   .kind = Kind::child,
                   .rect = in.weekCard ? QRectF(w - 43, h - 43, 43, 43) : QRectF(w - 26, h - 30, 26, 30)});
}

// Fits title and time into whatever height the event's duration gives. Padding, gap and font sizes
// shrink with the height, and the time is dropped when two lines of the smallest size do not fit.
// The title comes first and the time follows directly below it.
void timelineBody(DayCardModel &model, const DayEventCardInputs &in, double h, double w)
{
    const QString id = in.event.id();
    const QColor f = in.foreground();
    const bool completed = in.completed();
    const bool timed = !in.event.allDay();
    const double p = h < 12 ? 0 : h < 20 ? 1 : h < 28 ? 2 : 3;
    // The text stops 28 short of the right edge, so it stays 4 clear of the 24 wide tick. The room
    // is kept free whether or not there is a tick.
    const QRectF box(4, p, std::max(w - 32, 0.0), std::max(h - 2 * p, 0.0));
    const double H = box.height();
    const double scale = in.measurer().textScale();
    const double A = std::max(in.eventFontSize, 6.0);
    const double B = std::max(A - 1, 10.0);
    const double g = h >= 24 ? 2 : 1;
    // Two lines of size 6 and the gap must fit. At scale 1 a height of 20 leaves 16, which is
    // enough for 14.4 + 1; a height of 17 leaves 15 and shows the title alone.
    const bool timeShown = timed && H >= 2 * 1.2 * scale * 6 + g;
    const double factor = DayEventCard::timelineShrinkFactor(scale, in.eventFontSize, h, timed);
    // At scale 1, height 20 and font size 12 the factor is 15 / 27.6 = 0.543, which gives a title
    // of 6.5 and a time raised from 5.98 to 6. Below the floor of 6 the texts are cut by their
    // clip instead of shrinking further.
    const double titleSize = std::max(6.0, A * factor);
    const double timeSize = std::max(6.0, B * factor);
    const double rest = std::max(H - (timeShown ? 1.2 * scale * timeSize + g : 0), 0.0);
    // Room for the title is counted after the time has taken its share. Height 60 at font size 12
    // leaves 54 - 15.2 = 38.8, enough for 2 lines of 14.4; an all-day title keeps to one line.
    const int lines = timed ? std::max(1, std::min(2, int(std::floor(rest / std::max(1.2 * scale * titleSize, 1.0)))))
                            : 1;
    // The title takes the lines it needs, so the time follows it.
    const QFont measured = sized(in, titleSize, QFont::Medium);
    const int needed = in.measurer().measure(in.labels.title, measured).width <= box.width() ? 1 : 2;
    // A title that needs one line gets the height of one, even where two would fit. In a card of
    // 60 at font size 12 and scale 1 it ends at 3 + 14.4, and the time starts at 19.4.
    const double titleHeight = std::min(std::min(lines, needed) * 1.2 * scale * titleSize, H);
    DayCardItem title = titleItem(in, QRectF(box.left(), box.top(), box.width(), titleHeight), titleSize, lines,
                                  QFont::Medium, completed && timed, f);
    title.alignment = Qt::AlignLeft | Qt::AlignTop;
    // A timed title held to a single line is cut off at the edge, without an ellipsis that would
    // use up some of the little room.
    title.ellipsis = lines > 1 || !timed;
    model.add(title);
    if (timeShown)
        model.add({.key = QStringLiteral("day-event-time-") + id,
                   .rect = QRectF(box.left(), box.top() + titleHeight + g, box.width(), 1.2 * scale * timeSize),
                   .color = f,
                   .text = in.labels.timelineRange,
                   .font = sized(in, timeSize, QFont::DemiBold),
                   .ellipsis = false,
                   .alignment = Qt::AlignLeft | Qt::AlignTop});
    if (completed)
        model.add({.key = QStringLiteral("day-event-wash-") + id,
                   .kind = Kind::box,
                   .rect = QRectF(0, 0, w, h),
                   .color = role(ui::tokens::completedWash.of(in.dark()))});
    // Added after the wash so that the line stays visible on top of it.
    if (completed && !timed)
        model.add({.key = QStringLiteral("day-event-completed-line-") + id,
                   .kind = Kind::box,
                   .rect = QRectF(2, h / 2 - 0.25, std::max(w - 4, 0.0), 0.5),
                   // The strip keeps the light line in both brightnesses.
                   .color = role(ui::tokens::completedStrike.light)});
    // The tick sits in the bottom right corner and takes the full height of cards lower than 24.
    if (in.todo)
        model.add({.key = checkKey(in), .kind = Kind::child, .rect = QRectF(w - 24, h - std::min(h, 24.0), 24, std::min(h, 24.0))});
}

// The week grid's narrower variant: the title, plus a line for events that cross midnight, centred
// as a block and sized without the text scale. Unlike timelineBody it keeps the font size and
// varies the number of lines.
void weekTimelineBody(DayCardModel &model, const DayEventCardInputs &in, double h, double w)
{
    const QString id = in.event.id();
    const QColor f = in.foreground();
    const bool completed = in.completed();
    const double V = in.eventFontSize;
    const double L = 1.1 * V;
    QString continuation;
    if (!in.event.allDay()) {
        const ZonedDateTime s = CalendarDates::inZone(in.event.start(), in.displayZone);
        const ZonedDateTime e = CalendarDates::inZone(in.event.end(), in.displayZone);
        // Dates are compared in the display zone. An event from 22:00 to 02:00 shows \"22:00-\" on
        // its first day and \"-02:00\" on its last under the 24-hour clock; days between get the
        // short continued text. An event within one date gets no such line.
        if (s.date() != e.date()) {
            if (s.date() == in.day)
                continuation = CalendarDates::time(s, in.use24Hour, in.locale) + QLatin1Char('-');
            else if (e.date() == in.day)
                continuation = QLatin1Char('-') + CalendarDates::time(e, in.use24Hour, in.locale);
            else
                continuation = in.continuedShort;
        }
    }
    // Two lines of 1.1 * V and the padding of 4 must fit, which at font size 10 means a height of
    // at least 26; otherwise the title has the card to itself.
    const bool shown = !continuation.isEmpty() && h >= 2.2 * V + 4;
    // Whole lines that fit after the continuation line has taken its own: font size 10 and height
    // 50 give (50 - 4 - 11) / 11, so 3 lines. Even a very low card keeps one, which the height
    // limit below then cuts.
    const int lines
        = in.event.allDay() ? 1 : std::max(1, int(std::floor(std::max(h - 4 - (shown ? L : 0), 0.0) / L)));
    const QRectF box(3, 2, std::max(w - 6, 0.0), std::max(h - 4, 0.0));
    const double titleHeight = std::min(lines * L, box.height() - (shown ? L : 0));
    const double total = titleHeight + (shown ? L : 0);
    const double top = box.center().y() - total / 2;
    DayEventCardInputs flat = in;
    flat.measuring = std::make_shared<ui::TextMeasurer>(1.0, in.measurer().boldText());
    // This title's key ends in the event's id, while titleItem uses eventKey, so a look-up has to
    // know which body made the model.
    model.add({.key = QStringLiteral("day-event-title-") + id,
               .rect = QRectF(box.left(), top, box.width(), std::max(titleHeight, 0.0)),
               .color = f,
               .text = in.labels.title,
               .font = sized(flat, V, in.event.allDay() ? QFont::Normal : QFont::Medium),
               .maxLines = lines,
               .ellipsis = false,
               .lineHeight = 1.1});
    if (shown)
        model.add({.key = QStringLiteral("week-event-continuation-") + id,
                   .rect = QRectF(box.left(), top + titleHeight, box.width(), L),
                   .color = f,
                   .text = continuation,
                   .font = sized(flat, V),
                   .ellipsis = false,
                   .lineHeight = 1.1});
    if (completed) {
        model.add({.key = QStringLiteral("day-event-wash-") + id,
                   .kind = Kind::box,
                   .rect = QRectF(0, 0, w, h),
                   .color = role(ui::tokens::completedWash.of(in.dark()))});
        // One device pixel in logical units, 0.5 on a screen with ratio 2. A ratio below 1 counts
        // as 1.
        const double hair = 1.0 / std::max(in.devicePixelRatio, 1.0);
        model.add({.key = QStringLiteral("week-event-completed-strike-") + id,
                   .kind = Kind::box,
                   .rect = QRectF(2, h / 2 - hair / 2, std::max(w - 4, 0.0), hair),
                   .color = role(ui::tokens::completedStrike.of(in.dark()))});
    }
    // Keeps 1 free at the right and bottom, and is at most 20 high.
    if (in.todo)
        model.add({.key = checkKey(in), .kind = Kind::child, .rect = QRectF(w - 21, h - 1 - std::min(h, 20.0), 20, std::min(h, 20.0))});
}

} // namespace

// Environment ----------------------------------------------------------------

DayEventCardEnvironment DayEventCardEnvironment::of(QWidget *context, const MirvoEventService *events)
{
    // Takes a snapshot by value, so one environment can serve many events without reading settings
    // and theme for each. It does not follow later changes; make a new one when the settings,
    // theme or calendars change.
    const AppSettings &settings = MirvoContext::repo(context).workspace().settings();
    const AppStrings strings = MirvoContext::strings(context);
    const ui::ThemeData &theme = ui::Theme::of(context);
    DayEventCardEnvironment env;
    env.displayZone = settings.timezone();
    env.use24Hour = settings.use24Hour();
    env.locale = strings.intlLocale();
    env.allDayText = strings.t(QStringLiteral("event.all.day"));
    env.continuedShort = strings.t(QStringLiteral("event.continued.short"));
    env.untitledText = strings.t(QStringLiteral("event.untitled"));
    env.todo = settings.useEventsAsTodos();
    env.thumbnails = settings.japan().isOn(QStringLiteral("showImageThumbnail"));
    env.fontOffset = DuoAgendaEventCell::fontOffset(settings.fontSize());
    env.eventFontSize = settings.eventFontSize();
    // Without a service passed in, the context's own is asked. A caller that already holds one, as
    // rebuild does, saves the second look-up.
    env.calendars = events ? events->calendars() : MirvoContext::mirvoEvents(context)->calendars();
    env.scheme = theme.scheme();
    env.body = theme.font(ui::TextTheme::bodyMedium);
    // Held by shared pointer, so the inputs made from this environment share one measurer. Bodies
    // that need scale 1 put a new one into their own copy and leave this one as it is.
    env.measuring = std::make_shared<ui::TextMeasurer>(ui::TextMeasurer::of(context));
    env.devicePixelRatio = context->devicePixelRatioF();
    return env;
}

DayEventCardInputs DayEventCardEnvironment::inputs(const CalendarEvent &event, const CivilDate &day,
                                                   DayEventPresentation presentation, bool weekCard,
                                                   bool weekTimeline, bool duoAgenda) const
{
    DayEventCardInputs in;
    in.measuring = measuring;
    in.body = body;
    in.event = event;
    in.eventKey = MonthCalendarLayout::eventKey(event);
    in.day = day;
    in.labels = DayEventLabels::make(
        event, day,
        DayEventLabels::Inputs{displayZone, use24Hour, locale, allDayText, duoAgenda, weekCard, untitledText});
    in.color = dayEventColor(event, calendars, scheme.primary);
    in.scheme = scheme;
    in.todo = todo;
    in.use24Hour = use24Hour;
    in.fontOffset = fontOffset;
    in.eventFontSize = eventFontSize;
    // Needs both the setting and an image attachment. The bodies reserve room by this flag alone,
    // while the surface looks up the attachment again to make the widget.
    in.thumbnail = thumbnails && bool(firstMonthImageAttachment(event));
    in.devicePixelRatio = devicePixelRatio;
    in.displayZone = displayZone;
    in.locale = locale;
    in.continuedShort = continuedShort;
    in.presentation = presentation;
    in.weekCard = weekCard;
    in.weekTimeline = weekTimeline;
    return in;
}

// Inputs ---------------------------------------------------------------------

QColor DayEventCardInputs::foreground() const
{
    return role(dayEventWantsBlackText(color) ? ui::tokens::inkOnPale : ui::tokens::inkOnColor);
}

// The timeline is filled with the event's colour and the list kinds show what lies behind them.
// The strip uses a tint that is lighter for pale colours; on a week card it stays translucent.
QColor DayEventCardInputs::background() const
{
    switch (presentation) {
    case DayEventPresentation::timeline: return QColor::fromRgba(color);
    case DayEventPresentation::list:
    case DayEventPresentation::grouped: return Qt::transparent;
    case DayEventPresentation::strip: {
        QColor tint = withAlpha(QColor::fromRgba(color), dayEventWantsBlackText(color) ? 0.78 : 0.92);
        if (weekCard)
            return tint;
        // Over the surface: an opaque tint.
        const QColor surface = QColor::fromRgba(scheme.surface);
        // Mixes the tint into the surface by hand: at alpha 0.78 a channel of 200 over 255 becomes
        // 156 + 56.1, about 212.
        const double a = tint.alphaF();
        return QColor::fromRgbF(float(tint.redF() * a + surface.redF() * (1 - a)),
                                float(tint.greenF() * a + surface.greenF() * (1 - a)),
                                float(tint.blueF() * a + surface.blueF() * (1 - a)));
    }
    }
    return Qt::transparent;
}

// Non-zero for the timeline alone, so paintBody's rounded clip does not arise for the other
// presentations.
double DayEventCardInputs::radius() const
{
    if (presentation != DayEventPresentation::timeline)
        return 0;
    return event.allDay() ? 4 : 5;
}

// Heights --------------------------------------------------------------------

double DayEventCard::listHeight(double s) { return std::max(40.0, std::ceil(1.2 * 14 * s + 1.2 * 13 * s + 9)); }
// At scale 1 this is 16.8 + 15.6 + 14 = 46.4, rounded up to 47; the floor of 44 takes over at
// smaller scales.
double DayEventCard::groupedHeight(double s) { return std::max(44.0, std::ceil(1.2 * 14 * s + 1.2 * 13 * s + 14)); }
double DayEventCard::listHeight(QWidget *context) { return listHeight(ui::TextMeasurer::of(context).textScale()); }
double DayEventCard::groupedHeight(QWidget *context) { return groupedHeight(ui::TextMeasurer::of(context).textScale()); }

QColor DayEventCard::duoAgendaBackgroundColor(QWidget *context)
{
    return role(ui::tokens::agendaPage.of(ui::Theme::of(context).scheme().brightness == Brightness::dark));
}

double DayEventCard::measuredListHeight(const DayEventCardInputs &in)
{
    // Every line is laid out at line height 1.2: its height is the scaled size's.
    const double s = in.measurer().textScale();
    const auto lh = [s](const QString &text, double size) { return text.isEmpty() ? 0.0 : 1.2 * size * s; };
    // Location and notes share one row, so the higher counts, and with either present the row is
    // at least as high as the icons.
    const double detail = in.labels.location.isEmpty() && in.labels.notes.isEmpty()
                              ? 0
                              : std::max({lh(in.labels.location, 13), lh(in.labels.notes, 13), 12.0});
    const double left = 1.2 * 14 * s + detail;
    const double right = lh(in.labels.start, 13) + (in.event.allDay() ? 0 : lh(in.labels.end, 11));
    // The higher of the text column and the time column decides, plus 8 for the padding at top and
    // bottom. A timed event with a location at scale 1 needs 32.4 + 8, so 41, and listHeight
    // raises that to 42.
    return std::max(listHeight(s), std::ceil(std::max(left, right) + 8));
}

double DayEventCard::timelineShrinkFactor(double scale, double eventFontSize, double h, bool timed)
{
    // Padding, sizes, gap and the test for the time repeat those of timelineBody. Keep the two in
    // step, or the factor will be worked out for a different set of lines than the one drawn.
    const double p = h < 12 ? 0 : h < 20 ? 1 : h < 28 ? 2 : 3;
    const double H = std::max(h - 2 * p, 0.0);
    const double A = std::max(eventFontSize, 6.0);
    const double B = std::max(A - 1, 10.0);
    const double g = h >= 24 ? 2 : 1;
    const bool timeShown = timed && H >= 2 * 1.2 * scale * 6 + g;
    // With the time shown, both lines have to fit beside the gap; without it, the title alone. A
    // height of 10 at font size 12 and scale 1 gives 10 / 14.4 = 0.69. The result never exceeds 1,
    // so text is not enlarged to fill a tall card.
    if (timeShown)
        return std::min(1.0, std::max(H - g, 0.0) / (1.2 * scale * A + 1.2 * scale * B));
    return std::min(1.0, H / std::max(1.2 * scale * A, 1.0));
}

// Works from the inputs and the size alone and touches no widget, so a card can be laid out
// without creating one. Item rects are relative to the card's top left corner.
DayCardModel DayEventCard::paintModel(const DayEventCardInputs &in, QSizeF size)
{
    DayCardModel model;
    const double h = size.height(), w = size.width();
    switch (in.presentation) {
    case DayEventPresentation::list:
        if (in.weekCard)
            weekListBody(model, in, h, w);
        else
            listBody(model, in, h, w);
        break;
    case DayEventPresentation::grouped: groupedBody(model, in, h, w); break;
    case DayEventPresentation::timeline:
        if (in.weekTimeline)
            weekTimelineBody(model, in, h, w);
        else
            timelineBody(model, in, h, w);
        break;
    case DayEventPresentation::strip: stripBody(model, in, h, w); break;
    }
    return model;
}

// Surface --------------------------------------------------------------------

DayEventCardSurface::DayEventCardSurface(DayEventCardInputs inputs, std::function<void()> onTap,
                                         std::function<void()> onSecondaryTap, std::function<void()> onComplete,
                                         QWidget *parent)
    : QWidget(parent)
{
    auto *detector = new ui::GestureDetector(this);
    auto *tap = detector->add(std::make_unique<ui::TapRecognizer>());
    tap->onTapDown = [this](const ui::TapDetails &) {
        pressed_ = true;
        update();
    };
    tap->onTapCancel = [this] {
        pressed_ = false;
        update();
    };
    // The pressed state is cleared before the callback runs, and the callback is called through a
    // copy: it may replace the stored function or delete this surface, after which no member may
    // be touched.
    tap->onTap = [this] {
        pressed_ = false;
        update();
        if (const auto callback = onTap_)
            callback();
    };
    tap->onSecondaryTap = [this] {
        if (const auto callback = onSecondaryTap_)
            callback();
    };
    setCallbacks(std::move(onTap), std::move(onSecondaryTap), std::move(onComplete));
    setInputs(std::move(inputs));
}

void DayEventCardSurface::setCallbacks(std::function<void()> onTap, std::function<void()> onSecondaryTap,
                                       std::function<void()> onComplete)
{
    onTap_ = std::move(onTap);
    onSecondaryTap_ = std::move(onSecondaryTap);
    onComplete_ = std::move(onComplete);
}

// Makes, updates or deletes the tick and thumbnail so that they match the new inputs, then lays
// out again. A child that is still wanted is reconfigured and stays the same widget.
void DayEventCardSurface::setInputs(DayEventCardInputs inputs)
{
    inputs_ = std::move(inputs);
    setObjectName(QStringLiteral("day-event-surface-") + inputs_.eventKey);
    if (inputs_.todo) {
        const DayEventCheckboxOptions options = checkboxOptions(inputs_);
        // Reads onComplete_ when the tick is used, so a later setCallbacks takes effect without a
        // new control.
        auto onComplete = [this](bool) {
            if (const auto callback = onComplete_)
                callback();
        };
        EventCompletionControl::Config config = dayEventCheckboxConfig(this, inputs_.event, onComplete, options);
        if (!check_)
            check_ = new EventCompletionControl(config, this);
        else
            static_cast<EventCompletionControl *>(check_)->setConfig(config);
        check_->setObjectName(checkKey(inputs_));
    } else if (check_) {
        delete check_;
        check_ = nullptr;
    }
    // Empty both when thumbnails are off and when the event has no image, so the one branch below
    // removes the widget in either case.
    const SharedJson attachment = inputs_.thumbnail ? firstMonthImageAttachment(inputs_.event) : SharedJson();
    if (attachment) {
        if (!thumbnail_)
            thumbnail_ = new MonthEventThumbnail(inputs_.event, attachment, this);
        else
            static_cast<MonthEventThumbnail *>(thumbnail_)->setConfig(inputs_.event, attachment);
        thumbnail_->setObjectName(thumbKey(inputs_));
        auto *fade = qobject_cast<QGraphicsOpacityEffect *>(thumbnail_->graphicsEffect());
        // The effect is made once and then reused. The picture needs its own fading because the
        // completed wash is painted by this widget and so lies beneath its children.
        if (!fade)
            thumbnail_->setGraphicsEffect(fade = new QGraphicsOpacityEffect(thumbnail_));
        fade->setOpacity(inputs_.completed() ? 0.3 : 1.0);
    } else if (thumbnail_) {
        delete thumbnail_;
        thumbnail_ = nullptr;
    }
    place();
}

// Computed on first use after place() has marked it stale, for the current size. This also works
// while the surface is hidden. The reference stays valid, but its contents change with the next
// layout.
const DayCardModel &DayEventCardSurface::model() const
{
    if (modelStale_) {
        model_ = DayEventCard::paintModel(inputs_, QSizeF(size()));
        modelStale_ = false;
    }
    return model_;
}

void DayEventCardSurface::place()
{
    // Measuring the labels is the costly part, and a surface made hidden is
    // resized before it is shown: laid out when shown (or asked for).
    modelStale_ = true;
    // Until the surface is shown the children keep their old geometry; showEvent makes up for it
    // through placePending_.
    if (!isVisible()) {
        placePending_ = true;
        return;
    }
    placePending_ = false;
    const DayCardModel &laid = model();
    // Finds the rects by key; a child without an item in the model is hidden. toAlignedRect rounds
    // outwards, so a rect from 10.4 to 26.4 becomes a widget from 10 to 27 and nothing is cut off.
    for (auto [widget, key] : {std::pair{check_, checkKey(inputs_)}, std::pair{thumbnail_, thumbKey(inputs_)}}) {
        if (!widget)
            continue;
        const DayCardItem *at = laid.item(key);
        widget->setVisible(at);
        if (at)
            widget->setGeometry(at->rect.toAlignedRect());
    }
    if (check_) // the wash lies under the tick
        check_->raise();
    update();
}

void DayEventCardSurface::resizeEvent(QResizeEvent *) { place(); }

void DayEventCardSurface::showEvent(QShowEvent *)
{
    if (placePending_)
        place();
}

void DayEventCardSurface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The tick is a child widget here.
    DayCardModel drawn = model();
    // Child items become regions in this copy, so that paintBody does not draw a tick glyph
    // underneath the real tick. The cached model keeps its own kinds.
    for (DayCardItem &item : drawn.items)
        if (item.kind == Kind::child)
            item.kind = Kind::region;
    DayEventCard::paintBody(painter, inputs_, drawn, QRectF(rect()));
    // Painted last and with the card's own corners, so the press tint covers the texts but not the
    // child widgets.
    if (pressed_) {
        const double radius = inputs_.radius();
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), radius, radius);
        painter.fillPath(clip, ui::roleColor(inputs_.scheme.onSurface, 0.08));
    }
}

// Draws a card anywhere on a painter, with no widget needed: the box's corner becomes the origin,
// which is what the model's rects expect. The tick is drawn as a glyph if its item is still a
// child. A thumbnail item is left undrawn here.
void DayEventCard::paintBody(QPainter &painter, const DayEventCardInputs &inputs, const DayCardModel &model,
                             const QRectF &box)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    const QRectF area(QPointF(0, 0), box.size());
    const double radius = inputs.radius();
    QPainterPath clip;
    clip.addRoundedRect(area, radius, radius);
    // The rounded clip only where an item reaches into a corner: a path clip
    // costs a painted view with hundreds of cards more than the rest of a card.
    const double corner = std::min({radius, area.width() / 2, area.height() / 2});
    // An item reaches into a corner only if it leaves the inner rect both sideways and up or down.
    // With an area of 100 by 40 and a corner of 5, an item starting at (4, 3) does; one at (4, 6)
    // that ends at 30 does not.
    const auto inCorner = [&](const QRectF &r) {
        const QRectF inner = area.adjusted(corner, corner, -corner, -corner);
        return (r.left() < inner.left() || r.right() > inner.right()) &&
               (r.top() < inner.top() || r.bottom() > inner.bottom());
    };
    const bool rounded = corner > 0 && std::any_of(model.items.begin(), model.items.end(), [&](const DayCardItem &i) {
        return i.kind != Kind::region && !i.rect.isEmpty() && inCorner(i.rect.intersected(area));
    });
    // Intersecting keeps a clip the caller has already set, so a card scrolled partly out of view
    // does not paint outside it.
    if (rounded)
        painter.setClipPath(clip, Qt::IntersectClip);
    else
        painter.setClipRect(area, Qt::IntersectClip);
    // Filled as the rounded path itself, so the corners come out round even when the plain
    // rectangular clip was chosen.
    painter.fillPath(clip, inputs.background());
    // The strip's edge is a line of its border item; the tick is its glyph;
    // everything else as modelled.
    DayCardModel drawn = model;
    const QString check = checkKey(inputs);
    for (DayCardItem &item : drawn.items) {
        if (item.key.startsWith(QLatin1String("day-event-border-"))) {
            // The half-pixel inset keeps the 1 wide line fully inside the card. Drawn in this
            // loop, the edge lies under the model's other items, and as a region it is not painted
            // a second time.
            painter.setPen(QPen(item.color, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(item.rect.adjusted(0.5, 0.5, -0.5, -0.5));
            item.kind = Kind::region;
        } else if (item.kind == Kind::child && item.key == check) {
            EventCompletionControl::Config tick;
            tick.completed = inputs.event.completed();
            const DayEventCheckboxOptions options = checkboxOptions(inputs);
            tick.square = options.square;
            tick.color = options.color;
            tick.iconSize = options.iconSize;
            tick.iconOffset = options.iconOffset;
            EventCompletionControl::paintGlyph(painter, tick, inputs.scheme, item.rect);
        }
    }
    paintDayCardModel(painter, drawn);
    painter.restore();
}

// Card -----------------------------------------------------------------------

DayEventCard::DayEventCard(Config config, QWidget *parent) : ui::View(parent), config_(std::move(config))
{
    // Remembers the hint from before the first build, so that rebuild can tell whether the real
    // height differs and the parent must lay out again.
    hinted_ = sizeHint();
    markNeedsRebuild();
}

void DayEventCard::setConfig(Config config)
{
    config_ = std::move(config);
    markNeedsRebuild();
}

// Before the first rebuild there is no surface and an empty model is returned, so callers need no
// null check.
const DayCardModel &DayEventCard::model() const
{
    static const DayCardModel empty;
    if (duo_)
        return duo_->model();
    return surface_ ? surface_->model() : empty;
}

// A list card uses its fixed height if it has one, otherwise the larger of its minimum and the
// height stored by rebuild. Grouped cards follow the text scale. Timeline and strip cards take the
// height they are given, or 72 when asked without one, as sizeHint does.
double DayEventCard::cardHeight(std::optional<double> available) const
{
    switch (config_.presentation) {
    case DayEventPresentation::list:
        if (config_.fixedHeight)
            return *config_.fixedHeight;
        return std::max(config_.minListHeight, height_);
    case DayEventPresentation::grouped: return groupedHeight(inputs_.measurer().textScale());
    case DayEventPresentation::timeline:
    case DayEventPresentation::strip: return available.value_or(72);
    }
    return 72;
}

QSize DayEventCard::sizeHint() const { return QSize(220, int(std::ceil(cardHeight(std::nullopt)))); }

void DayEventCard::rebuild()
{
    const AppSettings &settings = MirvoContext::repo(this).workspace().settings();
    const AppStrings strings = MirvoContext::strings(this);
    std::unique_ptr<MirvoEventService> events = MirvoContext::mirvoEvents(this);
    const CalendarEvent &event = config_.event;

    // Labels and colour once per build, for the card and its feedback.
    const DayEventCardInputs in = DayEventCardEnvironment::of(this, events.get()).inputs(
        event, config_.day, config_.presentation, config_.weekCard, config_.weekTimeline, config_.duoAgenda);
    // Has to be stored before the steps below: cardHeight and buildSurface read inputs_, not the
    // local copy.
    inputs_ = in;

    const bool list = config_.presentation == DayEventPresentation::list;
    const bool duo = list && config_.duoAgenda;
    if (list && !config_.fixedHeight)
        height_ = duo ? DuoAgendaEventCell::heightFor(in.measurer(), in.fontOffset)
                  : config_.weekCard ? listHeight(in.measurer().textScale())
                                     : measuredListHeight(in);
    // Only a changed hint concerns the parent's layout (a timeline card's never changes).
    if (const QSize hint = sizeHint(); hint != hinted_) {
        hinted_ = hint;
        updateGeometry();
    }

    // Swiping is offered on list and grouped cards away from desktop and pointer use, and just
    // when the setting is on and this event may be deleted.
    const bool swipe = !DesktopPanelRoute::isDesktopHost(this) && !CalendarInteraction::usesPointer(this)
                       && (list || config_.presentation == DayEventPresentation::grouped) && settings.swipeToDelete()
                       && events->canDelete(event);
    // All-day timeline cards stay put unless the config allows otherwise. An event that cannot be
    // edited may still be dragged as long as some calendar is writable.
    const bool draggable = !(event.allDay() && config_.presentation == DayEventPresentation::timeline
                             && !config_.allowAllDayTimelineDrag)
                           && (events->canEdit(event) || !events->writableCalendars().empty());

    // The surface: rebuilt in place when its kind stays.
    const bool wantsDuo = duo;
    // A new surface is needed when the kind changes or the swipe wrapper comes or goes. The
    // pointers are cleared because they would point at deleted widgets; buildSurface then sets
    // exactly one of duo_ and surface_, which the branches below rely on.
    if ((wantsDuo && !duo_) || (!wantsDuo && !surface_) || bool(swipe_) != swipe) {
        delete content_;
        content_ = nullptr;
        surface_ = nullptr;
        duo_ = nullptr;
        swipe_ = nullptr;
        QWidget *body = buildSurface(false);
        if (swipe) {
            const QString key = in.eventKey;
            auto *pane = new DayEventSwipeAction(body, {}, this);
            pane->setObjectName(QStringLiteral("day-swipe-") + key);
            swipe_ = pane;
            content_ = pane;
        } else {
            content_ = body;
        }
        // In place before it is shown, so it lays out once.
        place();
        content_->show();
    } else if (duo_) {
        DuoAgendaEventCell::Config cell{event, config_.day, config_.onComplete, config_.onTap, config_.onSecondaryTap,
                                        cardHeight(std::nullopt), false};
        duo_->setConfig(cell);
    } else {
        surface_->setCallbacks(config_.onTap, config_.onSecondaryTap, config_.onComplete);
        surface_->setInputs(in);
    }
    if (swipe_) {
        const QPointer<DayEventCard> self(this);
        DayEventSwipeAction::Config pane;
        pane.actionKey = QStringLiteral("day-swipe-delete-") + in.eventKey;
        pane.label = strings.t(QStringLiteral("common.delete"));
        pane.transparentChild = config_.weekCard || config_.duoAgenda;
        // Asks again at the moment of deletion, since the event or the rights may have changed
        // since the build. The guarded pointer covers a card that is gone by then, and the copied
        // callback may safely replace the config it came from.
        pane.onDelete = [self] {
            if (!self || !MirvoContext::mirvoEvents(self)->canDelete(self->config_.event))
                return;
            if (const auto onDelete = self->config_.onDelete)
                onDelete();
        };
        swipe_->setConfig(pane);
    }
    configureDrag(draggable);

    setAccessibleName(in.labels.title);
    CalendarEditorAnchor::Config anchor{config_.day, event, CalendarEditorAnchor::datePriority, {}};
    // The anchor is found among the direct children instead of being stored, and reused, so
    // repeated rebuilds do not pile up anchors.
    if (auto *existing = findChild<CalendarEditorAnchor *>(QString(), Qt::FindDirectChildrenOnly))
        existing->setConfig(std::move(anchor));
    else
        new CalendarEditorAnchor(this, std::move(anchor));
    // The height may have changed without a resize event, so the content is fitted once more.
    place();
}

// Makes the live surface or, for feedback, a copy for the drag image. Only the live one is
// recorded in duo_ or surface_; recording the copy would send later updates to a widget that goes
// away with the drag.
QWidget *DayEventCard::buildSurface(bool feedback)
{
    // Built under the card, so the copy reads the same scopes; the feedback's
    // copy answers no taps.
    if (config_.presentation == DayEventPresentation::list && config_.duoAgenda) {
        DuoAgendaEventCell::Config cell{config_.event, config_.day, config_.onComplete, config_.onTap,
                                        config_.onSecondaryTap, cardHeight(std::nullopt), false};
        if (feedback)
            cell.onComplete = cell.onTap = cell.onSecondaryTap = {};
        auto *made = new DuoAgendaEventCell(cell, this);
        if (!feedback)
            duo_ = made;
        return made;
    }
    auto *made = feedback ? new DayEventCardSurface(inputs_, {}, {}, {}, this)
                          : new DayEventCardSurface(inputs_, config_.onTap, config_.onSecondaryTap,
                                                    config_.onComplete, this);
    if (!feedback)
        surface_ = made;
    return made;
}

QWidget *DayEventCard::buildFeedback()
{
    // Passing the current height matters for timeline and strip cards, whose copy would otherwise
    // be 72 high.
    const QSizeF size(width(), cardHeight(height()));
    QWidget *copy = buildSurface(true);
    copy->resize(size.toSize());
    // A copy that is itself a View builds its content on demand, so this is forced after the size
    // is set and before the image is used.
    if (auto *view = qobject_cast<ui::View *>(copy))
        view->rebuildIfNeeded();
    if (!lifted())
        return new DayEventDragFeedback(size, copy, config_.weekTimeline ? 0.8 : 0.82);
    // The 4 and 5 are the corner radii that DayEventCardInputs::radius gives all-day and timed
    // timeline cards; keep them equal so that the lifted image matches the card.
    return new DayEventDragFeedback(size, copy, 0.8,
                                    DayEventDragFeedback::Lift{config_.event.allDay() ? 4.0 : 5.0, config_.dragOffset});
}

bool DayEventCard::lifted() const
{
    return config_.weekTimeline && config_.presentation == DayEventPresentation::timeline;
}

// Makes, updates or removes the drag source. Its functions hold guarded pointers to the card, as
// they may be called after it is gone, and the payload is a copy of the event and day as they were
// at this rebuild.
void DayEventCard::configureDrag(bool draggable)
{
    if (!draggable) {
        delete drag_;
        drag_ = nullptr;
        return;
    }
    const QPointer<DayEventCard> self(this);
    ui::DragSource::Config config;
    const DayEventDrag payload{config_.event, config_.day};
    config.data = [payload] { return ui::DragData::of(payload); };
    config.startsOnMove = [self](const ui::PointerEvent &) { return self && CalendarInteraction::usesPointer(self); };
    config.feedback = [self]() -> QWidget * { return self ? self->buildFeedback() : nullptr; };
    const bool centred = config_.presentation == DayEventPresentation::timeline;
    // A lifted image has room around the card: its centre lies that much further in.
    const bool lift = lifted();
    // List, grouped and strip cards stay under the point where they were grabbed; timeline cards
    // are held at their centre. For a lifted card of 100 by 40 and a margin of 8, that is (50, 20)
    // moved to (58, 28).
    config.feedbackOffset = [self, centred, lift](QPointF grab) {
        if (!self || !centred)
            return grab;
        const QPointF centre(self->width() / 2.0, self->height() / 2.0);
        if (!lift)
            return centre;
        const double margin = DayEventDragFeedback::liftMargin(QSizeF(self->width(), self->cardHeight(self->height())));
        return centre + QPointF(margin, margin);
    };
    // The anchor is reported before the start, so a listener already knows the holding point when
    // the drag begins. It is the card's own centre, without the lift margin.
    config.onStarted = [anchor = config_.onDragAnchor, started = config_.onDragStarted, self,
                        centred](const ui::DragStartDetails &d) {
        // The timeline's cards are held by their centre.
        if (anchor)
            anchor(centred && self ? QPointF(self->width() / 2.0, self->height() / 2.0) : d.feedbackOffset);
        if (started)
            started();
    };
    config.onUpdate = config_.onDragUpdate;
    config.onEnd = [ended = config_.onDragEnd](const ui::DragEndDetails &) {
        if (ended)
            ended();
    };
    if (!drag_) {
        drag_ = new ui::DragSource(this, config);
        // Connected once, when the source is made; doing it on each rebuild would add a further
        // handler every time. content_ is read when the signal arrives, because a rebuild may have
        // replaced it.
        connect(drag_, &ui::DragSource::draggingChanged, this, [this](bool dragging) {
            // The card left behind is faint while its copy travels.
            QWidget *target = content_;
            if (!target)
                return;
            if (dragging) {
                auto *fade = new QGraphicsOpacityEffect(target);
                fade->setOpacity(0.35);
                target->setGraphicsEffect(fade);
            } else {
                // Setting no effect also deletes the one installed when the drag began.
                target->setGraphicsEffect(nullptr);
            }
        });
    } else {
        drag_->setConfig(config);
    }
}

// Timeline and strip content fills the card's height, while list and grouped content keeps its
// own. Rounding up keeps a fractional height from losing its last row of pixels.
void DayEventCard::place()
{
    if (content_)
        content_->setGeometry(0, 0, width(), int(std::ceil(cardHeight(height()))));
}

void DayEventCard::resizeEvent(QResizeEvent *) { place(); }

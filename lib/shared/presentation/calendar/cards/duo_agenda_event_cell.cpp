/*
 * Turns one event into an agenda row by way of a list of positioned items. A rebuild gathers the
 * event's texts, settings and colours and creates, updates or removes the checkbox and thumbnail
 * children. Placing then makes the item list for the current size, moves the children to their
 * items and leaves the rest to painting. What fits in the row is decided by one function, which
 * the item list starts from and which can also be asked without a cell. A resize repeats the
 * placing alone; a new configuration goes through a rebuild.
 */
#include "shared/presentation/calendar/cards/duo_agenda_event_cell.h"

#include "shared/app/app_scope.h"
#include "shared/app/gesture_recognizers.h"
#include "shared/app/theme.h"
#include "shared/presentation/calendar/cards/day_event_checkbox.h"
#include "shared/presentation/calendar/cards/event_completion_control.h"
#include "shared/presentation/calendar/cards/month_event_thumbnail.h"
#include "shared/presentation/common/kit/pixel_font.h"
#include "shared/services/layout/month_calendar_layout.h"
#include "shared/services/storage/workspace_repository.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

// Every text of the row: line height 1.2. Qt 6.4 cannot ask a font for
// tabular figures, so the times use the font's own figures.
double lineOf(const ui::TextMeasurer &m, double size) { return 1.2 * size * m.textScale(); }

// Takes the font before it is resolved by the measurer; a resolved one would be resolved twice.
double widthOf(const ui::TextMeasurer &m, const QString &text, const QFont &unscaled)
{
    return text.isEmpty() ? 0 : m.measure(text, m.resolve(unscaled)).width;
}

// Lines a title takes at a width, at most two.
int titleLines(const ui::TextMeasurer &m, const QString &title, const QFont &font, double width)
{
    // An empty title still takes up one line, so the text column does not collapse.
    if (title.isEmpty())
        return 1;
    return widthOf(m, title, font) <= width ? 1 : 2;
}

const QString sample = QStringLiteral("Ag") + QChar(0x65E5);

} // namespace

// The first two that are not blank, in the order location, zone, notes: notes appear only when one
// of the others is missing. Trimming serves the test alone; the text itself is kept as it is.
std::vector<DuoAgendaCellInputs::Detail> DuoAgendaCellInputs::details() const
{
    std::vector<Detail> found;
    const Detail all[] = {{QStringLiteral("location"), Glyph::place, labels.location},
                          {QStringLiteral("zone"), Glyph::globe, labels.zoneLabel},
                          {QStringLiteral("notes"), Glyph::notes, labels.notes}};
    for (const Detail &d : all)
        if (!d.text.trimmed().isEmpty() && found.size() < 2)
            found.push_back(d);
    return found;
}

int DuoAgendaCellInputs::markerCount() const { return int(dayEventMarkers(event, labels).size()); }

// Added to each text size of the row, so the title's 15 becomes 13 or 18. Any setting other than
// these two leaves the sizes alone.
int DuoAgendaEventCell::fontOffset(const QString &fontSizeSetting)
{
    if (fontSizeSetting == QLatin1String("small"))
        return -2;
    if (fontSizeSetting == QLatin1String("large"))
        return 3;
    return 0;
}

// Room for two title lines and one line of details whatever the event holds, so it depends on the
// text sizes alone. At scale 1 the normal size needs 2 * 18 + 14.4 + 3, rounded up to 54, plus 12,
// which is 66 and is raised to 68. With an offset of 3 it is 65 + 12 = 77.
double DuoAgendaEventCell::heightFor(const ui::TextMeasurer &measurer, int o)
{
    const double p = lineOf(measurer, 15 + o);
    const double q = lineOf(measurer, 12 + o);
    return std::max(68.0, std::ceil(2 * p + q + 3) + 12);
}

double DuoAgendaEventCell::heightFor(QWidget *context)
{
    return heightFor(ui::TextMeasurer::of(context),
                     fontOffset(MirvoContext::repo(context).workspace().settings().fontSize()));
}

// W is the width inside the card's padding. The parts are settled in order, checkbox, time,
// thumbnail, icons, title, each from what the earlier ones leave, so moving a step changes what
// fits. Differences are clamped at zero, which keeps a very narrow or negative W from giving
// negative widths.
DuoAgendaCellLayout DuoAgendaEventCell::layout(const DuoAgendaCellInputs &in, bool compact, double W)
{
    const ui::TextMeasurer &m = in.measurer();
    const int o = in.fontOffset;
    const double scale = m.textScale();
    const bool timed = !in.event.allDay();
    const QFont titleFont = pixelFont(in.body, 15 + o, in.completed() ? QFont::Normal : QFont::Medium);
    const QFont startFont = pixelFont(in.body, 13 + o, QFont::Medium);
    const QFont endFont = pixelFont(in.body, 11 + o, QFont::Normal);

    const QString startText = timed ? in.labels.start : in.allDayText;
    const double naturalTime
        = std::ceil(std::max(widthOf(m, startText, startFont), timed ? widthOf(m, in.labels.end, endFont) : 0.0));
    const std::vector<DuoAgendaCellInputs::Detail> details = in.details();
    const double t = compact ? 36 : 50;
    const double s = compact ? 14 : 16;

    DuoAgendaCellLayout l;
    l.checkboxWidth = in.todo ? 26 : 0;
    const int markers = in.markerCount();
    const double allowance = markers > 0 ? 20 : 0;
    // The 17 is the 4 + 3 + 10 around and including the colour bar. With W 308, a checkbox and no
    // markers the cap is 308 - 26 - 17 - 24 = 241, so a time 40 wide gets its full 42 and 223
    // remain.
    l.timeWidth = std::min(naturalTime + 2, std::max(W - l.checkboxWidth - 17 - allowance - 24, 0.0));
    double rest = std::max(W - (l.checkboxWidth + l.timeWidth + 4 + 3 + 10), 0.0);
    // The icons are not sized yet, so the fixed allowance stands for them. At scale 1 and normal
    // size 45 must remain: 223 - 54 = 169 does, so the thumbnail is shown.
    l.showThumbnail = in.hasThumbnail && rest - allowance - (t + 4) >= std::max(3 * scale * (15 + o), 40.0);
    if (l.showThumbnail)
        rest -= t + 4;
    const double rowWidth = dayCardGlyphRunLength(markers, s, 4);
    // The icons turn into a column when a row would leave the title less than five times its font
    // size. With 120 left and a row of 56 the title would get 60, under 75, so the column is used.
    // A single icon gains nothing from turning.
    l.iconsVertical = markers >= 2 && 5 * scale * (15 + o) > rest - rowWidth - 4;
    l.iconsWidth = markers == 0 ? 0 : l.iconsVertical ? s : rowWidth;
    const double title = std::max(rest - l.iconsWidth - (markers > 0 ? 4 : 0), 0.0);
    // The detail's icon and gap take 16, so a narrower column would have no room for its text.
    l.showDetails = !details.empty() && title >= 16;
    // Each half needs the 16 of its icon and at least one font size of text, with 8 between them:
    // 2 * (12 + 16) + 8 = 64 at scale 1.
    l.twoDetails = details.size() == 2 && title >= 2 * (scale * (12 + o) + 16) + 8;

    const double textColumn = titleLines(m, in.labels.title, titleFont, title) * lineOf(m, 15 + o)
                              + (l.showDetails ? lineOf(m, 12 + o) + 3 : 0);
    const double timeColumn = lineOf(m, 13 + o) + (timed ? lineOf(m, 11 + o) + 2 : 0);
    const double icons = markers == 0 ? 0
                         : l.iconsVertical ? dayCardGlyphRunLength(markers, s, compact ? 2 : 3)
                                           : s;
    // The 28 is the height of the colour bar, which is there for every event.
    const double tallest = std::max({textColumn, timeColumn, icons, l.showThumbnail ? t : 0.0, 28.0});
    l.naturalHeight = std::max(40.0, std::ceil(tallest) + 6);
    return l;
}

// Collects everything layout() and paintModel() need, so that those two can work without a widget.
// The measurer is shared between copies of the inputs.
DuoAgendaCellInputs DuoAgendaEventCell::inputsOf(QWidget *context, const CalendarEvent &event, const CivilDate &day)
{
    const AppSettings &settings = MirvoContext::repo(context).workspace().settings();
    DuoAgendaCellInputs in;
    in.measuring = std::make_shared<ui::TextMeasurer>(ui::TextMeasurer::of(context));
    in.body = ui::Theme::of(context).font(ui::TextTheme::bodyMedium);
    in.fontOffset = fontOffset(settings.fontSize());
    in.todo = settings.useEventsAsTodos();
    in.event = event;
    const DayEventLabels::Inputs labelInputs = DayEventLabels::inputsOf(context, true);
    in.labels = DayEventLabels::make(event, day, labelInputs);
    in.allDayText = labelInputs.allDayText;
    // The same test decides in rebuild() whether the thumbnail widget exists.
    in.hasThumbnail = bool(firstMonthImageAttachment(event));
    return in;
}

// The width is that inside the card, not the cell's: paintModel() takes off 32 for the margins and
// 20 for the padding, so a cell of 360 corresponds to 308 here.
DuoAgendaCellLayout DuoAgendaEventCell::layout(QWidget *context, const CalendarEvent &event, const CivilDate &day,
                                               bool compact, double width)
{
    return layout(inputsOf(context, event, day), compact, width);
}

// Places the parts with two cursors: x moves right past checkbox, time and bar, while the right
// edge moves left past thumbnail and icons, and the text gets what lies between. The keys are a
// contract, since place() and surfaceRect() look items up by them.
DayCardModel DuoAgendaEventCell::paintModel(const DuoAgendaCellInputs &in, const Colors &colors, bool compact,
                                            QSizeF size)
{
    const ui::TextMeasurer &m = in.measurer();
    const int o = in.fontOffset;
    const QString id = in.event.id();
    const bool completed = in.completed();
    const bool timed = !in.event.allDay();

    DayCardModel model;
    const QRectF surface(16, compact ? 1 : 4, std::max(size.width() - 32, 0.0),
                         std::max(size.height() - (compact ? 2 : 8), 0.0));
    model.add({.key = QStringLiteral("duo-event-card-") + MonthCalendarLayout::eventKey(in.event),
               .kind = DayCardItem::Kind::box,
               .rect = surface,
               .color = colors.surface,
               .radius = 12});
    const QRectF box = surface.adjusted(8, 0, -12, 0);
    // In a cell narrower than 52 this width is negative, which layout() accepts.
    const DuoAgendaCellLayout l = layout(in, compact, box.width());
    const double cy = box.center().y();
    double x = box.left();

    if (l.checkboxWidth > 0) {
        // Only reserves the space; place() puts the checkbox widget there.
        model.add({.key = QStringLiteral("day-event-complete-") + MonthCalendarLayout::eventKey(in.event),
                   .kind = DayCardItem::Kind::child,
                   .rect = QRectF(x, box.top(), l.checkboxWidth, box.height())});
        x += l.checkboxWidth;
    }

    // Time column, centred, 2 between its lines.
    const double startLine = m.textScale() * 1.2 * (13 + o);
    const double endLine = m.textScale() * 1.2 * (11 + o);
    // The lines are centred as one block: at scale 1 and normal size 15.6 + 2 + 13.2 = 30.8,
    // starting 15.4 above the middle. An all-day event has a single line.
    const double timeHeight = startLine + (timed ? 2 + endLine : 0);
    model.add({.key = QStringLiteral("duo-event-time-area-") + id,
               .kind = DayCardItem::Kind::region,
               .rect = QRectF(x, box.top(), l.timeWidth, box.height())});
    double ty = cy - timeHeight / 2;
    model.add({.key = QStringLiteral("day-event-start-") + id,
               .rect = QRectF(x, ty, l.timeWidth, startLine),
               .color = completed ? colors.outline : colors.onSurface,
               .text = timed ? in.labels.start : in.allDayText,
               .font = m.resolve(pixelFont(in.body, 13 + o, QFont::Medium)),
               .alignment = Qt::AlignRight | Qt::AlignVCenter});
    if (timed)
        model.add({.key = QStringLiteral("day-event-end-") + id,
                   .rect = QRectF(x, ty + startLine + 2, l.timeWidth, endLine),
                   .color = colors.detail,
                   .text = in.labels.end,
                   .font = m.resolve(pixelFont(in.body, 11 + o, QFont::Normal)),
                   .alignment = Qt::AlignRight | Qt::AlignVCenter});
    x += l.timeWidth + 4;

    QColor bar = colors.event;
    if (completed)
        bar.setAlphaF(0.3f);
    model.add({.key = QStringLiteral("duo-event-color-") + id,
               .kind = DayCardItem::Kind::box,
               .rect = QRectF(x, cy - 14, 3, 28),
               .color = bar,
               .radius = 1.5});
    x += 3 + 10;

    const int markers = in.markerCount();
    // This side, and the icon size and spacing below, must equal those in layout(), which reserved
    // the room for them.
    const double thumbSide = compact ? 36 : 50;
    double right = box.right();
    if (l.showThumbnail) {
        model.add({.key = QStringLiteral("duo-event-thumbnail-") + id,
                   .kind = DayCardItem::Kind::child,
                   .rect = QRectF(right - thumbSide, cy - thumbSide / 2, thumbSide, thumbSide),
                   .radius = 7});
        right -= thumbSide + 4;
    }
    if (markers > 0) {
        const double s = compact ? 14 : 16;
        const double spacing = l.iconsVertical ? (compact ? 2 : 3) : 4;
        model.add({.key = QStringLiteral("duo-event-markers-") + id,
                   .kind = DayCardItem::Kind::glyphs,
                   .rect = QRectF(right - l.iconsWidth, box.top(), l.iconsWidth, box.height()),
                   .color = colors.detail,
                   .glyphs = dayEventMarkers(in.event, in.labels),
                   .glyphSize = s,
                   .spacing = spacing,
                   .vertical = l.iconsVertical});
        right -= l.iconsWidth + 4;
    }

    // The text column: the title (two lines at most) and the details, 3 apart.
    const double width = std::max(right - x, 0.0);
    QFont titleFont = m.resolve(pixelFont(in.body, 15 + o, completed ? QFont::Normal : QFont::Medium));
    // Struck out after resolving, so the line affects the drawn text and not the measuring.
    titleFont.setStrikeOut(completed);
    const double titleLine = m.textScale() * 1.2 * (15 + o);
    const double detailLine = m.textScale() * 1.2 * (12 + o);
    const int lines = titleLines(m, in.labels.title, pixelFont(in.body, 15 + o, QFont::Normal), width);
    const double columnHeight = lines * titleLine + (l.showDetails ? 3 + detailLine : 0);
    const double top = cy - columnHeight / 2;
    model.add({.key = QStringLiteral("day-event-title-") + MonthCalendarLayout::eventKey(in.event),
               .rect = QRectF(x, top, width, lines * titleLine),
               .color = completed ? colors.outline : colors.onSurface,
               .text = in.labels.title,
               .font = titleFont,
               .maxLines = 2});
    if (l.showDetails) {
        const std::vector<DuoAgendaCellInputs::Detail> details = in.details();
        // Two are shown only when layout() found two, so the index stays within the list.
        const int shown = l.twoDetails ? 2 : 1;
        // In a column of 169 two details get (169 - 8) / 2 = 80.5 each, of which 64.5 is text
        // after the icon; a single one gets the whole width.
        const double share = (width - (shown - 1) * 8) / shown;
        double dx = x;
        const double dy = top + lines * titleLine + 3;
        for (int i = 0; i < shown; ++i) {
            const QString &text = details.at(i).text;
            const QString &kind = details.at(i).kind;
            const Glyph glyph = details.at(i).glyph;
            model.add({.key = QStringLiteral("day-event-") + kind + QStringLiteral("-icon-") + id,
                       .kind = DayCardItem::Kind::glyphs,
                       .rect = QRectF(dx, dy, 14, detailLine),
                       .color = colors.detail,
                       .glyphs = {glyph},
                       .glyphSize = 12});
            model.add({.key = QStringLiteral("day-event-") + kind + QLatin1Char('-') + id,
                       .rect = QRectF(dx + 16, dy, std::max(share - 16, 0.0), detailLine),
                       .color = colors.detail,
                       .text = text,
                       .font = m.resolve(pixelFont(in.body, 12 + o, QFont::Normal))});
            dx += share + 8;
        }
    }
    return model;
}

DuoAgendaEventCell::DuoAgendaEventCell(Config config, QWidget *parent) : ui::View(parent), config_(std::move(config))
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
    tap->onTap = [this] {
        pressed_ = false;
        update();
        // The callback is copied before the call, so it survives even if the handler replaces the
        // configuration or deletes the cell. Nothing of the cell is touched afterwards.
        if (const auto callback = config_.onTap)
            callback();
    };
    tap->onSecondaryTap = [this] {
        if (const auto callback = config_.onSecondaryTap)
            callback();
    };
    markNeedsRebuild();
}

void DuoAgendaEventCell::setConfig(Config config)
{
    config_ = std::move(config);
    markNeedsRebuild();
}

// The inputs come first because the colours and children depend on them, and place() comes last
// because it reads all three. Existing children are reconfigured rather than made anew, so they
// keep their identity from one rebuild to the next.
void DuoAgendaEventCell::rebuild()
{
    inputs_ = inputsOf(this, config_.event, config_.day);
    const ColorScheme &scheme = ui::Theme::of(this).scheme();
    const bool dark = scheme.brightness == Brightness::dark;
    const bool completed = inputs_.completed();
    colors_.surface = ui::roleColor(ui::tokens::agendaCard.of(dark));
    colors_.onSurface = ui::roleColor(scheme.onSurface);
    colors_.outline = ui::roleColor(scheme.outline);
    // A completed event's details take the outline colour; otherwise a scheme whose variant colour
    // is zero falls back to the main text colour.
    colors_.detail = completed ? colors_.outline
                               : ui::roleColor(scheme.onSurfaceVariant ? scheme.onSurfaceVariant : scheme.onSurface);
    colors_.event = QColor::fromRgba(dayEventColor(this, config_.event));
    setObjectName(QStringLiteral("duo-event-card-") + MonthCalendarLayout::eventKey(config_.event));
    setAccessibleName(inputs_.labels.title);

    if (inputs_.todo) {
        // Copied into the checkbox's handler, so that does not depend on this cell's
        // configuration. The new state is ignored: ticking and unticking both call it.
        auto callback = config_.onComplete;
        EventCompletionControl::Config check
            = dayEventCheckboxConfig(this, config_.event, [callback](bool) {
                  if (callback)
                      callback();
              });
        if (!check_)
            check_ = new EventCompletionControl(check, this);
        else
            check_->setConfig(check);
        check_->setObjectName(QStringLiteral("day-event-complete-") + MonthCalendarLayout::eventKey(config_.event));
    } else if (check_) {
        delete check_;
        // place() tests this pointer, so it must not be left pointing at the deleted control.
        check_ = nullptr;
    }
    const SharedJson attachment = firstMonthImageAttachment(config_.event);
    if (attachment) {
        if (!thumbnail_)
            thumbnail_ = new MonthEventThumbnail(config_.event, attachment, this);
        else
            thumbnail_->setConfig(config_.event, attachment);
        thumbnail_->setObjectName(QStringLiteral("duo-event-thumbnail-") + config_.event.id());
    } else if (thumbnail_) {
        delete thumbnail_;
        thumbnail_ = nullptr;
    }
    place();
}

// Must run after any change of inputs, colours, children or size, since painting uses the stored
// model as it is.
void DuoAgendaEventCell::place()
{
    model_ = paintModel(inputs_, colors_, config_.compact, QSizeF(size()));
    const QString key = MonthCalendarLayout::eventKey(config_.event);
    if (check_) {
        const DayCardItem *at = model_.item(QStringLiteral("day-event-complete-") + key);
        check_->setVisible(at);
        if (at)
            check_->setGeometry(at->rect.toAlignedRect());
    }
    if (thumbnail_) {
        const DayCardItem *at = model_.item(QStringLiteral("duo-event-thumbnail-") + config_.event.id());
        // The widget can exist without an item, when the row is too narrow for a thumbnail, and is
        // then hidden.
        thumbnail_->setVisible(at);
        if (at)
            thumbnail_->setGeometry(at->rect.toAlignedRect());
    }
    update();
}

QRectF DuoAgendaEventCell::surfaceRect() const
{
    const DayCardItem *card
        = model_.item(QStringLiteral("duo-event-card-") + MonthCalendarLayout::eventKey(config_.event));
    // The card item is always part of a model, so the empty result means that no model has been
    // made for this event yet.
    return card ? card->rect : QRectF();
}

// The inputs and colours do not depend on the size, so no rebuild is needed.
void DuoAgendaEventCell::resizeEvent(QResizeEvent *) { place(); }

void DuoAgendaEventCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    // The radius must match that of the card item, or the clip would cut its corners differently.
    // The same path bounds the pressed tint, which is laid over the finished row.
    clip.addRoundedRect(surfaceRect(), 12, 12);
    painter.setClipPath(clip);
    paintDayCardModel(painter, model_);
    if (pressed_)
        painter.fillPath(clip, ui::roleColor(ui::Theme::read(this).scheme().onSurface, 0.08));
}

/*
 * Draws one event's agenda row: an optional completion tick, the times, a colour bar, title and
 * details, markers and an optional thumbnail. build() turns the config, settings and theme into
 * text slots and child widgets, then calls place(), which computes every box from the current
 * size. paintEvent() only draws from those stored results, so a change of config or theme goes
 * through build(), while a resize needs just place().
 */
#include "shared/presentation/calendar/agenda/month_agenda_event_content.h"

#include "shared/app/app_scope.h"
#include "shared/presentation/calendar/cards/event_completion_control.h"
#include "shared/presentation/calendar/cards/month_event_thumbnail.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/services/layout/month_calendar_layout.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/presentation_formatters.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// A missing or non-boolean setting counts as on; only a stored false hides thumbnails.
bool showsThumbnails(const AppSettings &settings)
{
    const PreferenceValue value = settings.japan()[QStringLiteral("showImageThumbnail")];
    const bool *on = std::get_if<bool>(&value);
    return !on || *on;
}

} // namespace

// The theme has to be read before build(), which takes its fonts and colours from theme_.
MonthAgendaEventContent::MonthAgendaEventContent(Config config, QWidget *parent)
    : Themed(parent), config_(std::move(config)), theme_(ui::Theme::read(parent ? parent : this))
{
    build();
}

void MonthAgendaEventContent::setConfig(Config config)
{
    config_ = std::move(config);
    build();
}

// Fonts and colours are stored in the text slots, so a new theme needs a full build, not just a
// repaint.
void MonthAgendaEventContent::applyTheme(const ui::ThemeData &theme)
{
    theme_ = theme;
    if (built_)
        build();
}

// Once built, this is the text in the start slot, which for an all-day event is the all-day
// wording instead of a time.
QString MonthAgendaEventContent::startText() const { return built_ ? start_.text.text : labels_.start; }

QString MonthAgendaEventContent::endText() const { return config_.event.allDay() ? QString() : labels_.end; }

// The zone label takes precedence, so an event that shows its zone does not show its location.
QString MonthAgendaEventContent::firstDetail() const
{
    return labels_.showsZone ? labels_.zoneLabel : config_.event.location();
}

// Depends on completed_, so build() sets that flag before asking for the colour.
QColor MonthAgendaEventContent::textColor() const
{
    const ColorScheme &scheme = theme_.scheme();
    if (completed_)
        return ui::roleColor(scheme.outline);
    return ui::roleColor(scheme.onSurfaceVariant ? scheme.onSurfaceVariant : scheme.onSurface);
}

void MonthAgendaEventContent::build()
{
    QWidget *context = parentWidget() ? parentWidget() : this;
    const AppSettings &settings = MirvoContext::repo(context).workspace().settings();
    const AppStrings strings = MirvoContext::strings(context);
    todo_ = settings.useEventsAsTodos();
    use24Hour_ = settings.use24Hour();
    completed_ = todo_ && config_.event.completed();
    // The row's own labels: tildes for the parts on other days, the zone in place of the location.
    labels_ = DayEventLabels::make(config_.event, config_.day, DayEventLabels::inputsOf(context, false));
    markers_ = dayEventMarkers(config_.event, labels_);
    const QString key = MonthCalendarLayout::eventKey(config_.event);
    const QString id = config_.event.id();
    const QColor text = textColor();

    if (todo_) {
        EventCompletionControl::Config tc;
        tc.completed = completed_;
        tc.square = false;
        tc.semanticLabel = strings.t(QStringLiteral("ui.day.event.card.complete_event"));
        if (config_.onCompleted) {
            // The new state comes from the event, not from the control's argument: a tap on an
            // open event reports true. Both values are captured by copy, so the handler does not
            // read config_ later.
            const bool next = !completed_;
            auto callback = config_.onCompleted;
            tc.onChanged = [callback, next](bool) { callback(next); };
        }
        if (!tick_)
            tick_ = new EventCompletionControl(tc, this);
        else
            tick_->setConfig(tc);
        tick_->setEnabled(bool(config_.onCompleted));
        tick_->setObjectName(QStringLiteral("month-agenda-complete-") + key);
        tick_->show();
    } else {
        // Clearing the pointer lets place() skip the tick and give its space to the times.
        delete std::exchange(tick_, nullptr);
    }

    // Fills a slot's content and marks it visible; its box is set later by place().
    const auto shown = [](Text &slot, QString content, QFont font, QColor color, bool shrink = false) {
        slot.text = ElidedText{std::move(content), std::move(font), std::move(color)};
        slot.text.shrinkToFit = shrink;
        slot.shown = true;
    };
    shown(start_, config_.event.allDay() ? strings.t(QStringLiteral("event.all.day")) : labels_.start,
          styledFont(theme_, ui::TextTheme::labelSmall, 11), text, true);
    // Slots survive from one build to the next, so the flag is reset first. Otherwise an event
    // that became all-day would keep its old end time.
    end_.shown = false;
    if (!config_.event.allDay())
        shown(end_, labels_.end, styledFont(theme_, ui::TextTheme::labelSmall, 9), text, true);

    QFont titleFont = styledFont(theme_, ui::TextTheme::bodyMedium, 13, completed_ ? QFont::Normal : QFont::Medium);
    titleFont.setStrikeOut(completed_);
    shown(title_, eventDisplayTitle(config_.event, strings), titleFont,
          completed_ ? ui::roleColor(theme_.scheme().outline) : ui::roleColor(theme_.scheme().onSurface));

    const QString detail = firstDetail();
    const QFont small = styledFont(theme_, ui::TextTheme::labelSmall, 10);
    detail_.shown = notes_.shown = false;
    if (!detail.isEmpty())
        shown(detail_, detail, small, text);
    detailGlyph_ = labels_.showsZone ? Glyph::globe : Glyph::place;
    if (!labels_.notes.isEmpty())
        shown(notes_, labels_.notes, small, text);
    glyphColor_ = text;
    built_ = true;

    const SharedJson attachment = showsThumbnails(settings) ? firstMonthImageAttachment(config_.event) : SharedJson();
    if (attachment) {
        if (!thumbnail_)
            thumbnail_ = new MonthEventThumbnail(config_.event, attachment, this);
        else
            thumbnail_->setConfig(config_.event, attachment);
        thumbnail_->setObjectName(QStringLiteral("month-agenda-thumbnail-") + id);
        thumbnail_->show();
    } else {
        delete std::exchange(thumbnail_, nullptr);
    }
    place();
    update();
}

void MonthAgendaEventContent::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

// Works inward from both edges: tick, times and bar advance x from the left, thumbnail and markers
// pull right back from the other side, and the text gets what remains. For example, a 28 pixel
// tick moves x from 8 to 40.
void MonthAgendaEventContent::place()
{
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int w = width();
    const int h = height();
    const bool narrow = isNarrow();
    // Laid out left to right, then mirrored for right-to-left text.
    const auto at = [rtl, w](int x, int y, int width, int height) {
        return QRect(rtl ? w - x - width : x, y, width, height);
    };
    const auto put = [&at](QWidget *widget, int x, int y, int width, int height) {
        if (widget)
            widget->setGeometry(at(x, y, width, height));
    };
    int x = 8;
    if (tick_) {
        const int side = narrow ? 24 : 28;
        put(tick_, x, (h - side) / 2, side, side);
        x += side + 4;
    }
    const int timeW = timeColumnWidth();
    const int startH = 15, endH = 12;
    // Centres the one or two time lines as a block. At height 48, start and end together take 27,
    // so they begin at 10 and 25; a start alone begins at 16.
    const int timeTop = (h - (end_.shown ? startH + endH : startH)) / 2;
    start_.box = at(x, timeTop, timeW, startH);
    end_.box = at(x, timeTop + startH, timeW, endH);
    x += timeW + 4;
    // The bar is stored as a bare x coordinate and does not pass through at(), so it is mirrored
    // here using its width of 3.
    barX_ = rtl ? w - x - 3 : x;
    x += 3 + 8;

    int right = w - 8;
    if (thumbnail_) {
        const int side = narrow ? 28 : 32;
        right -= side;
        put(thumbnail_, right, (h - side) / 2, side, side);
        right -= 6;
    }
    markerBoxes_.clear();
    if (!markers_.empty()) {
        // Ten pixels per marker with gaps of 2: two markers take 22 and at height 48 sit at 13 and
        // 25. The count is unsigned, so subtracting 1 relies on the list not being empty.
        const int stack = int(markers_.size()) * 10 + int(markers_.size() - 1) * 2;
        right -= 10;
        int y = (h - stack) / 2;
        for (size_t i = 0; i < markers_.size(); ++i) {
            markerBoxes_.push_back(at(right, y, 10, 10));
            y += 12;
        }
        right -= 6;
    }
    // In a very narrow row the two sides can cross; the width then becomes 0 and paintEvent()
    // skips the empty text boxes.
    const int textW = std::max(0, right - x);
    const bool details = detail_.shown || notes_.shown;
    const int titleH = 18, detailH = 14;
    const int top = (h - (details ? titleH + detailH : titleH)) / 2;
    title_.box = at(x, top, textW, titleH);
    if (details) {
        const int parts = (detail_.shown ? 1 : 0) + (notes_.shown ? 1 : 0);
        // The visible details split the width evenly. With 200 pixels and two parts, each share is
        // 100: the icon and its gap take 12, the label 84, and 4 stay free before the next part.
        const int share = parts ? textW / parts : textW;
        int dx = x;
        const auto detailPart = [&](QRect &icon, Text &label) {
            // A hidden part takes no share and keeps its old box, which is harmless because
            // painting checks the shown flag first.
            if (!label.shown)
                return;
            icon = at(dx, top + titleH + 2, 10, 10);
            label.box = at(dx + 12, top + titleH, std::max(0, share - 16), detailH);
            dx += share;
        };
        detailPart(detailIconBox_, detail_);
        detailPart(notesIconBox_, notes_);
    }
}

void MonthAgendaEventContent::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor bar = config_.color;
    // Scales the existing alpha, so a colour that is already translucent becomes fainter still.
    if (completed_)
        bar.setAlphaF(bar.alphaF() * 0.3);
    p.fillRect(QRectF(barX_, (height() - 28) / 2.0, 3, 28), bar);
    if (!built_)
        return;
    for (const Text *part : {&start_, &end_, &title_, &detail_, &notes_})
        if (part->shown && !part->box.isEmpty())
            paintElidedText(p, part->box, part->text);
    if (detail_.shown)
        paintGlyph(p, detailGlyph_, QRectF(detailIconBox_), glyphColor_);
    if (notes_.shown)
        paintGlyph(p, Glyph::notes, QRectF(notesIconBox_), glyphColor_);
    // The second bound keeps the index valid should markers_ hold more entries than the last
    // place() made boxes for.
    for (size_t i = 0; i < markers_.size() && i < markerBoxes_.size(); ++i)
        paintGlyph(p, markers_[i], QRectF(markerBoxes_[i]), glyphColor_);
}

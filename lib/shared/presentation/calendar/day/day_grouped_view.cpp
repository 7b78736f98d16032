/*
 * Shows one day's events as cards in columns inside a scroll area. Building and placing are
 * separate steps: rebuild() reads the theme, services and config and creates the widgets, then
 * place() computes the rectangles from the event counts and moves them. A resize runs only
 * place(), so it creates no widgets. The card list and the count list run in parallel, and their
 * shared index ties a widget to its computed rectangle. Scroll offsets live outside the view,
 * keyed by day, and are restored at the end of place().
 */
#include "shared/presentation/calendar/day/day_grouped_view.h"

#include "shared/app/app_scope.h"
#include "shared/app/text_measurer.h"
#include "shared/app/theme.h"
#include "shared/presentation/calendar/cards/duo_agenda_event_cell.h"
#include "shared/presentation/calendar/dates/calendar_editor_anchor.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/pixel_font.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/storage/workspace_repository.h"

#include <QAbstractButton>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <map>

namespace {

// The gap serves both as the margin around the wall and as the space between cards. The 24 in
// layoutDayGroupedCards is two of these margins, so the two must change together.
constexpr double kGap = 12;
constexpr double kHeader = 40;
constexpr double kAddRow = 44;

// One line of 14-pixel text at 1.2 line height plus 20 of padding, but at least 48. Scale 1 gives
// 36.8 and so 48; scale 2 gives 53.6.
double compactHeight(double scale) { return std::max(48.0, 1.2 * 14 * scale + 20); }

// Scroll offsets per day, so a day shown again opens where it was left.
QHash<QString, int> &rememberedOffsets()
{
    // The static outlives the views, which is what lets a newly created view find the offset an
    // earlier one left.
    static QHash<QString, int> offsets;
    return offsets;
}

// Mixes two colours into an opaque one; the alpha of both inputs is ignored. With opacity 0.15,
// black over white gives 0.85 in each channel.
QColor blend(QColor over, double opacity, QColor under)
{
    return QColor::fromRgbF(float(over.redF() * opacity + under.redF() * (1 - opacity)),
                            float(over.greenF() * opacity + under.greenF() * (1 - opacity)),
                            float(over.blueF() * opacity + under.blueF() * (1 - opacity)));
}

// The add row of a full card, and the whole compact tile: a tap adds an event
// in the calendar, on writable calendars only.
class AddTarget : public QAbstractButton {
public:
    AddTarget(bool compact, QString name, QColor dot, QColor icon, ColorScheme scheme, double scale, QWidget *parent)
        : QAbstractButton(parent), compact_(compact), name_(std::move(name)), dot_(dot), icon_(icon),
          scheme_(scheme), scale_(scale)
    {
        setCursor(Qt::PointingHandCursor);
        // The compact tile elides its name when space is short, so the tooltip carries the full
        // text.
        if (compact_)
            setToolTip(name_);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The quarter-pixel inset is half the 0.5-wide pen, which keeps the outline inside the
        // widget.
        const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        if (compact_) {
            QPainterPath path;
            path.addRoundedRect(r, 8, 8);
            p.fillPath(path, ui::roleColor(scheme_.surface));
            p.setPen(QPen(ui::roleColor(scheme_.outlineVariant, 0.65), 0.5));
            p.drawPath(path);
            const double cy = height() / 2.0;
            p.setPen(Qt::NoPen);
            p.setBrush(dot_);
            p.drawEllipse(QRectF(12, cy - 3, 6, 6));
            const QFont f = pixelFont(font(), 14 * scale_, QFont::Medium);
            p.setFont(f);
            p.setPen(ui::roleColor(scheme_.onSurfaceVariant));
            // The text starts after the dot at 28 and leaves room for a 12 gap, the 18 icon and a
            // 12 margin. A tile 200 wide gives 130 for the name, which ends at 158, and the icon
            // starts at 170.
            const QRectF text(28, 0, width() - 28 - 12 - 18 - 12, height());
            p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                       QFontMetrics(f).elidedText(name_, Qt::ElideRight, int(text.width())));
            paintGlyph(p, Glyph::plus, QRectF(width() - 12 - 18, cy - 9, 18, 18), icon_);
        } else {
            paintGlyph(p, Glyph::plus, QRectF(width() / 2.0 - 8, height() / 2.0 - 8, 16, 16), icon_);
        }
    }

private:
    bool compact_;
    QString name_;
    QColor dot_, icon_;
    ColorScheme scheme_;
    double scale_;
};

// A full card: the header band and the border over its rows.
class CalendarCard : public QWidget {
public:
    CalendarCard(QColor header, QColor fill, QColor border, bool shadow, QColor dot, QString name, QColor nameColor,
                 std::optional<std::pair<QString, QColor>> count, double scale, QWidget *parent)
        : QWidget(parent), header_(header), fill_(fill), border_(border), shadow_(shadow), dot_(dot),
          name_(std::move(name)), nameColor_(nameColor), count_(std::move(count)), scale_(scale)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(clip, fill_);
        p.save();
        // The header is a plain rectangle, so it is clipped to the card's outline to get the
        // rounded top corners.
        p.setClipPath(clip);
        p.fillRect(QRectF(0, 0, width(), kHeader), header_);
        p.restore();
        p.setPen(Qt::NoPen);
        p.setBrush(dot_);
        p.drawEllipse(QRectF(12, kHeader / 2 - 2, 4, 4));
        const QFont f = pixelFont(font(), 16 * scale_, QFont::DemiBold);
        // The free right edge moves left as things are placed. At width 300 with a count 30 wide,
        // the edge starts at 288, the count is drawn from 258, and the name then has 24 to 250.
        double right = width() - 12;
        if (count_) {
            const QFont c = pixelFont(font(), 14 * scale_, QFont::DemiBold);
            const double w = QFontMetricsF(c).horizontalAdvance(count_->first);
            p.setFont(c);
            p.setPen(count_->second);
            // The extra pixel of width keeps rounding from cutting the last digit.
            p.drawText(QRectF(right - w, 0, w + 1, kHeader), Qt::AlignVCenter | Qt::AlignLeft, count_->first);
            right -= w + 8;
        }
        p.setFont(f);
        p.setPen(nameColor_);
        const QRectF text(24, 0, std::max(0.0, right - 24), kHeader);
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(f).elidedText(name_, Qt::ElideRight, int(text.width())));
    }

private:
    QColor header_, fill_, border_;
    bool shadow_;
    QColor dot_;
    QString name_;
    QColor nameColor_;
    std::optional<std::pair<QString, QColor>> count_;
    double scale_;

};

// The border drawn over a card's rows.
class BorderLayer : public QWidget {
public:
    BorderLayer(QColor color, QWidget *parent) : QWidget(parent), color_(color)
    {
        // The layer covers the whole card, so without this it would take the clicks meant for the
        // rows and the add row.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(color_, 1));
        p.setBrush(Qt::NoBrush);
        // The half-pixel inset keeps the 1-wide stroke inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }

private:
    QColor color_;
};

} // namespace

DayGroupedLayout layoutDayGroupedCards(const std::vector<int> &counts, double width, double height,
                                       const DayGroupedMetrics &m)
{
    DayGroupedLayout out;
    // The clamped scale only widens the minimum column width. Compact tile heights use the
    // unclamped scale, since their text grows with it.
    const double s = std::clamp(m.textScale, 1.0, 1.5);
    if (m.desktop) {
        // Columns of at least 280 scaled pixels with gaps between them must fit inside the
        // margins; adding one gap to both sides turns that into a division. Width 900 at scale 1
        // gives (876 + 12) / 292 = 3.04, so 3 columns of 284 each.
        const int fit = int(std::floor((width - 24 + kGap) / (280 * s + kGap)));
        // There are never more columns than cards, so a few cards spread over the full width. The
        // inner max keeps one column for an empty list, which the division below needs.
        out.columns = std::min(std::clamp(fit, 1, 4), std::max(1, int(counts.size())));
    } else {
        out.columns = 2;
    }
    const int n = out.columns;
    out.columnWidth = std::max(0.0, (width - 24 - (n - 1) * kGap) / n);
    // Holds the next free y of each column, starting below the top margin.
    std::vector<double> heights(size_t(n), kGap);
    for (int count : counts) {
        // min_element returns the first of equal values, which is what makes the leftmost column
        // win a tie.
        const size_t column = size_t(std::min_element(heights.begin(), heights.end()) - heights.begin());
        const bool compact = m.desktop && count == 0;
        // Three events with rows of 44 give 132 + 40 + 44 = 216. Without events, a card that is
        // not compact is just header and add row, 84 high.
        const double h = compact ? compactHeight(m.textScale) : count * m.rowHeight + kHeader + kAddRow;
        out.cards.push_back({QRectF(kGap + double(column) * (out.columnWidth + kGap), heights[column],
                                    out.columnWidth, h),
                             compact});
        heights[column] += h + kGap;
    }
    // The column heights already end with a gap, which becomes the bottom margin. The content is
    // at least as high as the view, so the background also fills the space below short columns.
    out.contentHeight = std::max(height, *std::max_element(heights.begin(), heights.end()));
    return out;
}

std::vector<MirvoCalendar> dayGroupedCalendars(const std::vector<MirvoCalendar> &calendars,
                                               const QSet<QString> &withEvents)
{
    std::vector<MirvoCalendar> out;
    for (const MirvoCalendar &c : calendars)
        if (c.visible())
            out.push_back(c);
    // The stable sort keeps the incoming order for calendars of the same name within a group.
    // Names compare by character code, not by locale, so "Zoo" comes before "apple".
    std::stable_sort(out.begin(), out.end(), [&](const MirvoCalendar &a, const MirvoCalendar &b) {
        const bool ea = withEvents.contains(a.id()), eb = withEvents.contains(b.id());
        if (ea != eb)
            return ea;
        return a.name() < b.name();
    });
    return out;
}

DayGroupedView::DayGroupedView(Config config, QWidget *parent) : ui::View(parent), config_(std::move(config))
{
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // place() sizes the content itself, and automatic resizing would work against that.
    scroll_->setWidgetResizable(false);
    scroll_->viewport()->setAutoFillBackground(false);
    content_ = new QWidget;
    scroll_->setWidget(content_);
    // The viewport narrows and widens with the scroll bar, after the view's own resize.
    scroll_->viewport()->installEventFilter(this);
    // The key is built in the same way as in place(), which reads the offset back; the two must
    // stay equal.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { rememberedOffsets()[QStringLiteral("day-waterfall-") + config_.day.toString()] = value; });
    markNeedsRebuild();
}

void DayGroupedView::rebuild()
{
    // deleteLater keeps the old widgets alive until the event loop runs again, so a handler of one
    // of them can lead here and still return. The lists are cleared at once, so place() no longer
    // touches the old widgets.
    for (QWidget *card : cards_)
        card->deleteLater();
    cards_.clear();
    if (background_)
        background_->deleteLater();
    background_ = nullptr;
    counts_.clear();

    const bool desktop = DesktopPanelRoute::isDesktopHost(this);
    const double scale = ui::TextMeasurer::of(this).textScale();
    // Must be set before the cards are built, because buildCard spaces the rows with these metrics
    // and place() sizes them with the same ones.
    metrics_ = {desktop, scale, desktop ? DuoAgendaEventCell::heightFor(this) : DayEventCard::groupedHeight(scale)};

    const auto service = MirvoContext::mirvoEvents(this);
    std::map<QString, std::vector<CalendarEvent>> byCalendar;
    QSet<QString> withEvents;
    for (const CalendarEvent &e : config_.events) {
        // Events keep their config order within a calendar. Those of a hidden calendar are
        // collected too but get no card, as the loop below visits visible calendars only.
        byCalendar[e.calendarId()].push_back(e);
        withEvents.insert(e.calendarId());
    }
    QSet<QString> writable;
    for (const MirvoCalendar &c : service->writableCalendars())
        writable.insert(c.id());

    auto *area = new QWidget;
    area->setObjectName(QStringLiteral("day-waterfall-background"));
    // The builder may return a wrapper around the area, so it is the returned widget that is kept,
    // sized and later deleted.
    background_ = config_.backgroundBuilder ? config_.backgroundBuilder(area, content_) : area;
    background_->setParent(content_);
    // Changing the parent hides a widget, and a child added to a visible parent stays hidden until
    // it is shown.
    background_->show();

    const auto calendars = dayGroupedCalendars(service->calendars(), withEvents);
    for (const MirvoCalendar &calendar : calendars) {
        // For a calendar without events this lookup adds an empty list, so the reference is valid
        // in both cases.
        const auto &events = byCalendar[calendar.id()];
        counts_.push_back(int(events.size()));
        // The compact condition must match the one in layoutDayGroupedCards: place() goes by the
        // layout's flag and skips placing child rows in a compact card.
        QWidget *card = buildCard(calendar, events, desktop && events.empty(), writable.contains(calendar.id()), content_);
        card->show();
        cards_.push_back(card);
    }
    // New cards have no geometry yet, and a rebuild alone brings no resize event that would place
    // them.
    place();
}

QWidget *DayGroupedView::buildCard(const MirvoCalendar &calendar, const std::vector<CalendarEvent> &events,
                                   bool compact, bool writable, QWidget *parent)
{
    const ColorScheme &scheme = ui::Theme::of(this).scheme();
    const bool desktop = metrics_.desktop;
    const QColor color = QColor::fromRgba(quint32(calendar.color()));
    const QString key = QStringLiteral("day-calendar-") + calendar.id();
    const QString addKey = QStringLiteral("day-calendar-add-") + calendar.id();
    const QString id = calendar.id();
    // The writable flag is captured when the card is built, so a changed permission takes effect
    // at the next rebuild. On a read-only calendar the button stays enabled but its click does
    // nothing.
    auto add = [this, id, writable] {
        if (writable && config_.onAddInCalendar)
            config_.onAddInCalendar(id);
    };
    const QString addLabel = MirvoContext::strings(this).t(QStringLiteral("toolbar.add.event"));

    if (compact) {
        auto *tile = new AddTarget(true, calendar.name(), color,
                                   writable ? ui::roleColor(scheme.primary) : ui::roleColor(scheme.outline), scheme,
                                   metrics_.textScale, parent);
        // The tile is itself the add button, so it carries the add key as its name and keeps the
        // calendar key as a property.
        tile->setObjectName(addKey);
        tile->setProperty("calendarKey", key);
        tile->setAccessibleName(addLabel);
        connect(tile, &QAbstractButton::clicked, tile, add);
        new CalendarEditorAnchor(tile, {config_.day, std::nullopt, CalendarEditorAnchor::headerPriority, {}});
        return tile;
    }

    const bool has = !events.empty();
    const QColor surface = ui::roleColor(scheme.surface);
    const QColor header = has ? blend(color, 0.15, surface) : ui::roleColor(scheme.surfaceContainerHighest);
    const QColor fill = desktop ? DayEventCard::duoAgendaBackgroundColor(this)
                                : (has ? surface : ui::roleColor(scheme.surfaceContainer));
    const QColor muted = ui::roleColor(scheme.outline, 0.6);
    std::optional<std::pair<QString, QColor>> count;
    // Requiring events also keeps an empty calendar from counting as all done, since 0 would equal
    // its size.
    if (has && MirvoContext::repo(this).workspace().settings().useEventsAsTodos()) {
        const int done = int(std::count_if(events.begin(), events.end(), [](const CalendarEvent &e) { return e.completed(); }));
        // Of three events, 3 done gives the all-done colour, 0 the error colour, and 1 or 2 the
        // colour between.
        const quint32 tint = done == int(events.size()) ? ui::tokens::todoAllDone
                             : done == 0                ? scheme.error
                                                        : ui::tokens::todoSomeDone;
        count = std::pair{QStringLiteral("%1/%2").arg(done).arg(events.size()), ui::roleColor(tint)};
    }
    auto *card = new CalendarCard(header, fill, QColor(), !desktop, has ? color : muted, calendar.name(),
                                  has ? color : muted, count, metrics_.textScale, parent);
    card->setObjectName(key);
    if (count)
        card->setProperty("countKey", QStringLiteral("day-calendar-count-") + calendar.id());
    card->setProperty("countText", count ? count->first : QString());
    double y = kHeader;
    for (const CalendarEvent &e : events) {
        // The builder is optional and may return null. The offset still advances then, leaving an
        // empty slot, so the card keeps the height the layout computed from the event count.
        QWidget *row = config_.cardBuilder ? config_.cardBuilder(e, config_.day, DayEventPresentation::grouped, card)
                                           : nullptr;
        if (row) {
            // The card has no final size yet, so the row only remembers its top and place() sets
            // the geometry. With rows of 44 the tops are 40, 84 and 128, and the add row follows
            // at 172.
            row->setProperty("groupedRowTop", y);
            row->show();
        }
        y += metrics_.rowHeight;
    }
    auto *addRow = new AddTarget(false, {}, {}, ui::roleColor(scheme.outline, has ? 0.65 : 0.35), scheme,
                                 metrics_.textScale, card);
    // place() finds the add row by the prefix of this name and the border by its full name;
    // renaming either leaves it without geometry.
    addRow->setObjectName(addKey);
    addRow->setAccessibleName(addLabel);
    connect(addRow, &QAbstractButton::clicked, addRow, add);
    new CalendarEditorAnchor(addRow, {config_.day, std::nullopt, CalendarEditorAnchor::headerPriority, {}});
    addRow->show();
    auto *border = new BorderLayer(has ? ui::roleColor(scheme.outlineVariant, 0.65) : ui::roleColor(scheme.outlineVariant),
                                   card);
    border->setObjectName(QStringLiteral("day-calendar-border"));
    border->show();
    return card;
}

void DayGroupedView::resizeEvent(QResizeEvent *event)
{
    ui::View::resizeEvent(event);
    // The scroll area is resized before placing, because place() reads the width of its viewport.
    scroll_->setGeometry(rect());
    place();
}

bool DayGroupedView::eventFilter(QObject *watched, QEvent *event)
{
    // Placing can show or hide the scroll bar, which resizes the viewport again. Acting only when
    // the width differs from the content's lets this settle.
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize &&
        scroll_->viewport()->width() != content_->width())
        place();
    return ui::View::eventFilter(watched, event);
}

void DayGroupedView::place()
{
    // A viewport without a width yet falls back to the view's own.
    const int w = scroll_->viewport()->width() > 0 ? scroll_->viewport()->width() : width();
    layout_ = layoutDayGroupedCards(counts_, w, height(), metrics_);
    // Rounded up so that a fractional last pixel can still be scrolled to.
    content_->resize(w, int(std::ceil(layout_.contentHeight)));
    if (background_)
        background_->setGeometry(content_->rect());
    for (size_t i = 0; i < cards_.size() && i < layout_.cards.size(); ++i) {
        QWidget *card = cards_[i];
        const QRectF r = layout_.cards[i].rect;
        // Rounds outwards to whole pixels, so a card at 12 with width 284.5 becomes 285 wide.
        card->setGeometry(r.toAlignedRect());
        // Puts the card above the background, which covers the whole content and would otherwise
        // take its clicks.
        card->raise();
        if (layout_.cards[i].compact)
            continue;
        for (QObject *child : card->children()) {
            auto *row = qobject_cast<QWidget *>(child);
            // The children of a card can include objects that are not widgets.
            if (!row)
                continue;
            if (row->objectName().startsWith(QStringLiteral("day-calendar-add-")))
                row->setGeometry(0, card->height() - int(kAddRow), card->width(), int(kAddRow));
            else if (row->objectName() == QStringLiteral("day-calendar-border"))
                row->setGeometry(card->rect()), row->raise();
            else if (row->property("groupedRowTop").isValid())
                row->setGeometry(0, int(row->property("groupedRowTop").toDouble()), card->width(),
                                 int(metrics_.rowHeight));
        }
    }
    // Comes last because the scroll bar limits a value to its range, which depends on the content
    // height set above.
    const auto it = rememberedOffsets().constFind(QStringLiteral("day-waterfall-") + config_.day.toString());
    if (it != rememberedOffsets().cend())
        scroll_->verticalScrollBar()->setValue(*it);
}

/*
 * Shows pinned dates as a row of cards over the month grid and adds or removes them through the
 * store. The layer listens to the store and rebuilds on a change, matching cards to entries by id,
 * so a card outlives changes to its neighbours. A card paints its own text; its child widgets only
 * take presses or carry names and accessible titles, so their geometry has to follow the painted
 * rows. Taps go from card to layer to the host's callbacks, and a removal goes to the store. Store
 * work is asynchronous, so code that resumes after a wait first checks that its widget still
 * exists.
 */
#include "shared/presentation/calendar/decorations/month_floating_display_layer.h"

#include "shared/app/gesture_recognizers.h"
#include "shared/app/navigator.h"
#include "shared/app/theme.h"
#include "shared/app/view.h"
#include "shared/presentation/common/dialogs/app_alert_dialog.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/pixel_font.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/text/failure_messages.h"
#include "shared/services/text/localized_messages.h"
#include "shared/services/text/presentation_formatters.h"
#include "shared/services/time/holiday_service.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/icu_date_format.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <algorithm>
#include <array>
#include <cmath>

namespace {

// These heights stack from the top of the card: 5 + 24 + 14 + 5 puts the first event row at 48.
// syncChildren, resizeEvent and paintEvent each add them up, so a new row has to enter all three.
constexpr double kPadX = 6;
constexpr double kPadY = 5;
constexpr double kHeadingHeight = 24;
constexpr double kDateLineHeight = 14;
constexpr double kDividerHeight = 5;
constexpr double kEventLineHeight = 13;
// Side of the square close button in the bottom right corner. The custom text in paintEvent gives
// up the same width so that it does not run under the button.
constexpr double kCloseSize = 22;

// An era begins on an exact day, not at New Year, so a calendar year can belong to two eras. The
// name is UTF-16 text for QString::fromUtf16.
struct Era {
    CivilDate start;
    const char16_t *name;
};

// Newest first: the first whose first day is not after the date.
const std::array<Era, 5> kEras{{
    {CivilDate{2019, 5, 1}, u"令和"},
    {CivilDate{1989, 1, 8}, u"平成"},
    {CivilDate{1926, 12, 25}, u"昭和"},
    {CivilDate{1912, 7, 30}, u"大正"},
    {CivilDate{1868, 9, 8}, u"明治"},
}};

QString formatDate(const CivilDate &date, const QString &locale, const QString &pattern)
{
    return IcuDateFormat::formatPattern(LocalDateTime::atMidnight(date), locale, pattern);
}

// Draws `text` in `box`, shrunk to fit its width (never grown), on the box's baseline.
void drawFitted(QPainter &p, const QRectF &box, const QString &text, const QFont &font, const QColor &color,
                Qt::Alignment align = Qt::AlignLeft)
{
    // Measured at full size, then scaled: text 120 wide in a box of 100 is drawn at 100/120. The w
    // > 0 test keeps the division away from zero.
    const QFontMetricsF m(font);
    const double w = m.horizontalAdvance(text);
    const double scale = w > box.width() && w > 0 ? box.width() / w : 1;
    p.save();
    p.setFont(font);
    p.setPen(color);
    const double x = align & Qt::AlignHCenter ? box.center().x() - w * scale / 2 : box.left();
    p.translate(x, box.center().y());
    p.scale(scale, scale);
    // The origin is the box's vertical centre. With ascent 10 and descent 4 the baseline lies 3
    // below it, so the text spans 7 above to 7 below.
    p.drawText(QPointF(0, (m.ascent() - m.descent()) / 2), text);
    p.restore();
}

// Mixes the two colours channel by channel: opacity 0.14 takes 14% of `over` and 86% of `under`.
// The alpha of both is ignored and the result is opaque.
QColor blend(const QColor &over, double opacity, const QColor &under)
{
    return QColor::fromRgbF(over.redF() * opacity + under.redF() * (1 - opacity),
                            over.greenF() * opacity + under.greenF() * (1 - opacity),
                            over.blueF() * opacity + under.blueF() * (1 - opacity), 1);
}

} // namespace

// Texts ------------------------------------------------------------------------

QColor MonthFloatingCardTexts::tint(const MonthFloatingDisplay &entry, const CivilDate &selected, const CivilDate &today)
{
    // Signed days from the reference day. A countdown measures from today to the entry, a
    // difference from the entry to the selected day, so the operands swap sides. Entry on the 7th
    // with today the 10th gives -3; so does a selected 7th against an entry on the 10th. Both take
    // the past colour.
    qint64 n = 0;
    switch (entry.type()) {
    case MonthFloatingDisplayType::date:
        return ui::roleColor(ui::tokens::floatingDate);
    case MonthFloatingDisplayType::countdown:
        n = entry.date().dayNumber() - today.dayNumber();
        break;
    case MonthFloatingDisplayType::difference:
        n = selected.dayNumber() - entry.date().dayNumber();
        break;
    }
    if (n == 0)
        return ui::roleColor(ui::tokens::floatingToday);
    return ui::roleColor(n < 0 ? ui::tokens::floatingPast : ui::tokens::todayRed);
}

// The count is passed without its sign: a countdown tells the direction by its choice of message,
// while a difference reads the same either way. Zero has its own wording only for a countdown; a
// difference of zero is shown as a count of 0.
QString MonthFloatingCardTexts::heading(const MonthFloatingDisplay &entry, const CivilDate &selected,
                                        const CivilDate &today, const QString &locale)
{
    switch (entry.type()) {
    case MonthFloatingDisplayType::date:
        return formatDate(entry.date(), locale, QStringLiteral("MM-dd"));
    case MonthFloatingDisplayType::countdown: {
        const qint64 n = entry.date().dayNumber() - today.dayNumber();
        if (n == 0)
            return LocalizedMessages::text(locale, QStringLiteral("core.calendar.floating.today"));
        return LocalizedMessages::text(locale,
                                       n > 0 ? QStringLiteral("core.calendar.floating.days_left")
                                             : QStringLiteral("core.calendar.floating.days_passed"),
                                       {{QStringLiteral("count"), qAbs(n)}});
    }
    case MonthFloatingDisplayType::difference:
        return LocalizedMessages::text(locale, QStringLiteral("core.calendar.floating.days_apart"),
                                       {{QStringLiteral("count"), qAbs(selected.dayNumber() - entry.date().dayNumber())}});
    }
    // Every case above returns, so this serves only a value outside the enumeration.
    return {};
}

QString MonthFloatingCardTexts::year(const MonthFloatingDisplay &entry, const AppSettings &settings, const QString &locale)
{
    // The other types show a day count as their heading, which leaves no place for a year beside
    // it.
    if (entry.type() != MonthFloatingDisplayType::date)
        return {};
    const CivilDate &date = entry.date();
    if (locale.startsWith(QLatin1String("ja")) && settings.japaneseEra()) {
        // An era's first year counts as 1, hence the start year less one: 2024-05-01 gives 2024 -
        // 2018 = 6 in the first entry, while 2019-04-30 still falls in the second and gives 2019 -
        // 1988 = 31. A date before the oldest entry leaves the loop and gets the two-digit year.
        for (const Era &era : kEras)
            if (!(date < era.start))
                return QString::fromUtf16(era.name) + QString::number(date.year - (era.start.year - 1));
    }
    return formatDate(date, locale, QStringLiteral("yy"));
}

QString MonthFloatingCardTexts::dateLine(const MonthFloatingDisplay &entry, const QString &locale)
{
    // A countdown or difference has only a number in its heading, so the full date goes here. A
    // plain date already shows its month and day above and gets the weekday instead.
    if (entry.type() != MonthFloatingDisplayType::date)
        return CalendarDates::civil(entry.date());
    const QString weekday = formatDate(entry.date(), locale, QStringLiteral("EEEE"));
    if (!locale.startsWith(QLatin1String("zh")))
        return weekday;
    // The lunar day is an extra for Chinese locales. If the conversion throws a MirvoError the
    // line keeps the weekday; any other exception passes on to the caller.
    try {
        const LunarDate lunar = HolidayService::lunar(entry.date());
        return weekday + QLatin1Char(' ') + lunar.monthName() + QStringLiteral("月") + LunarCalendar::dayName(lunar.day);
    } catch (const MirvoError &) {
        return weekday;
    }
}

// Card -------------------------------------------------------------------------

MonthFloatingDateCard::MonthFloatingDateCard(Inputs inputs, QWidget *parent) : QWidget(parent), inputs_(std::move(inputs))
{
    // Object names built from the id are set once, here. That holds because the layer hands a card
    // new inputs only for an entry with the same id.
    const QString id = inputs_.entry.id();
    setObjectName(QStringLiteral("month-floating-card-") + id);
    // Covers the whole card and takes the taps. The callbacks look into inputs_ when they run, so
    // setInputs needs no reconnecting.
    openArea_ = new QWidget(this);
    openArea_->setObjectName(QStringLiteral("month-floating-open-") + id);
    auto *detector = new ui::GestureDetector(openArea_);
    detector->add(std::make_unique<ui::TapRecognizer>())->onTap = [this] {
        if (inputs_.onOpen)
            inputs_.onOpen();
    };
    heading_ = new QWidget(this);
    heading_->setObjectName(QStringLiteral("month-floating-heading-") + id);
    // The heading widget paints nothing and only carries the accessible name; presses on it have
    // to reach the open area underneath.
    heading_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *close = new IconButton(Glyph::clear, LocalizedMessages::text(inputs_.locale,
                                                                       QStringLiteral("core.calendar.floating.remove")),
                                 13, this);
    close->setObjectName(QStringLiteral("month-floating-delete-") + id);
    close->setFixedSize(int(kCloseSize), int(kCloseSize));
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (inputs_.onRemove)
            inputs_.onRemove();
    });
    // Has to be set before syncChildren, which ends in resizeEvent and moves the button through
    // this pointer.
    closeButton_ = close;
    syncChildren();
}

void MonthFloatingDateCard::setInputs(Inputs inputs)
{
    inputs_ = std::move(inputs);
    // The locale may have changed with the inputs, and the tooltip is the one text stored in a
    // child that syncChildren does not renew.
    closeButton_->setToolTip(LocalizedMessages::text(inputs_.locale, QStringLiteral("core.calendar.floating.remove")));
    syncChildren();
    update();
}

// Rebuilds the event children from inputs_: one unpainted widget per shown event, holding its
// title for accessibility. They are deleted and made anew rather than matched, since they keep no
// state. The visible rows come from paintEvent, which uses the same shownEvents() limit.
void MonthFloatingDateCard::syncChildren()
{
    const QString id = inputs_.entry.id();
    for (const QPointer<QWidget> &w : std::as_const(eventLines_))
        delete w.data();
    eventLines_.clear();
    heading_->setAccessibleName(yearText() + headingText());
    const double top = kPadY + kHeadingHeight + kDateLineHeight + kDividerHeight;
    for (int i = 0; i < shownEvents(); ++i) {
        const CalendarEvent &event = inputs_.events[size_t(i)];
        auto *line = new QWidget(this);
        line->setObjectName(QStringLiteral("month-floating-event-%1-%2").arg(id, event.id()));
        line->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->setAccessibleName(eventDisplayTitle(event, viewStrings(this)));
        line->setGeometry(QRectF(kPadX, top + i * kEventLineHeight, std::max(0.0, width() - 2 * kPadX), kEventLineHeight)
                              .toRect());
        // A child added to a parent that is already visible stays hidden until it is shown.
        line->show();
        eventLines_.append(line);
    }
    // New inputs bring no resize of their own, so the layout is run by hand. The null event is
    // allowed because the handler ignores its argument.
    resizeEvent(nullptr);
}

void MonthFloatingDateCard::resizeEvent(QResizeEvent *)
{
    openArea_->setGeometry(rect());
    heading_->setGeometry(QRectF(kPadX, kPadY, std::max(0.0, width() - 2 * kPadX), kHeadingHeight).toRect());
    closeButton_->move(width() - int(kCloseSize), height() - int(kCloseSize));
    // The open area spans the whole card, and event lines made later stack above older children.
    // Without raising, a press on the button could land on the open area.
    closeButton_->raise();
    const double top = kPadY + kHeadingHeight + kDateLineHeight + kDividerHeight;
    for (int i = 0; i < eventLines_.size(); ++i)
        if (eventLines_[i])
            eventLines_[i]->setGeometry(
                QRectF(kPadX, top + i * kEventLineHeight, std::max(0.0, width() - 2 * kPadX), kEventLineHeight).toRect());
}

QColor MonthFloatingDateCard::secondaryColor() const
{
    const ColorScheme &scheme = ui::Theme::read(this).scheme();
    // A zero onSurfaceVariant counts as not set, and the main text colour stands in.
    return ui::roleColor(scheme.onSurfaceVariant ? scheme.onSurfaceVariant : scheme.onSurface);
}

void MonthFloatingDateCard::paintEvent(QPaintEvent *)
{
    const ColorScheme &scheme = ui::Theme::read(this).scheme();
    const QColor tintColor = tint();
    const QColor secondary = secondaryColor();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset keeps the antialiased edge inside the widget, and 2 is left at the
    // bottom for the shadow. At height 60 the card ends at 58 and the shadow, moved down 1.5, at
    // 59.5.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -2);
    shape.addRoundedRect(card, 12, 12);
    p.fillPath(shape.translated(0, 1.5), ui::shade(0.18));
    // Blended to an opaque colour rather than painted translucent, so neither the shadow nor the
    // grid shows through the card.
    p.fillPath(shape, blend(tintColor, 0.14, ui::roleColor(scheme.surface)));
    // Set only after the shadow, which reaches outside the shape and would be cut off. What
    // follows is cut at the rounded corners.
    p.setClipPath(shape);

    const double innerWidth = std::max(0.0, width() - 2 * kPadX);
    double y = kPadY;
    const bool plainDate = inputs_.entry.type() == MonthFloatingDisplayType::date;
    // Heading: the year and the heading share one baseline; the pair shrinks to fit.
    {
        const QFont yearFont = pixelFont(font(), 10, QFont::Normal);
        const QFont headFont = pixelFont(font(), plainDate ? 26 : 18, QFont::ExtraBold);
        const QString yearText = plainDate ? this->yearText() : QString();
        const QString head = headingText();
        const QFontMetricsF ym(yearFont), hm(headFont);
        const double yw = yearText.isEmpty() ? 0 : ym.horizontalAdvance(yearText) + 2;
        const double total = yw + hm.horizontalAdvance(head);
        const double naturalHeight = hm.ascent() + hm.descent();
        // The tightest limit wins. With 80 of width for a pair 100 wide the width allows 0.8; a
        // font 32 high in the 24 high row allows 0.75, so both texts are drawn at 0.75.
        const double scale = std::min({1.0, total > 0 ? innerWidth / total : 1.0,
                                       naturalHeight > 0 ? kHeadingHeight / naturalHeight : 1.0});
        p.save();
        // The translation comes before the scaling, so the baseline offset has to be multiplied by
        // the scale here.
        p.translate(kPadX, y + kHeadingHeight / 2 + (hm.ascent() - hm.descent()) * scale / 2);
        p.scale(scale, scale);
        p.setPen(tintColor);
        if (!yearText.isEmpty()) {
            p.setFont(yearFont);
            p.drawText(QPointF(0, 0), yearText);
        }
        p.setFont(headFont);
        p.drawText(QPointF(yw, 0), head);
        p.restore();
    }
    y += kHeadingHeight;
    drawFitted(p, QRectF(kPadX, y, innerWidth, kDateLineHeight), dateLineText(), pixelFont(font(), 11, QFont::Normal), secondary);
    y += kDateLineHeight;
    p.setPen(QPen(ui::roleColor(scheme.outlineVariant), 1));
    p.drawLine(QPointF(kPadX, y + kDividerHeight / 2), QPointF(width() - kPadX, y + kDividerHeight / 2));
    y += kDividerHeight;

    const QFont titleFont = pixelFont(font(), 10, QFont::Normal);
    if (inputs_.events.empty()) {
        p.setFont(titleFont);
        p.setPen(secondary);
        // Elided rather than shrunk, unlike the heading and the date line.
        const QString text = QFontMetricsF(titleFont).elidedText(
            LocalizedMessages::text(inputs_.locale, QStringLiteral("core.calendar.floating.no_events")), Qt::ElideRight,
            innerWidth);
        p.drawText(QRectF(kPadX, y, innerWidth, QFontMetricsF(titleFont).height() * 1.1), Qt::AlignHCenter | Qt::AlignTop,
                   text);
    } else {
        const QString untitled = viewStrings(this).t(QStringLiteral("event.untitled"));
        for (int i = 0; i < shownEvents(); ++i) {
            const CalendarEvent &event = inputs_.events[size_t(i)];
            const bool done = event.completed();
            QColor dot = inputs_.colorOf ? inputs_.colorOf(event) : tintColor;
            // Replaces whatever alpha the colour came with, so a completed event looks faded
            // whichever colour the host supplies.
            dot.setAlphaF(done ? 0.3 : 0.95);
            const QRectF line(kPadX, y, innerWidth, kEventLineHeight);
            p.setPen(Qt::NoPen);
            p.setBrush(dot);
            p.drawEllipse(QRectF(line.left(), line.center().y() - 2, 4, 4));
            // A copy for this row, so that the strike-out of a completed event does not carry over
            // to the next one.
            QFont font = titleFont;
            font.setStrikeOut(done);
            p.setFont(font);
            p.setPen(done ? secondary : ui::roleColor(scheme.onSurface));
            // The dot takes the first 4 of the row, which leaves a gap of 3 before the title.
            const QRectF text = line.adjusted(7, 0, 0, 0);
            p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetricsF(font).elidedText(eventDisplayTitle(event.title(), untitled), Qt::ElideRight, text.width()));
            y += kEventLineHeight;
        }
        if (moreEvents() > 0) {
            const QFont more = pixelFont(font(), 9, QFont::Normal);
            p.setFont(more);
            p.setPen(secondary);
            const double lh = QFontMetricsF(more).height() * 1.1;
            p.drawText(QRectF(kPadX, y, innerWidth, lh), Qt::AlignHCenter | Qt::AlignVCenter,
                       QStringLiteral("+") + QString::number(moreEvents()));
            y += lh;
        }
    }
    if (plainDate && !inputs_.entry.customText().isEmpty()) {
        const QFont custom = pixelFont(font(), 9, QFont::Normal);
        p.setFont(custom);
        p.setPen(ui::roleColor(scheme.onSurface));
        // Stops short of the close button: an inner width of 80 leaves 80 - 22 = 58 for the text.
        const QRectF box(kPadX, y, std::max(0.0, innerWidth - kCloseSize), QFontMetricsF(custom).height());
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(custom).elidedText(inputs_.entry.customText(), Qt::ElideRight, box.width()));
    }
}

// Layer ------------------------------------------------------------------------

MonthFloatingDisplayLayer::MonthFloatingDisplayLayer(MonthFloatingDisplayStore &store, Inputs inputs, QWidget *parent)
    : QWidget(parent), store_(store), inputs_(std::move(inputs))
{
    setObjectName(QStringLiteral("month-floating-dates"));
    // The listener covers later changes; the rebuild below brings in what the store already holds.
    subscription_ = store_.listen([this] { rebuild(); });
    rebuild();
}

void MonthFloatingDisplayLayer::setInputs(Inputs inputs)
{
    // Cards hold copies of these values, so a new selected day, locale or settings object reaches
    // them only through a rebuild.
    inputs_ = std::move(inputs);
    rebuild();
}

std::vector<QRectF> MonthFloatingDisplayLayer::cardRects(double width, int count)
{
    // The width is always split for four cards, so one card alone is as wide as one of four. If
    // the margin were 8 and the gap 4, a width of 348 would give (348 - 16 - 12) / 4 = 80. A very
    // narrow layer gives 0, and the inner max keeps the upper bound of the clamp from falling
    // below the lower one.
    const double w = std::clamp((width - 2 * margin - 3 * gap) / 4, 0.0, std::max(0.0, width));
    std::vector<QRectF> out;
    for (int i = 0; i < count; ++i)
        out.emplace_back(margin + i * (w + gap), cardTop, w, cardHeight);
    return out;
}

QList<MonthFloatingDateCard *> MonthFloatingDisplayLayer::cards() const
{
    QList<MonthFloatingDateCard *> out;
    for (const QPointer<MonthFloatingDateCard> &card : cards_)
        if (card)
            out.append(card);
    return out;
}

void MonthFloatingDisplayLayer::rebuild()
{
    const QList<MonthFloatingDisplay> items = store_.items();
    // Living cards by entry id. The loop takes out those still wanted, so what remains at the end
    // belongs to entries that have left the store.
    QHash<QString, MonthFloatingDateCard *> kept;
    for (const QPointer<MonthFloatingDateCard> &card : std::as_const(cards_))
        if (card)
            kept.insert(card->inputs().entry.id(), card);
    QList<QPointer<MonthFloatingDateCard>> next;
    // The callbacks are stored in the cards and can be copied from there, so they hold a guarded
    // pointer and look up the layer's current inputs when called.
    QPointer<MonthFloatingDisplayLayer> self(this);
    for (const MonthFloatingDisplay &entry : items) {
        // Without an eventsOn callback the card gets an empty list and paints its line for no
        // events.
        MonthFloatingDateCard::Inputs in{entry, inputs_.selectedDate, inputs_.today, inputs_.settings, inputs_.locale,
                                         inputs_.eventsOn ? inputs_.eventsOn(entry.date()) : std::vector<CalendarEvent>{},
                                         inputs_.colorOf, {}, {}};
        in.onOpen = [self, date = entry.date()] {
            if (self && self->inputs_.onOpen)
                self->inputs_.onOpen(date);
        };
        in.onRemove = [self, id = entry.id()] {
            if (self)
                self->remove(id);
        };
        // Gives null for an id without a card, and then a new one is made. The order of `next`
        // follows the store, so a reused card may move to another place in the row.
        MonthFloatingDateCard *card = kept.take(entry.id());
        if (card)
            card->setInputs(std::move(in));
        else
            card = new MonthFloatingDateCard(std::move(in), this);
        card->show();
        next.append(card);
    }
    for (MonthFloatingDateCard *gone : std::as_const(kept))
        delete gone;
    cards_ = std::move(next);
    layoutCards();
}

void MonthFloatingDisplayLayer::layoutCards()
{
    const std::vector<QRectF> rects = cardRects(width(), int(cards_.size()));
    // toAlignedRect rounds outwards: x 10.25 with width 80.5 becomes 10 to 91. The mask below
    // rounds the same way, so it matches the cards exactly.
    for (int i = 0; i < cards_.size(); ++i)
        if (cards_[i])
            cards_[i]->setGeometry(rects[size_t(i)].toAlignedRect().adjusted(0, 0, 0, 0));
    // Only the cards take the pointer; the grid under the rest of the row stays reachable.
    QRegion region;
    for (const QRectF &r : rects)
        region += r.toAlignedRect();
    // An empty mask is no mask at all: without cards the layer lets every press through.
    setAttribute(Qt::WA_TransparentForMouseEvents, region.isEmpty());
    if (region.isEmpty())
        clearMask();
    else
        setMask(region);
}

void MonthFloatingDisplayLayer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Card widths and the mask both derive from the layer's width, so neither may be left from the
    // old size.
    layoutCards();
}

// Takes the id by value, because the caller's copy lives in a card's callback and a rebuild can
// replace that during the removal. No card is touched here; the row changes when the store
// notifies the listener.
void MonthFloatingDisplayLayer::remove(QString id)
{
    QPointer<MonthFloatingDisplayLayer> self(this);
    // The lambda captures nothing on purpose: it is a temporary, gone after this statement, while
    // parameters are kept in the coroutine's frame. store_.remove is called here, while the layer
    // surely exists, and only its task travels on.
    runDetached([](QPointer<MonthFloatingDisplayLayer> self, Task<> removing) -> Task<> {
        std::exception_ptr failure;
        try {
            co_await std::move(removing);
        } catch (...) {
            failure = std::current_exception();
        }
        // The layer may have been destroyed during the wait; then the failure is dropped, since
        // its strings and its callback went with it.
        if (failure && self && self->inputs_.onError)
            self->inputs_.onError(failureMessage(viewStrings(self), failure, failure_keys::save));
    }(self, store_.remove(std::move(id))));
}

// Pinning ----------------------------------------------------------------------

Task<> pinMonthFloatingDate(QWidget *context, MonthFloatingDisplayStore &store, CivilDate date, QString typeName,
                            std::function<void(const QString &)> onError)
{
    // Taken before the first wait. From here on the view is reached through the guard, because
    // `context` may dangle once the coroutine resumes.
    ui::ViewGuard guard(context);
    const std::optional<MonthFloatingDisplayType> type = month_floating_display_type::fromName(typeName);
    std::exception_ptr failure;
    // Only noted in the handler and acted on later, because co_await is not allowed inside a catch
    // block and the dialog has to be awaited.
    bool limit = false;
    if (!type) {
        // An unknown name becomes an ordinary failure, so it reaches onError by the same way as a
        // failed save and the store is not touched.
        failure = std::make_exception_ptr(ArgumentError(QStringLiteral("Unknown floating date type: %1").arg(typeName)));
    } else {
        try {
            auto added = store.add(date, *type);
            co_await std::move(added);
            co_return;
        } catch (const MonthFloatingDisplayLimit &) {
            limit = true;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // With the view gone there are no strings and no place for a dialog, so the failure ends here
    // without a call to onError.
    if (!guard)
        co_return;
    // A full store is something the user can resolve, so it gets a dialog with instructions; other
    // failures go to the caller's onError.
    if (!limit) {
        if (onError)
            onError(failureMessage(viewStrings(guard.view()), failure, failure_keys::save));
        co_return;
    }
    QWidget *view = guard.view();
    // From inside a desktop panel the dialog goes to the nearest navigator, elsewhere to the root
    // one. Either may be missing, and then nothing is shown.
    ui::Navigator *navigator =
        DesktopPanelRoute::isInside(view) ? ui::Navigator::maybeOf(view) : ui::Navigator::rootOf(view);
    if (!navigator)
        co_return;
    const AppStrings strings = viewStrings(view);
    const QString title = strings.t(QStringLiteral("ui.month.calendar.four_floating_dates_maximum"));
    const QString message = strings.t(QStringLiteral("ui.month.calendar.remove_a_floating_date_before_adding_another"));
    const QString close = strings.t(QStringLiteral("common.close"));
    // The builder captures finished texts by value, so it does not need the view when the route
    // creates the dialog.
    auto *route = ui::dialogRoute(QStringLiteral("month-floating-limit"), [title, message, close](QWidget *parent) {
        auto *dialog = new AppAlertDialog(QStringLiteral("month-floating-limit"), title, message, {}, 0, parent);
        // Added after construction because the action closes the route of this very dialog and
        // needs its pointer.
        dialog->addAction({QStringLiteral("month-floating-limit-close"), close, [dialog] { ui::popRouteOf(dialog); }});
        return static_cast<QWidget *>(dialog);
    });
    route->setBarrierLabel(ui::dismissLabel());
    // The pin task completes only after this wait, so a caller awaiting it also waits for the
    // dialog. Nothing after it touches the view.
    auto shown = navigator->pushAndWait(route);
    co_await std::move(shown);
}

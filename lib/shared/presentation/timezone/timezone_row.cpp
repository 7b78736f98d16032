/*
 * Measures and paints the rows and headings of a time-zone list, and wraps both in widgets for use
 * outside an item view. The free functions in timezone_rows hold the drawing code: zoneContent
 * turns a catalogue entry and a clock value into a TileContent, trailingWidth sizes the time and
 * offset column, and tileHeight and paintTile both place the content through columnsOf.
 * TimezoneRow rebuilds its content from its entry and clock whenever it is measured or painted. A
 * caller must give tileHeight and paintTile the same content, width and trailing value, or the
 * painted text will not fit the height it was given.
 */
#include "shared/presentation/timezone/timezone_row.h"

#include "shared/presentation/common/kit/elided_label.h"
#include "shared/utils/icu_date_format.h"

#include <QFontMetrics>
#include <QHash>
#include <QPainter>

namespace timezone_rows {

namespace {

constexpr int kStartPadding = 16;
constexpr int kEndPadding = 24;
constexpr int kVerticalPadding = 8;
constexpr int kLeadingSize = 24;
constexpr int kLeadingGap = 16;
constexpr int kTrailingGap = 16;
constexpr int kCheckGap = 8;
constexpr int kCheckSize = 18;

// Scales the alpha the colour already has instead of replacing it, so a theme colour at 0.5 drops
// to 0.19 and stays fainter than an opaque one.
QColor faded(QColor c, bool enabled)
{
    if (!enabled)
        c.setAlphaF(c.alphaF() * 0.38f);
    return c;
}

// The icon colour serves both the leading glyph and the check mark.
struct Colors {
    QColor title, subtitle, trailing, icon;
};

// Selection wins over the theme's own list-tile colours, which apply to unselected rows only.
// Fading comes last, so a row that is both selected and disabled shows a faded primary.
Colors colorsOf(const ui::ThemeData &theme, const TileContent &content)
{
    const ColorScheme &s = theme.scheme();
    const ui::ComponentThemes &c = theme.theme.components;
    Colors out;
    if (content.selected) {
        out.title = out.subtitle = out.trailing = out.icon = ui::roleColor(s.primary);
    } else {
        out.title = ui::roleColor(c.listTileTitleColor.value_or(s.onSurface));
        out.subtitle = ui::roleColor(c.listTileSubtitleColor.value_or(s.onSurfaceVariant));
        out.trailing = ui::roleColor(c.listTileLeadingAndTrailingTextColor.value_or(s.onSurfaceVariant));
        out.icon = ui::roleColor(c.listTileIconColor.value_or(s.onSurfaceVariant));
    }
    out.title = faded(out.title, content.enabled);
    out.subtitle = faded(out.subtitle, content.enabled);
    out.trailing = faded(out.trailing, content.enabled);
    out.icon = faded(out.icon, content.enabled);
    return out;
}

// The floor for tileHeight; taller text still grows the row beyond it.
int minHeight(const ui::ThemeData &theme)
{
    return theme.theme.components.density == ui::VisualDensity::compact ? kCompactTileMinHeight : kTileMinHeight;
}

// Left edge of the texts and the width left for them.
struct Columns {
    // textLeft and trailingRight count from the row's left edge, not the painter's origin, so
    // paintTile adds rect.left() to them.
    int textLeft = 0;
    int textWidth = 0;
    int trailingRight = 0; // right edge of the trailing column
};

// Takes space from both edges inward and leaves the rest to the texts. For a selected row 360 wide
// with no leading glyph and a trailing width of 60, textLeft is 16, trailingRight is 360 - 24 - 26
// = 310, the texts end at 310 - 60 - 16 = 234, and textWidth is 218.
Columns columnsOf(const TileContent &content, int width, int trailing)
{
    Columns c;
    c.textLeft = kStartPadding + (content.leading ? kLeadingSize + kLeadingGap : 0);
    int right = width - kEndPadding;
    c.trailingRight = right - (content.selected ? kCheckGap + kCheckSize : 0);
    // A positive trailing width reserves the column even when both of its texts are empty, so
    // titles in such rows end where those in the other rows do.
    if (!content.trailingTop.isEmpty() || !content.trailingBottom.isEmpty() || trailing > 0)
        right = c.trailingRight - trailing - kTrailingGap;
    else if (content.selected)
        right = c.trailingRight - kTrailingGap;
    // In a very narrow row the subtraction can reach zero or below; at least 1 keeps the text
    // rectangles and eliding widths positive.
    c.textWidth = qMax(1, right - c.textLeft);
    return c;
}

} // namespace

TileContent zoneContent(const TimezoneEntry &entry, const TimezoneClockValue &value, bool selected, bool enabled)
{
    TileContent content;
    content.title = entry.displayName();
    // Only the shown text loses its underscores, as in "America/New York"; the entry keeps the
    // real identifier, which clock lookups need.
    content.subtitle = QString(entry.identifier()).replace(u'_', u' ');
    content.trailingTop = value.time;
    content.trailingBottom = value.offset;
    content.selected = selected;
    content.enabled = enabled;
    return content;
}

// One width for a whole list, taken from sample texts instead of each row's own time, so the
// columns line up and do not shift as the minutes change. The result depends only on locale, hour
// format and the two fonts, so the last one is kept and a repeat call with the same four skips the
// formatting and measuring.
int trailingWidth(const ui::ThemeData &theme, const QString &locale, bool use24Hour)
{
    struct Key {
        QString locale;
        bool use24Hour;
        QFont top, bottom;
        bool operator==(const Key &) const = default;
    };
    static Key last;
    // Negative until the first measurement, which keeps a default-constructed key from matching
    // before there is a width to return.
    static int width = -1;
    const Key key{locale, use24Hour, theme.font(ui::TextTheme::bodyMedium), theme.font(ui::TextTheme::bodySmall)};
    if (width >= 0 && key == last)
        return width;
    // The widest of a morning and an evening time with wide digits, and of the longest offset.
    const QString pattern = use24Hour ? QStringLiteral("HH:mm") : QStringLiteral("h:mm a");
    const QFontMetrics top(key.top), bottom(key.bottom);
    int w = bottom.horizontalAdvance(QStringLiteral("GMT-10:30"));
    // Both hours have two digits in either format: 10:58 and 22:58, or 10:58 with each day-period
    // text, whose widths differ by locale.
    for (int hour : {10, 22}) {
        const LocalDateTime sample{CivilDate{2025, 1, 1}, hour, 58};
        w = qMax(w, top.horizontalAdvance(IcuDateFormat::formatPattern(sample, locale, pattern)));
    }
    // Key and width must change together, or a later call would get the width of other fonts or
    // another locale.
    last = key;
    width = w + 1;
    return width;
}

int tileHeight(const ui::ThemeData &theme, const TileContent &content, int width, int trailing)
{
    const Columns c = columnsOf(content, width, trailing);
    const QFont titleFont = theme.font(ui::TextTheme::bodyLarge);
    const QFontMetrics title(titleFont);
    // One line unless the name is wider than the room (then two, the second elided).
    const int titleLines = title.horizontalAdvance(content.title) <= c.textWidth ? 1 : 2;
    // An empty title still counts as one line, as it does in paintTile. With a title line of 24
    // and a subtitle of 20, a one-line row needs 24 + 20 + 16 = 60 before the minimum height is
    // applied.
    int h = titleLines * title.height();
    if (!content.subtitle.isEmpty())
        h += QFontMetrics(theme.font(ui::TextTheme::bodyMedium)).height();
    return qMax(minHeight(theme), h + 2 * kVerticalPadding);
}

void paintTile(QPainter &painter, const QRect &rect, const ui::ThemeData &theme, const TileContent &content,
               int trailing, TileState state)
{
    const ColorScheme &s = theme.scheme();
    const ui::ComponentThemes &components = theme.theme.components;
    const Colors colors = colorsOf(theme, content);
    // Pen, font and render hint all change below, and the caller may go on to draw other rows with
    // the same painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (components.listTileColor)
        painter.fillRect(rect, ui::roleColor(*components.listTileColor));
    // The translucent state layer goes over the background but under the texts and glyphs, so it
    // does not tint them. Press and focus share the stronger layer and win over hover; a disabled
    // row gets none.
    if (content.enabled && (state.hovered || state.pressed || state.focused)) {
        QColor layer = ui::roleColor(s.onSurface);
        layer.setAlphaF(state.pressed || state.focused ? 0.12f : 0.08f);
        painter.fillRect(rect, layer);
    }

    const Columns c = columnsOf(content, rect.width(), trailing);
    const QFont titleFont = theme.font(ui::TextTheme::bodyLarge);
    const QFont subtitleFont = theme.font(ui::TextTheme::bodyMedium);
    const QFontMetrics titleMetrics(titleFont), subtitleMetrics(subtitleFont);
    const QStringList titleLines = elidedLines(content.title, titleFont, c.textWidth, 2);
    const int textHeight = int(qMax<qsizetype>(1, titleLines.size())) * titleMetrics.height()
        + (content.subtitle.isEmpty() ? 0 : subtitleMetrics.height());
    // Centres title and subtitle as one block, so a row raised to the minimum height has equal
    // space above and below: 44 of text in a height of 72 starts 14 down.
    int y = rect.top() + (rect.height() - textHeight) / 2;

    if (content.leading) {
        const QRectF box(rect.left() + kStartPadding, rect.top() + (rect.height() - kLeadingSize) / 2.0, kLeadingSize,
                         kLeadingSize);
        paintGlyph(painter, *content.leading, box, colors.icon);
    }
    painter.setFont(titleFont);
    painter.setPen(colors.title);
    for (const QString &line : titleLines) {
        painter.drawText(QRect(rect.left() + c.textLeft, y, c.textWidth, titleMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        y += titleMetrics.height();
    }
    if (!content.subtitle.isEmpty()) {
        painter.setFont(subtitleFont);
        painter.setPen(colors.subtitle);
        painter.drawText(QRect(rect.left() + c.textLeft, y, c.textWidth, subtitleMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         subtitleMetrics.elidedText(content.subtitle, Qt::ElideRight, c.textWidth));
    }

    if (!content.trailingTop.isEmpty() || !content.trailingBottom.isEmpty()) {
        const QFont topFont = theme.font(ui::TextTheme::bodyMedium);
        const QFont bottomFont = theme.font(ui::TextTheme::bodySmall);
        const QFontMetrics top(topFont), bottom(bottomFont);
        const int columnHeight = top.height() + bottom.height();
        int ty = rect.top() + (rect.height() - columnHeight) / 2;
        // The column is exactly as wide as the caller's trailing value and its texts are not
        // elided, so that value has to come from a measurement such as trailingWidth.
        const int left = rect.left() + c.trailingRight - trailing;
        painter.setPen(colors.trailing);
        painter.setFont(topFont);
        painter.drawText(QRect(left, ty, trailing, top.height()), Qt::AlignRight | Qt::AlignVCenter,
                         content.trailingTop);
        ty += top.height();
        painter.setFont(bottomFont);
        painter.drawText(QRect(left, ty, trailing, bottom.height()), Qt::AlignRight | Qt::AlignVCenter,
                         content.trailingBottom);
    }
    if (content.selected) {
        const QRectF box(rect.left() + c.trailingRight + kCheckGap, rect.top() + (rect.height() - kCheckSize) / 2.0,
                         kCheckSize, kCheckSize);
        paintGlyph(painter, Glyph::check, box, colors.icon);
    }
    painter.restore();
}

// The 20 above and 6 below are the same insets paintHeading cuts from its rectangle; change them
// in both places or the text loses its full line height.
int headingHeight(const ui::ThemeData &theme)
{
    return 20 + QFontMetrics(theme.font(ui::TextTheme::titleSmall)).height() + 6;
}

void paintHeading(QPainter &painter, const QRect &rect, const ui::ThemeData &theme, const QString &text)
{
    const QFont font = theme.font(ui::TextTheme::titleSmall);
    const QFontMetrics metrics(font);
    painter.save();
    painter.setFont(font);
    painter.setPen(ui::roleColor(theme.scheme().primary));
    const QRect box = rect.adjusted(16, 20, -16, -6);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(text, Qt::ElideRight, box.width()));
    painter.restore();
}

} // namespace timezone_rows

// ---- TimezoneRow ------------------------------------------------------------------

TimezoneRow::TimezoneRow(const QString &key, TimezoneEntry entry, std::shared_ptr<const TimezoneClock> clock,
                         bool selected, std::function<void()> onTap, QWidget *parent)
    : Themed(parent), entry_(std::move(entry)), clock_(std::move(clock)), selected_(selected), onTap_(std::move(onTap))
{
    setObjectName(key);
    // A row without a callback is disabled, which content() passes on as the faded look.
    setEnabled(bool(onTap_));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Selection is fixed at construction in selected_; a click must not toggle a checked state of
    // the button's own.
    setCheckable(false);
    // paintEvent does not draw the button's text; Qt's accessibility support reads it as the
    // button's name.
    setText(entry_.displayName());
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without this flag layouts ignore heightForWidth(), and a title that needs two lines would
    // not get a taller row.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onTap_)
            onTap_();
    });
}

// Times are looked up in content() at paint time, so swapping the clock and repainting is enough
// to show the new ones.
void TimezoneRow::setClock(std::shared_ptr<const TimezoneClock> clock)
{
    clock_ = std::move(clock);
    update();
}

// A null clock gives a default value, so the row can be measured and painted before a clock is
// set.
timezone_rows::TileContent TimezoneRow::content() const
{
    const TimezoneClockValue value = clock_ ? clock_->value(entry_.identifier()) : TimezoneClockValue{};
    return timezone_rows::zoneContent(entry_, value, selected_, isEnabled());
}

int TimezoneRow::trailing() const
{
    return timezone_rows::trailingWidth(ui::Theme::read(this), clock_ ? clock_->locale() : QStringLiteral("en"),
                                        clock_ && clock_->use24Hour());
}

QSize TimezoneRow::sizeHint() const
{
    // The height depends on the width, so the hint uses the current one, or 360 while the width is
    // still zero.
    const int w = width() > 0 ? width() : 360;
    return {w, heightForWidth(w)};
}

int TimezoneRow::heightForWidth(int width) const
{
    return timezone_rows::tileHeight(ui::Theme::read(this), content(), width, trailing());
}

void TimezoneRow::applyTheme(const ui::ThemeData &)
{
    // Fonts and density decide the row height, so the layout has to ask again before the repaint.
    updateGeometry();
    update();
}

void TimezoneRow::enterEvent(QEnterEvent *event)
{
    hovered_ = true;
    update();
    Themed::enterEvent(event);
}

void TimezoneRow::leaveEvent(QEvent *event)
{
    hovered_ = false;
    update();
    Themed::leaveEvent(event);
}

void TimezoneRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Focus is shown only when the window's focus last moved by keyboard, so clicking a row does
    // not leave it highlighted.
    timezone_rows::paintTile(p, rect(), ui::Theme::read(this), content(), trailing(),
                             {hovered_, isDown(), hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)});
}

// ---- TimezoneSectionHeading ------------------------------------------------------

TimezoneSectionHeading::TimezoneSectionHeading(const QString &text, QWidget *parent) : Themed(parent), text_(text)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize TimezoneSectionHeading::sizeHint() const
{
    return {200, timezone_rows::headingHeight(ui::Theme::read(this))};
}

void TimezoneSectionHeading::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    timezone_rows::paintHeading(p, rect(), ui::Theme::read(this), text_);
}

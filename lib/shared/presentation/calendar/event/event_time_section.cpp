/*
 * Draws the time part of the event editor: a row with start, end, all-day switch and duration, and
 * below it an inline picker with quick choices. Edited times are not stored here: clicks and wheel
 * changes go out through the callbacks in `config_`, and the owner answers with setConfig, which
 * refreshes everything through rebuild. What the section does keep is `openEndpoint_`, true for
 * the start, false for the end and empty when closed. rebuild finishes with placePicker, which
 * makes the picker match that state.
 */
#include "shared/presentation/calendar/event/event_time_section.h"

#include "shared/app/gesture_recognizers.h"
#include "shared/app/theme.h"
#include "shared/models/app_settings.h"
#include "shared/presentation/calendar/event/event_civil_time_picker.h"
#include "shared/presentation/common/kit/busy_indicator.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/pixel_font.h"
#include "shared/presentation/common/kit/switch.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/utils/date_calculator_format.h"
#include "shared/utils/icu_date_format.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// One endpoint: the year line, the date and the time, tinted while its picker is open.
class TimeEndpoint : public ui::Themed<QAbstractButton> {
public:
    explicit TimeEndpoint(QWidget *parent) : Themed(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // The indicator is in no layout; paintEvent moves it to the top of the padded box.
        busy_ = new BusyIndicator(12, this);
        busy_->hide();
    }

    void set(const QString &year, const QString &date, const QString &time, bool error, bool open, bool predicting)
    {
        year_ = year;
        date_ = date;
        time_ = time;
        error_ = error;
        open_ = open;
        busy_->setVisible(predicting);
        // Showing or hiding the indicator changes the height by 12 pixels, so the layout has to
        // ask for the size again.
        updateGeometry();
        update();
    }
    QStringList texts() const { return {year_, date_, time_}; }
    bool isOpen() const { return open_; }
    bool showsError() const { return error_; }

    QSize sizeHint() const override
    {
        const ui::ThemeData &theme = ui::Theme::read(this);
        // The sum must follow what paintEvent stacks: 12 pixels for a visible indicator, one line
        // height per font, and the padding above and below.
        const int h = (busy_->isVisible() ? 12 : 0) + QFontMetrics(yearFont(theme)).height()
            + QFontMetrics(dateFont(theme)).height() + QFontMetrics(timeFont(theme)).height() + 2 * kPadding;
        return {120, h};
    }
    // The width may fall to 40, far below the hint; paintEvent then shrinks or elides the texts.
    // The height is never given up.
    QSize minimumSizeHint() const override { return {40, sizeHint().height()}; }

    static QFont yearFont(const ui::ThemeData &t) { return styledFont(t, ui::TextTheme::labelSmall, 11, QFont::Normal); }
    static QFont dateFont(const ui::ThemeData &t) { return styledFont(t, ui::TextTheme::bodyLarge, 15); }
    static QFont timeFont(const ui::ThemeData &t) { return styledFont(t, ui::TextTheme::titleLarge, 20, QFont::DemiBold); }

protected:
    void applyTheme(const ui::ThemeData &) override
    {
        updateGeometry();
        update();
    }

    void paintEvent(QPaintEvent *) override
    {
        const ui::ThemeData &theme = ui::Theme::read(this);
        const ColorScheme &s = theme.scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (open_) {
            p.setPen(Qt::NoPen);
            p.setBrush(ui::roleColor(s.primary, 0.14));
            p.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        const QColor text = ui::roleColor(s.onSurface);
        const QRect box = rect().adjusted(kPadding, kPadding, -kPadding, -kPadding);
        int y = box.top();
        if (busy_->isVisible()) {
            busy_->move(box.left(), y);
            y += 12;
        }
        auto line = [&](const QFont &font, const QString &value, const QColor &color, bool shrink) {
            QFont f = font;
            QFontMetrics m(f);
            // Scales the font by the ratio of room to text: at 20 pixels, a text 100 wide in a box
            // of 80 gets 20 * 80 / 100 = 16. The division rounds down, and a box without width is
            // left out, as it would lead to a font size of zero or less.
            if (shrink && m.horizontalAdvance(value) > box.width() && box.width() > 0) {
                const int fitted = f.pixelSize() * box.width() / m.horizontalAdvance(value);
                f = pixelFont(f, fitted);
                m = QFontMetrics(f);
            }
            p.setFont(f);
            p.setPen(color);
            // The height comes from the unshrunk font, so a line keeps its place when its text is
            // scaled down, and start and end stay level with each other.
            const int h = QFontMetrics(font).height();
            p.drawText(QRect(box.left(), y, box.width(), h), Qt::AlignLeft | Qt::AlignVCenter,
                       shrink ? value : m.elidedText(value, Qt::ElideRight, box.width()));
            y += h;
        };
        line(yearFont(theme), year_, ui::roleColor(s.onSurfaceVariant), false);
        line(dateFont(theme), date_, text, true);
        line(timeFont(theme), time_, error_ ? ui::roleColor(s.error) : text, true);
        // The ring appears only once the window has seen focus move by keyboard, so a mouse click
        // alone does not draw it. The inset of 1 keeps the 2-pixel pen inside the widget.
        if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
            p.setPen(QPen(ui::roleColor(s.secondary), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
        }
    }

private:
    static constexpr int kPadding = 6;
    QString year_, date_, time_;
    bool error_ = false;
    bool open_ = false;
    BusyIndicator *busy_;
};

// The duration with an up-down mark; opens the duration picker.
class DurationButton : public ui::Themed<QAbstractButton> {
public:
    explicit DurationButton(QWidget *parent) : Themed(parent)
    {
        setObjectName(QStringLiteral("event-duration"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics m(font13());
        // The extra 20 covers what paintEvent needs beside the text: 1 spare pixel, a gap of 4 and
        // the glyph of 14, together 19. A text too long for the trailing column is capped here and
        // elided when painted.
        return {qMin(EventTimeSection::kTrailingWidth, m.horizontalAdvance(text()) + 20), qMax(24, m.height() + 4)};
    }
    QFont font13() const { return styledFont(ui::Theme::read(this), ui::TextTheme::bodyMedium, 13); }

protected:
    void applyTheme(const ui::ThemeData &) override { updateGeometry(); }
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &s = ui::Theme::read(this).scheme();
        QPainter p(this);
        QColor color = ui::roleColor(s.primary);
        if (!isEnabled())
            color = ui::roleColor(s.onSurface, 0.38);
        const QFont f = font13();
        const QFontMetrics m(f);
        const int glyph = 14;
        // A pixel to spare: elidedText cuts a text exactly as wide as its room.
        const int textWidth = qMin(m.horizontalAdvance(text()) + 1, width() - glyph - 4);
        // Text and glyph are pushed to the right edge. With a width of 100 and a text of 50, the
        // text gets 51 pixels from 31 to 82, and the glyph starts at 86.
        const int left = width() - textWidth - glyph - 4;
        p.setFont(f);
        p.setPen(color);
        p.drawText(QRect(left, 0, textWidth, height()), Qt::AlignRight | Qt::AlignVCenter,
                   m.elidedText(text(), Qt::ElideRight, textWidth));
        paintGlyph(p, Glyph::unfoldMore, QRectF(width() - glyph, (height() - glyph) / 2.0, glyph, glyph), color);
    }
};

// A small quick choice under the wheels.
class QuickTimeButton : public ui::Themed<QAbstractButton> {
public:
    QuickTimeButton(const QString &key, const QString &label, QWidget *parent) : Themed(parent)
    {
        setObjectName(key);
        setText(label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics m(labelFont());
        return {qMax(36, m.horizontalAdvance(text()) + 20), qMax(30, m.height() + 8)};
    }
    QFont labelFont() const { return styledFont(ui::Theme::read(this), ui::TextTheme::labelLarge, 13); }

protected:
    void applyTheme(const ui::ThemeData &) override { updateGeometry(); }
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &s = ui::Theme::read(this).scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::roleColor(s.surfaceContainerLow));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
        if (isDown() || underMouse()) {
            p.setBrush(ui::roleColor(s.primary, isDown() ? 0.12 : 0.08));
            p.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        p.setFont(labelFont());
        p.setPen(ui::roleColor(isEnabled() ? s.primary : s.onSurfaceVariant));
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// Lays its buttons out in centred lines that wrap.
class QuickRow : public QWidget {
public:
    explicit QuickRow(QWidget *parent) : QWidget(parent)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // In display order. The row only measures and places them; ownership lies with their Qt
    // parent.
    QList<QWidget *> items;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(width, false); }
    QSize sizeHint() const override { return {300, arrange(300, false)}; }

protected:
    void resizeEvent(QResizeEvent *) override { arrange(width(), true); }

private:
    static constexpr int kSpacing = 6;
    // One routine measures and places, so the height reported for a width agrees with the later
    // placement. Three buttons of 36 x 30 in a width of 100: two take 36 + 6 + 36 = 78, a third
    // would need 120 and wraps. The first line starts at x = (100 - 78) / 2 = 11, the second at y
    // = 36, and the height is 66.
    int arrange(int width, bool place) const
    {
        QList<QList<QWidget *>> lines(1);
        int used = 0;
        for (QWidget *w : items) {
            const int iw = w->sizeHint().width();
            // A button wider than the whole row still goes on a line that is empty, so wrapping
            // never leaves a blank line behind.
            if (!lines.last().isEmpty() && used + kSpacing + iw > width) {
                lines.append(QList<QWidget *>());
                used = 0;
            }
            used += (lines.last().isEmpty() ? 0 : kSpacing) + iw;
            lines.last().append(w);
        }
        int y = 0;
        for (const auto &line : lines) {
            int lineWidth = 0, lineHeight = 0;
            for (QWidget *w : line) {
                lineWidth += w->sizeHint().width() + (lineWidth ? kSpacing : 0);
                lineHeight = qMax(lineHeight, w->sizeHint().height());
            }
            int x = (width - lineWidth) / 2;
            for (QWidget *w : line) {
                if (place)
                    w->setGeometry(x, y, w->sizeHint().width(), lineHeight);
                x += w->sizeHint().width() + kSpacing;
            }
            y += lineHeight + kSpacing;
        }
        // Takes off the spacing added after the last line. Without items the single empty line
        // gives 6 - 6 = 0.
        return qMax(0, y - kSpacing);
    }
};

// An unchecked cast, valid because the constructor creates both `start_` and `end_` as
// TimeEndpoint. Do not pass it another button.
TimeEndpoint *endpoint(QAbstractButton *b) { return static_cast<TimeEndpoint *>(b); }

} // namespace

// Splits the minutes into days, hours and minutes and leaves out parts that are zero: 1530 gives 1
// day, 90 minutes left over, hence 1 hour and 30 minutes. A negative duration is written as its
// absolute value behind a true minus sign (U+2212).
QString eventDurationDescription(QWidget *context, int minutes)
{
    const AppStrings strings = viewStrings(context);
    // Widened before abs, because the lowest int has no positive counterpart in int.
    const qint64 m = std::abs(qint64(minutes));
    const qint64 days = m / 1440, hours = (m % 1440) / 60, mins = m % 60;
    QStringList parts;
    if (days > 0)
        parts.append(strings.t(QStringLiteral("ui.event.time.section.d"), {{QStringLiteral("value"), QString::number(days)}}));
    if (hours > 0)
        parts.append(strings.t(QStringLiteral("ui.event.time.section.h"), {{QStringLiteral("value"), QString::number(hours)}}));
    // Zero minutes are written only when the whole duration is zero, so the text is never empty.
    if (mins > 0 || m == 0)
        parts.append(strings.t(QStringLiteral("ui.event.time.section.m"), {{QStringLiteral("value"), QString::number(mins)}}));
    const QString text = parts.join(u' ');
    return minutes < 0 ? QChar(0x2212) + text : text;
}

// Creates the row once; later changes only update these widgets. The picker and the quick row are
// made on demand by placePicker.
EventTimeSection::EventTimeSection(Config config, QWidget *parent) : ui::View(parent), config_(std::move(config))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    row_ = new QWidget(this);
    row_->setObjectName(QStringLiteral("event-time-summary"));
    auto *row = new QHBoxLayout(row_);
    row->setContentsMargins(16, 4, 16, 4);
    row->setSpacing(8);
    auto *clock = new GlyphView(Glyph::clock, 22, &ColorScheme::onSurfaceVariant, row_);
    start_ = new TimeEndpoint(row_);
    start_->setObjectName(QStringLiteral("event-start"));
    end_ = new TimeEndpoint(row_);
    end_->setObjectName(QStringLiteral("event-end"));
    auto *trailing = new QWidget(row_);
    // A fixed width keeps the endpoints from shifting when the duration text changes or is hidden
    // for an all-day event.
    trailing->setFixedWidth(kTrailingWidth);
    auto *trailingColumn = new QVBoxLayout(trailing);
    trailingColumn->setContentsMargins(0, 0, 0, 0);
    trailingColumn->setSpacing(4);
    allDay_ = new Switch(trailing);
    allDay_->setObjectName(QStringLiteral("event-all-day"));
    allDay_->setScale(0.8);
    duration_ = new DurationButton(trailing);
    trailingColumn->addStretch(1);
    trailingColumn->addWidget(allDay_, 0, Qt::AlignRight);
    trailingColumn->addWidget(duration_, 0, Qt::AlignRight);
    trailingColumn->addStretch(1);
    row->addWidget(clock, 0, Qt::AlignVCenter);
    row->addWidget(start_, 1);
    row->addWidget(end_, 1);
    row->addWidget(trailing, 0);
    column->addWidget(row_);

    pickerBox_ = new QWidget(this);
    auto *box = new QVBoxLayout(pickerBox_);
    box->setContentsMargins(12, 0, 12, 8);
    box->setSpacing(6);
    pickerBox_->hide();
    column->addWidget(pickerBox_);

    // The endpoints stay enabled in a read-only section, so each click has to check `editable`
    // itself.
    connect(start_, &QAbstractButton::clicked, this, [this] {
        if (config_.editable)
            toggle(true);
    });
    connect(end_, &QAbstractButton::clicked, this, [this] {
        if (config_.editable)
            toggle(false);
    });
    connect(allDay_, &QAbstractButton::clicked, this, [this](bool checked) {
        // The picker closes first, then the editor hears the switch.
        closeEditors();
        // The click has already flipped the switch. It goes back to the configured value and moves
        // only when the owner sends a new config; `checked` still carries the wanted state.
        // closeEditors does not cover this, as it returns early when no picker is open.
        allDay_->setChecked(config_.allDay);
        if (config_.onAllDayChanged) {
            // Called through a copy: the owner may answer with setConfig during the call, which
            // replaces `config_` and would destroy the function while it runs. The other callbacks
            // are copied for the same reason.
            const auto changed = config_.onAllDayChanged;
            changed(checked);
        }
    });
    connect(duration_, &QAbstractButton::clicked, this, [this] {
        if (config_.editable && config_.onDurationTap) {
            const auto tap = config_.onDurationTap;
            tap();
        }
    });

    // A long press anywhere on the row (the endpoints and the duration too) asks for the zone picker.
    gestures_ = new ui::GestureDetector(row_);
    auto *longPress = gestures_->add(std::make_unique<ui::LongPressRecognizer>());
    longPress->onLongPressStart = [this](const ui::LongPressDetails &) {
        // Not tied to `editable`: the request also goes out from a read-only section. Leaving the
        // callback empty turns it off.
        if (config_.onTimeZoneRequest) {
            const auto request = config_.onTimeZoneRequest;
            request();
        }
    };
    // Comes last, as it touches all the widgets created above.
    rebuild();
}

EventTimeSection::~EventTimeSection() = default;

void EventTimeSection::setConfig(Config config)
{
    config_ = std::move(config);
    // A read-only config closes the picker. Otherwise the open endpoint is kept, so the picker
    // stays while the owner sends back each change.
    if (!config_.editable)
        openEndpoint_.reset();
    rebuild();
}

void EventTimeSection::closeEditors()
{
    // Without an open picker there is nothing to redraw, and a view already unmounted must not be
    // rebuilt.
    if (!openEndpoint_ || !ui::isMounted(this))
        return;
    openEndpoint_.reset();
    rebuild();
}

void EventTimeSection::toggle(bool start)
{
    // The focus is taken from whichever widget of the application has it, for instance a text
    // field elsewhere in the editor.
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    // An empty optional equals neither true nor false. With the start open, a tap on the start
    // closes it, while a tap on the end switches over; with nothing open, either tap opens its own
    // side.
    openEndpoint_ = openEndpoint_ == start ? std::nullopt : std::optional<bool>(start);
    rebuild();
}

QString EventTimeSection::yearLine(QWidget *context, const CivilDate &date)
{
    const AppStrings strings = viewStrings(context);
    const AppSettings &settings = viewSettings(context);
    // Both the Japanese locale and the era setting are needed; otherwise the plain year is shown.
    // In the mode with both calendars, 2019-04-30 reads 平成31年 2019.
    if (strings.intlLocale().startsWith(QLatin1String("ja")) && settings.japaneseEra()) {
        // The era by the day itself: 2019-04-30 is still 平成31年, 1989-01-07 still 昭和64年.
        QString line = DateCalculatorFormat::japaneseEraYear(date);
        if (settings.japan().value<QString>(QStringLiteral("japaneseCalendarDisplayMode"))
            == QLatin1String("japaneseEraAndGregorian"))
            line += u' ' + QString::number(date.year);
        return line;
    }
    return QString::number(date.year);
}

QStringList EventTimeSection::endpointTexts(bool start) const { return endpoint(start ? start_ : end_)->texts(); }

// Carries config, language and settings into the row, then has placePicker do the same below it.
// It can run at any time after construction, since it derives everything anew.
void EventTimeSection::rebuild()
{
    const AppStrings strings = viewStrings(this);
    const AppSettings &settings = viewSettings(this);
    const QString locale = strings.intlLocale();
    const bool cjk = locale.startsWith(QLatin1String("zh")) || locale.startsWith(QLatin1String("ja"));
    // For 2025-03-01 this gives 3月1日 土 in Japanese and 03/01 Sat in English.
    const QString datePattern = cjk ? QStringLiteral("M月d日 EEE") : QStringLiteral("MM/dd EEE");
    const QString timePattern = settings.use24Hour() ? QStringLiteral("HH:mm") : QStringLiteral("h:mm a");
    // Only an end strictly before the start counts as an error, and only the end is marked; equal
    // times are accepted.
    const bool endBeforeStart = config_.end < config_.start;
    auto show = [&](QAbstractButton *button, const LocalDateTime &value, bool isStart) {
        const QString time = config_.allDay ? strings.t(QStringLiteral("event.all.day"))
                                            : IcuDateFormat::formatPattern(value, locale, timePattern);
        // The comparison with `openEndpoint_` is false for both sides while nothing is open. The
        // predicting indicator belongs to the start alone.
        endpoint(button)->set(yearLine(this, value.date),
                              IcuDateFormat::formatPattern(LocalDateTime::atMidnight(value.date), locale, datePattern), time,
                              !isStart && endBeforeStart, openEndpoint_ == isStart, isStart && config_.predicting);
        button->setAccessibleName(strings.t(isStart ? QStringLiteral("event.start") : QStringLiteral("event.end")));
        button->setAccessibleDescription(config_.onTimeZoneRequest
                                             ? strings.t(QStringLiteral("event.creation.timezone.longpress.hint"))
                                             : QString());
        button->setCursor(config_.editable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    };
    show(start_, config_.start, true);
    show(end_, config_.end, false);

    // Setting the state from code does not emit `clicked`, the signal the constructor listens to,
    // so this does not come back as a change by the user.
    allDay_->setChecked(config_.allDay);
    allDay_->setEnabled(config_.allDayEditable);
    duration_->setVisible(!config_.allDay);
    duration_->setText(eventDurationDescription(this, config_.durationMinutes));
    duration_->setEnabled(config_.editable);
    duration_->updateGeometry();
    placePicker();
}

// Runs at each rebuild, so it reuses what still fits: replacing the picker every time would take
// the wheel away from under the user's finger. Only a closed section, another endpoint or the
// all-day state removes widgets.
void EventTimeSection::placePicker()
{
    // What goes is deleted later: the change may come from its own wheel or button.
    auto drop = [](auto *&widget) {
        if (!widget)
            return;
        // Hidden at once, because deletion waits for the event loop and the old widget would
        // otherwise stay visible beside its successor. The pointer is cleared right away so that
        // the code below can create a new one.
        widget->hide();
        ui::markUnmounted(widget);
        widget->deleteLater();
        widget = nullptr;
    };
    if (!openEndpoint_) {
        pickerBox_->hide();
        drop(picker_);
        drop(quick_);
        // These point to children of the quick row just dropped and must not outlive it.
        quickButtons_.clear();
        pickerEndpoint_.reset();
        return;
    }
    // Reads the value inside the optional; the test above only asked whether there is one.
    const bool start = *openEndpoint_;
    const LocalDateTime value = start ? config_.start : config_.end;
    EventCivilTimePicker::Config pickerConfig;
    pickerConfig.value = value;
    pickerConfig.allDay = config_.allDay;
    pickerConfig.now = config_.now;
    // `start` is captured by value, so a change always reports the endpoint this config was made
    // for, even if another has been opened since.
    pickerConfig.onChanged = [this, start](const LocalDateTime &changed) {
        if (config_.editable && config_.onTimeChanged) {
            const auto onChanged = config_.onTimeChanged;
            onChanged(start, changed);
        }
    };
    // Another endpoint is another picker (its wheels start afresh).
    if (picker_ && pickerEndpoint_ != openEndpoint_)
        drop(picker_);
    if (!picker_) {
        picker_ = new EventCivilTimePicker(pickerConfig, pickerBox_);
        pickerBox_->layout()->addWidget(picker_);
    } else {
        picker_->setConfig(pickerConfig);
    }
    picker_->setObjectName(start ? QStringLiteral("event-inline-start") : QStringLiteral("event-inline-end"));
    // Remembered for the next pass, which compares it to tell a refresh from a change of endpoint.
    pickerEndpoint_ = openEndpoint_;

    // An all-day event has no minutes to choose. Otherwise an existing row is kept, also when the
    // other endpoint opens.
    if (config_.allDay) {
        drop(quick_);
        quickButtons_.clear();
    } else if (!quick_) {
        const AppStrings strings = viewStrings(this);
        auto *quick = new QuickRow(pickerBox_);
        for (int minute : kQuickMinutes) {
            // The label pads the minute to two digits while the object name does not: 5 would read
            // 05 but be named event-quick-minute-5.
            auto *button = new QuickTimeButton(
                QStringLiteral("event-quick-minute-%1").arg(minute),
                strings.t(QStringLiteral("ui.event.time.section.m_74ddd1d"), {{QStringLiteral("value"), QStringLiteral("%1").arg(minute, 2, 10, QLatin1Char('0'))}}),
                quick);
            connect(button, &QAbstractButton::clicked, this, [this, minute] {
                if (!openEndpoint_ || !config_.editable || !config_.onTimeChanged)
                    return;
                // The endpoint is read at the click, not captured, because the same row serves
                // both start and end.
                const bool isStart = *openEndpoint_;
                LocalDateTime next = isStart ? config_.start : config_.end;
                // Date and hour stay as they are: 14:37:20 with the choice 30 becomes 14:30:00. An
                // end moved before the start this way is still passed on, and rebuild then marks
                // it as an error.
                next.minute = minute;
                next.second = 0;
                next.microsecond = 0;
                const auto onChanged = config_.onTimeChanged;
                onChanged(isStart, next);
            });
            quick->items.append(button);
            quickButtons_.append(button);
        }
        auto *now = new QuickTimeButton(QStringLiteral("event-quick-now"), strings.t(QStringLiteral("calendar.today")), quick);
        // Unlike the minute buttons, this replaces the date as well as the time of the open
        // endpoint.
        connect(now, &QAbstractButton::clicked, this, [this] {
            if (!openEndpoint_ || !config_.editable || !config_.onTimeChanged)
                return;
            // The current wall clock of the settings' zone, seconds and all.
            const auto onChanged = config_.onTimeChanged;
            onChanged(*openEndpoint_, config_.now.local());
        });
        quick->items.append(now);
        quickButtons_.append(now);
        quick_ = quick;
        pickerBox_->layout()->addWidget(quick_);
    }
    pickerBox_->show();
}

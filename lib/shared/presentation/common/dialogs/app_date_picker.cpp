/*
 * Lets the user choose one day within a range, in a calendar or by typing, and returns it through
 * the route that shows the dialog. showAppDatePicker gathers the current date, locales and labels
 * into a Config, opens the dialog as a form sheet or a dialog route and awaits the answer. Inside,
 * selected_ and month_ are the shared state: showMonth feeds them to the grid, refreshHeader
 * prints the selection and switchMode carries it between calendar and field. A day picked in the
 * month grid or typed ends in complete, which pops the route with it.
 */
#include "shared/presentation/common/dialogs/app_date_picker.h"

#include "shared/app/app_scope.h"
#include "shared/app/navigator.h"
#include "shared/presentation/common/dialogs/common_routes.h"
#include "shared/presentation/common/dialogs/dialog_surface.h"
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/text_field.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/common/popover/adaptive_sheet.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/localized_messages.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/icu_date_format.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

CivilDate firstOfMonth(const CivilDate &date) { return CivilDate{date.year, date.month, 1}; }

// The skeleton names the wanted fields, not their order; ICU arranges and punctuates them for the
// locale.
QString formatDate(const CivilDate &date, const QString &locale, const char *skeleton)
{
    return IcuDateFormat::formatSkeleton(LocalDateTime::atMidnight(date), locale, QString::fromLatin1(skeleton));
}

// The typed date's shape in a locale: its numeric pattern ("M/d/y", "y/M/d",
// "d.M.y") read as the order of its three fields and what stands between them.
struct TypedDateShape {
    QString order; // "Mdy", "yMd", ...
    // Slot i holds the text before field i, and slot 3 what follows the last field: "d.M.y" gives
    // the order "dMy" and the separators "", ".", "." and "".
    QStringList separators{QString(), QString(), QString(), QString()};

    static TypedDateShape of(const QString &locale)
    {
        TypedDateShape shape;
        const QString pattern = IcuDateFormat::bestPattern(locale, QStringLiteral("yMd"));
        bool quoted = false;
        for (const QChar c : pattern) {
            // Quote marks switch literal text on and off and are dropped; a letter between them is
            // separator text, so a quoted d is not taken for the day.
            if (c == QLatin1Char('\'')) {
                quoted = !quoted;
                continue;
            }
            const bool field = !quoted && (c == QLatin1Char('y') || c == QLatin1Char('M') || c == QLatin1Char('d'));
            if (field) {
                // A repeated letter is one field, so "dd" adds a single d just as "d" does.
                if (!shape.order.endsWith(c))
                    shape.order.append(c);
            } else if (shape.order.size() < 4) {
                // The number of fields read so far is the slot of the current gap; there are four
                // slots, hence the bound on the size.
                shape.separators[shape.order.size()].append(c);
            }
        }
        // A pattern that does not give three fields, such as one where a letter comes back after
        // another field, is replaced by year, month and day with dashes. compose and parse can
        // therefore read order[0] to order[2] unchecked.
        if (shape.order.size() != 3)
            return TypedDateShape{QStringLiteral("yMd"), {QString(), QStringLiteral("-"), QStringLiteral("-"), QString()}};
        return shape;
    }

    // Puts what `field` returns for each letter between the separators. format and hint share it,
    // so the prefilled text and the placeholder have the same layout.
    QString compose(const std::function<QString(QChar)> &field) const
    {
        QString out = separators[0];
        for (int i = 0; i < 3; ++i)
            out += field(order[i]) + separators[i + 1];
        return out.trimmed();
    }
    QString format(const CivilDate &date) const
    {
        return compose([&](QChar f) {
            // Years are padded to four digits, months and days to two: 5 March 2024 in the shape
            // "d.M.y" becomes "05.03.2024", which parse reads back as the same day.
            if (f == QLatin1Char('y'))
                return QStringLiteral("%1").arg(date.year, 4, 10, QLatin1Char('0'));
            return QStringLiteral("%1").arg(f == QLatin1Char('M') ? date.month : date.day, 2, 10, QLatin1Char('0'));
        });
    }
    QString hint() const
    {
        return compose([](QChar f) {
            return f == QLatin1Char('y') ? QStringLiteral("yyyy") : f == QLatin1Char('M') ? QStringLiteral("mm")
                                                                                          : QStringLiteral("dd");
        });
    }
    // The three numbers in the shape's order; none unless there are exactly three and they make a day.
    std::optional<CivilDate> parse(const QString &text) const
    {
        QList<int> numbers;
        QString digits;
        // The added blank ends the last run of digits, which would otherwise not reach `numbers`.
        // Separators are not compared, so "5/3/2024" and "5.3.2024" read alike.
        for (const QChar c : text + QLatin1Char(' ')) {
            if (c.isDigit()) {
                digits.append(c);
                continue;
            }
            if (!digits.isEmpty()) {
                // Refusing runs over four digits keeps toInt far from overflow; it also turns down
                // a date typed without separators, such as "05032024".
                if (digits.size() > 4)
                    return std::nullopt;
                numbers.append(digits.toInt());
                digits.clear();
            }
        }
        if (numbers.size() != 3)
            return std::nullopt;
        int y = 0, m = 0, d = 0;
        // Position alone gives a number its meaning: 3/5/2024 is 5 March with the order "Mdy" and
        // 3 May with "dMy".
        for (int i = 0; i < 3; ++i) {
            const QChar f = order[i];
            (f == QLatin1Char('y') ? y : f == QLatin1Char('M') ? m : d) = numbers[i];
        }
        if (!CivilDate::isValid(y, m, d))
            return std::nullopt;
        return CivilDate{y, m, d};
    }
};

} // namespace

// --- month grid ---

DatePickerMonthGrid::DatePickerMonthGrid(QString locale, CivilDate first, CivilDate last, CivilDate today,
                                         QWidget *parent)
    : Themed(parent), locale_(std::move(locale)), first_(first), last_(last), today_(today)
{
    // QLocale counts from Monday as 1 to Sunday as 7; firstColumn subtracts this from a CivilDate
    // weekday, so both must use the same numbering.
    firstWeekday_ = int(QLocale(locale_).firstDayOfWeek());
    setObjectName(QStringLiteral("date-picker-month-grid"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Sets what is drawn and, unlike QWidget::show(), leaves the visibility alone. month_ must be the
// first of its month, because firstColumn takes the weekday of month_ itself.
void DatePickerMonthGrid::show(CivilDate month, CivilDate selected)
{
    month_ = firstOfMonth(month);
    selected_ = selected;
    update();
}

// One row for the weekday letters and six for the weeks: a 31-day month that starts in the last
// column ends at index 6 + 30 = 36, which is row 36 / 7 + 1 = 6.
QSize DatePickerMonthGrid::sizeHint() const { return QSize(7 * 44, 7 * cellHeight); }

// Adding 7 keeps the difference from going negative: a first on weekday 3, in weeks that start on
// weekday 7, gives (3 - 7 + 7) % 7 = column 3.
int DatePickerMonthGrid::firstColumn() const { return (month_.weekday() - firstWeekday_ + 7) % 7; }

// Painting and hit testing both take their cells from here, so they stay in step. A date outside
// the shown month gives an empty rectangle.
QRect DatePickerMonthGrid::dayRect(const CivilDate &date) const
{
    if (date.year != month_.year || date.month != month_.month)
        return {};
    const int index = firstColumn() + date.day - 1;
    const int column = index % 7, row = index / 7 + 1;
    // Both edges are computed from the full width, so neighbouring cells meet without gaps and the
    // spare pixels are spread out: at width 310, column 0 runs from 0 to 44 and column 3 from 132
    // to 177.
    const int left = column * width() / 7, right = (column + 1) * width() / 7;
    return QRect(left, row * cellHeight, right - left, cellHeight);
}

void DatePickerMonthGrid::applyTheme(const ui::ThemeData &) { update(); }

void DatePickerMonthGrid::paintEvent(QPaintEvent *)
{
    const ui::ThemeData &theme = ui::Theme::read(this);
    const ColorScheme &s = theme.scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(theme.font(ui::TextTheme::bodySmall));
    // Weekday letters, in the week order of the locale.
    for (int column = 0; column < 7; ++column) {
        // Counts from the first of the month to a day in this column. It may fall in the month
        // before, which does no harm, as its weekday is all that is drawn.
        const CivilDate day = month_.addDays(column - firstColumn());
        const QRect cell(column * width() / 7, 0, (column + 1) * width() / 7 - column * width() / 7, cellHeight);
        p.setPen(ui::roleColor(s.onSurface));
        p.drawText(cell, Qt::AlignCenter, IcuDateFormat::formatPattern(LocalDateTime::atMidnight(day), locale_,
                                                                       QStringLiteral("EEEEE")));
    }
    p.setFont(theme.font(ui::TextTheme::bodyLarge));
    const int days = CivilDate::daysInMonth(month_.year, month_.month);
    for (int d = 1; d <= days; ++d) {
        const CivilDate date{month_.year, month_.month, d};
        const QRect cell = dayRect(date);
        const double diameter = qMin(cell.width(), cellHeight) - 4;
        // QRect::center() names a whole pixel, so half a unit is added to centre the disc on the
        // middle of that pixel.
        const QRectF disc(cell.center().x() + 0.5 - diameter / 2, cell.center().y() + 0.5 - diameter / 2, diameter,
                          diameter);
        QColor text = ui::roleColor(s.onSurface);
        // The range is tested first, so a selected day outside it is dimmed and gets no filled
        // disc. The selection in turn takes precedence over the ring for today.
        if (!allowed(date)) {
            text = ui::roleColor(s.onSurface, 0.38);
        } else if (date == selected_) {
            p.setPen(Qt::NoPen);
            p.setBrush(ui::roleColor(s.primary));
            p.drawEllipse(disc);
            text = ui::roleColor(s.onPrimary);
        } else if (date == today_) {
            p.setPen(QPen(ui::roleColor(s.primary), 1));
            p.setBrush(Qt::NoBrush);
            // Half a unit inwards keeps the stroke, which is 1 wide, within the disc's bounds.
            p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
            text = ui::roleColor(s.primary);
        }
        // The chain above gives today no ring when it is out of range; it gets a dimmed one here.
        if (date == today_ && !allowed(date)) {
            p.setPen(QPen(ui::roleColor(s.onSurface, 0.38), 1));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
        }
        p.setPen(text);
        p.drawText(cell, Qt::AlignCenter, QString::number(d));
    }
}

void DatePickerMonthGrid::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    const int days = CivilDate::daysInMonth(month_.year, month_.month);
    for (int d = 1; d <= days; ++d) {
        const CivilDate date{month_.year, month_.month, d};
        // Cells do not overlap, so the first hit settles it. A day out of range ends the search
        // without a call, and a click on the letters or a blank cell matches no day. Returning
        // straight after onPicked matters, since a pick can close the dialog that holds this grid.
        if (dayRect(date).contains(at)) {
            if (allowed(date) && onPicked)
                onPicked(date);
            return;
        }
    }
}

// --- year grid ---

DatePickerYearButton::DatePickerYearButton(int year, int currentYear, QWidget *parent)
    : Themed(parent), year_(year), current_(year == currentYear)
{
    setText(QString::number(year));
    // Makes Qt repaint the button when the pointer enters or leaves, which the underMouse() tint
    // in paintEvent depends on.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Sets the font at once instead of waiting for a theme change.
    applyTheme(ui::Theme::read(this));
}

void DatePickerYearButton::setSelected(bool selected)
{
    selected_ = selected;
    update();
}

QSize DatePickerYearButton::sizeHint() const { return QSize(72, 36); }

void DatePickerYearButton::applyTheme(const ui::ThemeData &theme)
{
    setFont(theme.font(ui::TextTheme::bodyLarge));
    update();
}

void DatePickerYearButton::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = QRectF(rect()).adjusted(4, 0, -4, 0);
    const double radius = pill.height() / 2;
    QColor text = ui::roleColor(s.onSurfaceVariant);
    // The filled pill of the selected year replaces both the hover tint and the outline of the
    // current year; on other buttons those two can appear together.
    if (selected_) {
        p.setPen(Qt::NoPen);
        p.setBrush(ui::roleColor(s.primary));
        p.drawRoundedRect(pill, radius, radius);
        text = ui::roleColor(s.onPrimary);
    } else {
        if (underMouse() || isDown()) {
            p.setPen(Qt::NoPen);
            p.setBrush(ui::roleColor(s.onSurfaceVariant, isDown() ? 0.10 : 0.08));
            p.drawRoundedRect(pill, radius, radius);
        }
        if (current_) {
            p.setPen(QPen(ui::roleColor(s.primary), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(pill.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
            text = ui::roleColor(s.primary);
        }
    }
    p.setPen(text);
    p.drawText(rect(), Qt::AlignCenter, this->text());
}

// --- dialog ---

AppDatePickerDialog::AppDatePickerDialog(Config config, QWidget *parent)
    : Themed(parent), config_(std::move(config)), selected_(config_.initialDate),
      month_(firstOfMonth(config_.initialDate))
{
    setObjectName(config_.key.isEmpty() ? QStringLiteral("date-picker") : config_.key);
    setFocusPolicy(Qt::StrongFocus);
    setFixedWidth(dialogWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: help text, then the selected date and the entry-mode switch.
    auto *header = new QVBoxLayout;
    header_ = header;
    header->setContentsMargins(24, 16, 12, 12);
    header->setSpacing(8);
    help_ = new PlainLabel(config_.helpText, this);
    help_->setTextStyle(ui::TextTheme::labelLarge);
    header->addWidget(help_);
    auto *dateRow = new QHBoxLayout;
    dateRow->setSpacing(8);
    headerDate_ = new PlainLabel(this);
    headerDate_->setObjectName(QStringLiteral("date-picker-selected"));
    headerDate_->setTextStyle(ui::TextTheme::headlineSmall);
    dateRow->addWidget(headerDate_, 1);
    modeButton_ = new IconButton(Glyph::edit, text("core.date_picker.switch_to_input"), this);
    modeButton_->setObjectName(QStringLiteral("date-picker-entry-mode"));
    connect(modeButton_, &QAbstractButton::clicked, this, [this] { switchMode(); });
    dateRow->addWidget(modeButton_);
    header->addLayout(dateRow);
    column->addLayout(header);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    body_ = new QStackedWidget;
    body_->setAutoFillBackground(false);
    // The calendar page alone is built here. The input page is made by switchMode when it is asked
    // for, so code that uses field_ or error_ must allow for null until then.
    calendarPage_ = new QWidget;
    buildCalendar(calendarPage_);
    body_->addWidget(calendarPage_);
    scroll->setWidget(body_);
    // A scroll area fills what it holds; the dialog's surface shows through instead.
    body_->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    // Today and Cancel; no OK.
    auto *buttons = new QHBoxLayout;
    buttons_ = buttons;
    buttons->setContentsMargins(12, 4, 12, 12);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    today_ = new TextButton(config_.todayLabel, this);
    today_->setObjectName(QStringLiteral("date-picker-today"));
    // complete does not check the range, so the button is disabled when the current date lies
    // outside it.
    today_->setEnabled(todayAllowed());
    connect(today_, &QAbstractButton::clicked, this, [this] { complete(config_.currentDate); });
    buttons->addWidget(today_);
    // Looked up in Qt's own translations, so this label follows the translators installed in the
    // application, not config_.textLocale.
    cancel_ = new TextButton(QCoreApplication::translate("QPlatformTheme", "Cancel"), this);
    cancel_->setObjectName(QStringLiteral("date-picker-cancel"));
    // Pops the route without a date and does not go through complete.
    connect(cancel_, &QAbstractButton::clicked, this, [this] { ui::popRouteOf(this); });
    buttons->addWidget(cancel_);
    column->addLayout(buttons);

    // These calls need the finished widgets: showMonth writes to the grid, caption and arrows from
    // buildCalendar, and the other two to the header labels.
    showMonth(month_);
    refreshHeader();
    applyTheme(ui::Theme::read(this));
}

// Messages are looked up with textLocale, dates are formatted with config_.locale; the two may be
// written differently.
QString AppDatePickerDialog::text(const char *key) const
{
    return LocalizedMessages::text(config_.textLocale, QString::fromLatin1(key));
}

// Must run before showMonth, setYearGridShown and isYearGridShown, which use the widgets made here
// without a null check.
void AppDatePickerDialog::buildCalendar(QWidget *page)
{
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(12, 0, 12, 0);
    column->setSpacing(0);
    auto *nav = new QHBoxLayout;
    nav->setContentsMargins(4, 0, 0, 4);
    nav->setSpacing(0);
    monthCaption_ = new KitButton(KitButton::Emphasis::text, QString(), page);
    monthCaption_->setObjectName(QStringLiteral("date-picker-year-toggle"));
    monthCaption_->setToolTip(text("core.date_picker.select_year"));
    auto *captionRow = new QHBoxLayout(monthCaption_);
    captionRow->setContentsMargins(12, 0, 8, 0);
    captionRow->setSpacing(4);
    caption_ = new PlainLabel(monthCaption_);
    caption_->setObjectName(QStringLiteral("date-picker-month-caption"));
    caption_->setTextStyle(ui::TextTheme::titleSmall);
    captionRow->addWidget(caption_);
    captionGlyph_ = new GlyphView(Glyph::dropDown, 20, monthCaption_);
    captionRow->addWidget(captionGlyph_);
    connect(monthCaption_, &QAbstractButton::clicked, this, [this] { setYearGridShown(!isYearGridShown()); });
    nav->addWidget(monthCaption_);
    nav->addStretch(1);
    previous_ = new IconButton(Glyph::chevronLeft, text("core.date_picker.previous_month"), page);
    previous_->setObjectName(QStringLiteral("date-picker-previous-month"));
    // No range check is needed at the arrows, because showMonth clamps the month it is given.
    connect(previous_, &QAbstractButton::clicked, this, [this] { showMonth(month_.addMonths(-1)); });
    next_ = new IconButton(Glyph::chevronRight, text("core.date_picker.next_month"), page);
    next_->setObjectName(QStringLiteral("date-picker-next-month"));
    connect(next_, &QAbstractButton::clicked, this, [this] { showMonth(month_.addMonths(1)); });
    nav->addWidget(previous_);
    nav->addWidget(next_);
    column->addLayout(nav);

    calendarStack_ = new QStackedWidget(page);
    grid_ = new DatePickerMonthGrid(config_.locale, config_.firstDate, config_.lastDate, config_.currentDate);
    grid_->onPicked = [this](CivilDate date) { selectDate(date); };
    calendarStack_->addWidget(grid_);

    years_ = new QScrollArea;
    years_->setObjectName(QStringLiteral("date-picker-year-grid"));
    years_->setFrameShape(QFrame::NoFrame);
    years_->setWidgetResizable(true);
    years_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    years_->viewport()->setAutoFillBackground(false);
    auto *yearPage = new QWidget;
    yearPage->setAutoFillBackground(false);
    auto *yearGrid = new QGridLayout(yearPage);
    yearGrid->setContentsMargins(12, 8, 12, 8);
    yearGrid->setHorizontalSpacing(8);
    yearGrid->setVerticalSpacing(8);
    const int firstYear = config_.firstDate.year, lastYear = config_.lastDate.year;
    // Buttons are appended in ascending order without gaps, which yearButton relies on for its
    // index. With three to a row and a range from 2020, the year 2024 is at distance 4 and lands
    // in row 1, column 1.
    for (int year = firstYear; year <= lastYear; ++year) {
        auto *button = new DatePickerYearButton(year, config_.currentDate.year, yearPage);
        button->setObjectName(QStringLiteral("date-picker-year-%1").arg(year));
        connect(button, &QAbstractButton::clicked, this, [this, year] { pickYear(year); });
        yearGrid->addWidget(button, (year - firstYear) / 3, (year - firstYear) % 3);
        yearButtons_.append(button);
    }
    // An empty row after the last one takes the spare height, so a short list of years stays at
    // the top instead of spreading out.
    yearGrid->setRowStretch(yearGrid->rowCount(), 1);
    years_->setWidget(yearPage);
    // Needed a second time, because QScrollArea::setWidget switches the background fill on.
    yearPage->setAutoFillBackground(false);
    // The year grid takes the month grid's place at its height, scrolling within it.
    calendarStack_->setFixedHeight(grid_->sizeHint().height());
    calendarStack_->addWidget(years_);
    column->addWidget(calendarStack_);
}

void AppDatePickerDialog::buildInput()
{
    // A fresh field on every switch, so nothing typed before lingers.
    if (inputPage_) {
        body_->removeWidget(inputPage_);
        // The old page leaves the stack now and is deleted later from the event loop; by then
        // field_ and error_ already point into the new page.
        inputPage_->deleteLater();
    }
    inputPage_ = new QWidget;
    inputPage_->setObjectName(QStringLiteral("date-picker-input-%1").arg(modeSwitches_));
    auto *column = new QVBoxLayout(inputPage_);
    column->setContentsMargins(24, 0, 24, 0);
    column->setSpacing(4);
    const TypedDateShape shape = TypedDateShape::of(config_.locale);
    auto *label = new PlainLabel(text("core.date_picker.enter_date"), inputPage_);
    label->setTextStyle(ui::TextTheme::bodySmall);
    column->addWidget(label);
    field_ = new TextField(inputPage_);
    field_->setObjectName(QStringLiteral("date-picker-field"));
    field_->setPlaceholderText(shape.hint());
    field_->setText(shape.format(selected_));
    column->addWidget(field_);
    error_ = new PlainLabel(inputPage_);
    error_->setObjectName(QStringLiteral("date-picker-field-error"));
    error_->setTextStyle(ui::TextTheme::bodySmall);
    ui::setTextColor(error_, ui::roleColor(ui::Theme::read(this).scheme().error));
    error_->hide();
    column->addWidget(error_);
    column->addStretch(1);
    // textEdited is sent for the user's own edits and not for setText, so text set by the program
    // is not judged here.
    connect(field_, &QLineEdit::textEdited, this, [this] { validateField(true); });
    // Enter closes the dialog when the text is an allowed date; otherwise the error is shown and
    // the dialog stays open.
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (const auto date = validateField(true))
            complete(*date);
    });
    body_->addWidget(inputPage_);
}

// Gives the typed date if it parses and lies in the range, both ends included. With showError the
// label is updated either way, so a corrected text clears the earlier message; without it the
// label is left alone.
std::optional<CivilDate> AppDatePickerDialog::validateField(bool showError)
{
    if (!field_)
        return std::nullopt;
    const std::optional<CivilDate> date = TypedDateShape::of(config_.locale).parse(field_->text());
    QString problem;
    if (!date)
        problem = text("core.date_picker.invalid_format");
    else if (*date < config_.firstDate || *date > config_.lastDate)
        problem = text("core.date_picker.out_of_range");
    if (showError && error_) {
        error_->setText(problem);
        error_->setVisible(!problem.isEmpty());
    }
    if (!problem.isEmpty())
        return std::nullopt;
    return date;
}

bool AppDatePickerDialog::todayAllowed() const
{
    return !(config_.currentDate < config_.firstDate) && !(config_.currentDate > config_.lastDate);
}

// The stack itself holds this state, so there is no separate flag to keep in step. selectDate
// depends on the answer to tell a year change from a final pick.
bool AppDatePickerDialog::isYearGridShown() const { return calendarStack_->currentWidget() == years_; }
QAbstractButton *AppDatePickerDialog::yearGridToggle() const { return monthCaption_; }
QAbstractButton *AppDatePickerDialog::previousMonthButton() const { return previous_; }
QAbstractButton *AppDatePickerDialog::nextMonthButton() const { return next_; }
QAbstractButton *AppDatePickerDialog::entryModeButton() const { return modeButton_; }
QAbstractButton *AppDatePickerDialog::todayButton() const { return today_; }
QAbstractButton *AppDatePickerDialog::cancelButton() const { return cancel_; }

TextField *AppDatePickerDialog::dateField() const { return field_.data(); }
PlainLabel *AppDatePickerDialog::fieldError() const { return error_.data(); }

QAbstractButton *AppDatePickerDialog::yearButton(int year) const
{
    // The distance from the first year is the position in yearButtons_; a year outside the range
    // gives null.
    const int index = year - config_.firstDate.year;
    return index >= 0 && index < yearButtons_.size() ? yearButtons_.at(index).data() : nullptr;
}

void AppDatePickerDialog::showMonth(CivilDate month)
{
    month = firstOfMonth(month);
    const CivilDate firstMonth = firstOfMonth(config_.firstDate), lastMonth = firstOfMonth(config_.lastDate);
    // The limits are whole months: with a firstDate of 10 March, the earliest month shown is still
    // March, and there the previous arrow is disabled.
    month = qBound(firstMonth, month, lastMonth);
    month_ = month;
    grid_->show(month_, selected_);
    caption_->setText(formatDate(month_, config_.locale, "yMMMM"));
    previous_->setEnabled(month_ > firstMonth);
    next_->setEnabled(month_ < lastMonth);
}

void AppDatePickerDialog::setYearGridShown(bool shown)
{
    calendarStack_->setCurrentWidget(shown ? static_cast<QWidget *>(years_) : grid_);
    previous_->setVisible(!shown);
    next_->setVisible(!shown);
    captionGlyph_->setGlyph(shown ? Glyph::dropUp : Glyph::dropDown);
    // The marks are refreshed at each opening, because selected_ may have changed since the last
    // one. A selected year outside the range has no button, and then nothing is scrolled.
    if (shown) {
        for (const QPointer<DatePickerYearButton> &button : yearButtons_)
            if (button)
                button->setSelected(button->year() == selected_.year);
        if (QAbstractButton *current = yearButton(selected_.year))
            years_->ensureWidgetVisible(current);
    }
}

void AppDatePickerDialog::pickYear(int year)
{
    // The day is capped at the length of the month, so 29 February 2024 becomes 28 February in
    // 2023. The range is applied after that: with a firstDate of 15 June 2020, picking 2020 while
    // March is shown gives 15 June.
    const int day = qMin(selected_.day, CivilDate::daysInMonth(year, month_.month));
    const CivilDate date = qBound(config_.firstDate, CivilDate{year, month_.month, day}, config_.lastDate);
    // Told while the year grid is still up: the dialog keeps the day and stays.
    selectDate(date);
    // Hiding the year grid before selectDate would send the date to complete and close the dialog.
    // showMonth is still needed, because the bounded date may lie in another month than month_.
    setYearGridShown(false);
    showMonth(date);
}

void AppDatePickerDialog::selectDate(CivilDate date)
{
    // While years are shown the day is just stored and displayed; with the month grid up a pick is
    // final and closes the dialog.
    if (isYearGridShown()) {
        selected_ = date;
        refreshHeader();
        grid_->show(month_, selected_);
        return;
    }
    complete(date);
}

void AppDatePickerDialog::complete(CivilDate date)
{
    // A second pick, made while the route is already closing, is ignored, so the route is not
    // popped twice from here.
    if (completed_)
        return;
    completed_ = true;
    if (QWidget *focus = QApplication::focusWidget(); focus && (focus == this || isAncestorOf(focus)))
        focus->clearFocus();
    ui::popRouteOf(this, date);
}

void AppDatePickerDialog::switchMode()
{
    // Counted before buildInput, which puts the number into the object name of the page, so each
    // new input page has a name of its own.
    ++modeSwitches_;
    if (mode_ == EntryMode::input) {
        // A date typed right becomes the selection; a wrong one leaves it as it was.
        if (const auto date = validateField(false))
            selected_ = *date;
        mode_ = EntryMode::calendar;
        modeButton_->setGlyph(Glyph::edit);
        modeButton_->setToolTip(text("core.date_picker.switch_to_input"));
        // The page changes before updateGeometry is called, because sizeHint measures the current
        // page.
        body_->setCurrentWidget(calendarPage_);
        updateGeometry();
        setYearGridShown(false);
        // A typed date may lie in another month, so the grid moves to it. The header is refreshed
        // as well, since typing alone does not change it.
        showMonth(selected_);
        refreshHeader();
        setFocus();
        return;
    }
    mode_ = EntryMode::input;
    buildInput();
    body_->setCurrentWidget(inputPage_);
    updateGeometry();
    modeButton_->setGlyph(Glyph::calendar);
    modeButton_->setToolTip(text("core.date_picker.switch_to_calendar"));
    field_->setFocus();
    // With the whole text selected, the first key typed replaces the prefilled date.
    field_->selectAll();
}

void AppDatePickerDialog::refreshHeader() { headerDate_->setText(formatDate(selected_, config_.locale, "MMMEd")); }

QSize AppDatePickerDialog::sizeHint() const
{
    // The body as high as its current page, the rest at its natural height.
    const QWidget *page = body_->currentWidget();
    const int height = header_->sizeHint().height() + (page ? page->sizeHint().height() : 0)
                       + buttons_->sizeHint().height();
    return QSize(dialogWidth, height);
}

void AppDatePickerDialog::applyTheme(const ui::ThemeData &theme)
{
    const ColorScheme &s = theme.scheme();
    ui::setTextColor(help_, ui::roleColor(s.onSurfaceVariant));
    ui::setTextColor(headerDate_, ui::roleColor(s.onSurface));
    // There is no error label before the first input page; buildInput colours each new one itself.
    if (error_)
        ui::setTextColor(error_, ui::roleColor(s.error));
}

void AppDatePickerDialog::paintEvent(QPaintEvent *)
{
    if (!config_.framed)
        return;
    QPainter p(this);
    paintDialogSurface(p, QRectF(rect()), ui::Theme::read(this));
}

// --- opening ---

Task<std::optional<CivilDate>> showAppDatePicker(QWidget *context, CivilDate firstDate, CivilDate initialDate,
                                                 CivilDate lastDate, AppDatePickerOptions options)
{
    // An unmounted context and a missing navigator both give nullopt, so the caller sees no date
    // rather than an error.
    if (!ui::isMounted(context))
        co_return std::nullopt;
    const AppServices *scope = AppScope::maybeRead(context);
    // App strings are used when the scope has both language and repository; otherwise texts and
    // formats come from the widget's own QLocale.
    const bool withStrings = scope && scope->language && scope->repository;
    AppDatePickerDialog::Config config;
    config.firstDate = firstDate;
    config.initialDate = initialDate;
    config.lastDate = lastDate;
    config.key = options.key;
    // A date from the caller wins. Otherwise today is taken in the workspace's time zone, since
    // the same instant can be a different day elsewhere, and in UTC without a repository.
    if (options.currentDate) {
        config.currentDate = *options.currentDate;
    } else {
        const QString zone = scope && scope->repository ? scope->repository->workspace().settings().timezone()
                                                        : QStringLiteral("UTC");
        config.currentDate = CalendarDates::now(zone).date();
    }
    if (withStrings) {
        const AppStrings strings = viewStrings(context);
        config.todayLabel = strings.t(QStringLiteral("toolbar.today"));
        config.locale = strings.intlLocale();
        config.textLocale = strings.localeTag();
    } else {
        // QLocale gives the tag joined with dashes for the message lookup, and the form with an
        // underscore, such as de_DE, for the date formats.
        config.textLocale = context->locale().bcp47Name();
        config.locale = context->locale().name();
        config.todayLabel = LocalizedMessages::text(config.textLocale, QStringLiteral("core.date_picker.back_to_today"));
    }
    config.helpText = options.helpText.value_or(
        LocalizedMessages::text(config.textLocale, QStringLiteral("core.date_picker.help")));

    if (DesktopPanelRoute::hostPlatformOf(context) == TargetPlatform::macOS) {
        // A form sheet beside what was clicked; its surface is the frame.
        config.framed = false;
        // The builder captures its own copy of config, so `framed` has to be cleared before this
        // point to reach the dialog.
        auto answer = showAdaptiveFormSheet<CivilDate>(
            [config](QWidget *parent) -> QWidget * { return new AppDatePickerDialog(config, parent); }, context);
        co_return co_await std::move(answer);
    }
    // By default a picker opened inside a panel goes to the nearest navigator and any other to the
    // root one; the option overrides both. The macOS branch returns earlier and does not consult
    // it.
    const bool root = options.useRootNavigator.value_or(!DesktopPanelRoute::isInside(context));
    QPointer<ui::Navigator> navigator = root ? ui::Navigator::rootOf(context) : ui::Navigator::maybeOf(context);
    if (!navigator)
        co_return std::nullopt;
    auto *route = ui::dialogRoute<CivilDate>(common_routes::datePicker, [config](QWidget *parent) -> QWidget * {
        return new AppDatePickerDialog(config, parent);
    });
    route->setBarrierLabel(ui::dismissLabel());
    auto answer = navigator->push(route);
    // Neither context nor navigator is used after this await, during which either may be
    // destroyed.
    co_return co_await std::move(answer);
}

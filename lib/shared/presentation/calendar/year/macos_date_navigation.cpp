/*
 * Paints the title button of a period navigation, lays out the arrows around it and opens a date
 * picker bounded to the years 1 to 9999. The row's state is one stored config: apply pushes its
 * names, enabled states, glyph size and title font into child buttons created once in the
 * constructor, then calls place for the geometry. A click looks up its callback in the stored
 * config at that moment, so the connections keep working after setConfig replaces it. A rebuild
 * goes through apply again, whereas a resize needs only place.
 */
#include "shared/presentation/calendar/year/macos_date_navigation.h"

#include "shared/presentation/common/dialogs/app_date_picker.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/view_strings.h"

#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

DateNavigationTitle::DateNavigationTitle(QWidget *parent) : Themed(parent)
{
    // Makes Qt repaint the button when the pointer enters or leaves, without which the hover fill
    // in paintEvent would appear or vanish late.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void DateNavigationTitle::setTitleFont(const QFont &font)
{
    font_ = font;
    update();
}

void DateNavigationTitle::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isEnabled() && (underMouse() || isDown())) {
        p.setPen(Qt::NoPen);
        // A pressed button is filled at 10% and a merely hovered one at 6%; a disabled one gets no
        // fill.
        p.setBrush(ui::roleColor(s.onSurface, isDown() ? 0.10 : 0.06));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 2, -1, -2), 8, 8);
    }
    // Qt sets this attribute on a window once focus has moved in it by Tab, Backtab or a shortcut,
    // so until then a click that gives the title focus draws no ring.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        p.setPen(QPen(ui::roleColor(s.secondary), 2));
        p.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on the outline, so the inset of 1 at the sides keeps its
        // outer half inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 2, -1, -2), 8, 8);
    }
    ElidedText line;
    line.text = text();
    line.font = font_;
    line.color = ui::roleColor(s.onSurface);
    line.alignment = Qt::AlignCenter;
    line.shrinkToFit = true;
    paintElidedText(p, rect().adjusted(4, 0, -4, 0), line);
}

MacOSDateNavigation::MacOSDateNavigation(Config config, QWidget *parent) : View(parent), config_(std::move(config))
{
    previousYear_ = new IconButton(Glyph::chevronDoubleLeft, {}, this);
    previousMonth_ = new IconButton(Glyph::chevronLeft, {}, this);
    title_ = new DateNavigationTitle(this);
    nextMonth_ = new IconButton(Glyph::chevronRight, {}, this);
    nextYear_ = new IconButton(Glyph::chevronDoubleRight, {}, this);
    const auto run = [](const std::function<void()> &action) {
        // The title stays enabled even without an action, so a click can find an empty function
        // here, and calling one would throw std::bad_function_call.
        if (action) {
            // The action may rebuild what holds this navigation.
            const std::function<void()> copy = action;
            copy();
        }
    };
    connect(previousYear_, &QAbstractButton::clicked, this, [this, run] { run(config_.onPreviousYear); });
    connect(previousMonth_, &QAbstractButton::clicked, this, [this, run] { run(config_.onPreviousMonth); });
    connect(title_, &QAbstractButton::clicked, this, [this, run] { run(config_.onTitle); });
    connect(nextMonth_, &QAbstractButton::clicked, this, [this, run] { run(config_.onNextMonth); });
    connect(nextYear_, &QAbstractButton::clicked, this, [this, run] { run(config_.onNextYear); });
    // apply dereferences every button, so it runs only after all of them exist.
    apply();
}

void MacOSDateNavigation::setConfig(Config config)
{
    config_ = std::move(config);
    apply();
}

void MacOSDateNavigation::rebuild() { apply(); }

void MacOSDateNavigation::apply()
{
    const AppStrings strings = viewStrings(this);
    const QString &prefix = config_.identifierPrefix;
    const struct {
        IconButton *button;
        const char *suffix;
        QString tooltip;
        bool enabled;
    } arrows[] = {
        {previousYear_, "-previous-year", strings.t(QStringLiteral("ui.macos.date.navigation.previous_year")),
         bool(config_.onPreviousYear)},
        {previousMonth_, "-previous-month", strings.t(QStringLiteral("calendar.previous.month")),
         bool(config_.onPreviousMonth)},
        {nextMonth_, "-next-month", strings.t(QStringLiteral("calendar.next.month")), bool(config_.onNextMonth)},
        {nextYear_, "-next-year", strings.t(QStringLiteral("ui.macos.date.navigation.next_year")),
         bool(config_.onNextYear)},
    };
    // The glyph leaves 16 of the button's width free but never falls below 12: a button of 36 gets
    // a glyph of 20, and one of 24 gets 12 instead of 8.
    const int glyph = std::max(12, int(std::lround(config_.buttonSize)) - 16);
    for (const auto &a : arrows) {
        a.button->setObjectName(prefix + QLatin1String(a.suffix));
        a.button->setToolTip(a.tooltip);
        a.button->setAccessibleName(a.tooltip);
        a.button->setEnabled(a.enabled);
        a.button->setGlyphSize(glyph);
    }
    title_->setObjectName(prefix + QStringLiteral("-title"));
    title_->setText(config_.title);
    title_->setAccessibleName(config_.title);
    QFont font = styledFont(ui::Theme::of(this), config_.titleStyle, config_.titleSize);
    if (config_.letterSpacing)
        font.setLetterSpacing(QFont::AbsoluteSpacing, *config_.letterSpacing);
    title_->setTitleFont(font);
    // sizeHint is computed from the config's button size, spacing and height, so a surrounding
    // layout has to ask for it again.
    updateGeometry();
    // A new button size or spacing moves the children even when the row keeps its own size and
    // gets no resize event.
    place();
}

void MacOSDateNavigation::place()
{
    // With buttons of 36, a spacing of 4 and a row of 400 by 44, y is 4, the left arrows start at
    // 0 and 40, the right ones at 324 and 364, and the title runs from 76 for 248, ending where
    // the next-month arrow begins.
    const int b = int(std::lround(config_.buttonSize));
    const int g = int(std::lround(config_.spacing));
    const int y = (height() - b) / 2;
    previousYear_->setGeometry(0, y, b, b);
    previousMonth_->setGeometry(b + g, y, b, b);
    nextYear_->setGeometry(width() - b, y, b, b);
    nextMonth_->setGeometry(width() - 2 * b - g, y, b, b);
    const int titleLeft = 2 * b + g;
    // The title keeps the same margin on both sides, which centres it in the row; a row narrower
    // than both margins gives it a width of 0 instead of a negative one.
    title_->setGeometry(titleLeft, 0, std::max(0, width() - 2 * titleLeft), height());
}

void MacOSDateNavigation::resizeEvent(QResizeEvent *event)
{
    View::resizeEvent(event);
    place();
}

QSize MacOSDateNavigation::sizeHint() const
{
    // The title is allowed 216 beyond the arrows: the default config gives 152 + 216 = 368 by 44.
    return QSize(int(std::ceil(controlsWidth(config_.buttonSize, config_.spacing))) + 216,
                 int(std::lround(config_.height)));
}

Task<std::optional<CivilDate>> showMacOSDatePicker(QWidget *context, CivilDate selected, CivilDate today)
{
    const CivilDate first{1, 1, 1};
    const CivilDate last{9999, 12, 31};
    AppDatePickerOptions options;
    // Both days are clamped into the picker's range before it opens, so a day before 0001-01-01
    // becomes that day.
    options.currentDate = std::clamp(today, first, last);
    auto picked = showAppDatePicker(context, first, std::clamp(selected, first, last), last, std::move(options));
    co_return co_await std::move(picked);
}

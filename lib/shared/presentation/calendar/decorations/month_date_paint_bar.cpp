/*
 * Offers the palette of date background colours for picking and reports picks to its host. rebuild
 * chooses between a desktop menu for one date, a raised panel and a compact panel; buildContent_
 * makes the widgets for that form and refreshButtons_ gives the colour buttons their labels,
 * opacity and check mark. A change in the store passes through syncSelection_, which keeps the
 * selection inside the palette, and then asks for a rebuild. A click goes to tapped_, which
 * updates the bar before it calls the host's callbacks. Two free functions put the bar into the
 * root overlay and take it out again.
 */
#include "shared/presentation/calendar/decorations/month_date_paint_bar.h"

#include "shared/app/animation.h"
#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/haptics.h"
#include "shared/app/overlay.h"
#include "shared/app/scope.h"
#include "shared/app/theme.h"
#include "shared/models/app_settings.h"
#include "shared/presentation/calendar/decorations/calendar_action_panel.h"
#include "shared/presentation/calendar/decorations/month_date_color_labels.h"
#include "shared/presentation/calendar/decorations/month_date_color_settings.h"
#include "shared/presentation/calendar/decorations/month_date_opacity_controls.h"
#include "shared/presentation/calendar/decorations/month_routes.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/dialogs/hint_bubble.h"
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/card.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/common/popover/adaptive_sheet.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/utils/async.h"
#include "shared/utils/icu_date_format.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <memory>

void paintTransparencyCheckerboard(QPainter &painter, const QRectF &area)
{
    constexpr double square = 4;
    painter.save();
    // Intersecting keeps the clip the caller has set, such as the round swatch, and cuts the last
    // squares: an area 33.6 wide gets nine columns, the ninth running from 32 to 36.
    painter.setClipRect(area, Qt::IntersectClip);
    painter.setPen(Qt::NoPen);
    const QColor light = ui::roleColor(ui::tokens::checkerLight);
    const QColor dark = ui::roleColor(ui::tokens::checkerDark);
    for (int row = 0; row * square < area.height(); ++row)
        for (int column = 0; column * square < area.width(); ++column)
            painter.fillRect(QRectF(area.left() + column * square, area.top() + row * square, square, square),
                             (row + column) % 2 == 0 ? light : dark);
    painter.restore();
}

namespace {

using Store = MonthCalendarDecorationStore;

constexpr int kStripSwatch = 32;
constexpr int kMenuSwatch = 20;
constexpr int kStripButtonWidth = 48;
constexpr int kMenuRowMinHeight = 32;
constexpr int kStripSpacing = 8;
constexpr int kFadeWidth = 16;
constexpr double kSelectedScale = 1.05;

// The swatch's fill: the colour at the store's opacity over black (dark
// themes) or white, as dates will show it.
QColor swatchFill(quint32 color, double opacity, bool dark)
{
    const double a = MonthDateOpacityControls::clampOpacity(opacity);
    const int under = dark ? 0 : 255;
    // With a channel of 200 and an opacity of 0.35, white gives 200 * 0.35 + 255 * 0.65 = 235.75,
    // rounded to 236, and black gives 70. The result is an opaque colour.
    const auto mix = [a, under](int channel) { return int(std::lround(channel * a + under * (1 - a))); };
    return QColor(mix(qRed(color)), mix(qGreen(color)), mix(qBlue(color)));
}

// One colour: a swatch and its label, as a strip button (the label under the
// swatch) or a menu row (the label beside it).
class PaintColorButton : public ui::Themed<QAbstractButton> {
public:
    PaintColorButton(quint32 color, bool menu, QWidget *parent)
        : Themed(parent), color_(color), menu_(menu), grow_(150, ui::Curve::easeOut)
    {
        setObjectName(QStringLiteral("month-paint-color-") + QString::number(color));
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::StrongFocus);
        label_ = new ElidedLabel(QString(), 1, this);
        // The label covers part of the button; letting the mouse pass through keeps clicks and
        // hover with the button.
        label_->setAttribute(Qt::WA_TransparentForMouseEvents);
        label_->setAlignment(menu_ ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignHCenter | Qt::AlignTop);
        grow_.setOnChanged([this] { update(); });
        // Its own checked state follows the bar, never a click.
        connect(this, &QAbstractButton::toggled, this, [this](bool on) {
            // A click flips the checked state by itself, and this puts it back. The nested toggled
            // signal then arrives with on equal to selected_, so the calls end there.
            if (on != selected_)
                setChecked(selected_);
        });
        applyTheme(ui::Theme::read(this));
    }

    quint32 color() const { return color_; }
    QString label() const { return label_->text(); }

    void setLabel(const QString &label)
    {
        label_->setText(label);
        setToolTip(label);
        setAccessibleName(label);
        updateGeometry();
    }
    void setSelected(bool selected)
    {
        if (selected_ == selected)
            return;
        // selected_ must change before setChecked, or the toggled handler would take the new state
        // for a click and undo it.
        selected_ = selected;
        setChecked(selected);
        if (selected)
            grow_.forward();
        else
            grow_.reverse();
        update();
    }
    bool isSelected() const { return selected_; }
    void setOpacity(double opacity, bool dark)
    {
        opacity_ = opacity;
        dark_ = dark;
        update();
    }
    int swatchSize() const { return menu_ ? kMenuSwatch : kStripSwatch; }
    QRectF swatchRect() const
    {
        const double side = swatchSize();
        if (menu_)
            return QRectF(12, (height() - side) / 2.0, side, side);
        return QRectF((width() - side) / 2.0, 3, side, side);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(label_->drawnFont());
        if (menu_)
            return QSize(12 + kMenuSwatch + 12 + metrics.horizontalAdvance(label_->text()) + 12,
                         std::max(kMenuRowMinHeight, metrics.height() + 12));
        // The strip width doesn't follow the label, which is elided to fit, so the swatches keep
        // an even spacing. With a label 12 high the height is 3 + 32 + 3 + 4 + 12 = 54.
        return QSize(kStripButtonWidth, 3 + kStripSwatch + 3 + 4 + metrics.height());
    }

protected:
    void applyTheme(const ui::ThemeData &theme) override
    {
        label_->setTextFont(menu_ ? theme.font(ui::TextTheme::bodyMedium)
                                  : styledFont(theme, ui::TextTheme::labelSmall, 10));
        updateGeometry();
        update();
    }

    void resizeEvent(QResizeEvent *) override
    {
        const QRectF swatch = swatchRect();
        if (menu_) {
            // QRectF::right() is left plus width, unlike QRect: 12 + 20 = 32, and the label starts
            // at 44, as sizeHint counts it.
            const int left = int(swatch.right()) + 12;
            label_->setGeometry(left, 0, std::max(0, width() - left - 12), height());
        } else {
            const int top = int(swatch.bottom()) + 3 + 4;
            label_->setGeometry(0, top, width(), std::max(0, height() - top));
        }
    }

    void paintEvent(QPaintEvent *) override
    {
        const ui::ThemeData &theme = ui::Theme::read(this);
        const ColorScheme &s = theme.scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (menu_ && isEnabled() && (underMouse() || isDown())) {
            QColor layer = ui::roleColor(s.onSurface);
            layer.setAlphaF(isDown() ? 0.10f : 0.08f);
            p.setPen(Qt::NoPen);
            p.setBrush(layer);
            p.drawRoundedRect(QRectF(rect()).adjusted(2, 1, -2, -1), 6, 6);
        }
        const QRectF base = swatchRect();
        const double scale = 1.0 + (kSelectedScale - 1.0) * grow_.value();
        const QRectF swatch(base.center().x() - base.width() * scale / 2, base.center().y() - base.height() * scale / 2,
                            base.width() * scale, base.height() * scale);
        QPainterPath circle;
        circle.addEllipse(swatch);
        QColor fill;
        // Colour 0 has no fill of its own and is drawn as a checkerboard. fill then stays invalid,
        // which is why the contrast test for the check below asks for color_ == 0 first.
        if (color_ == 0) {
            p.save();
            p.setClipPath(circle);
            paintTransparencyCheckerboard(p, swatch);
            p.restore();
        } else {
            fill = swatchFill(color_, opacity_, dark_);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawPath(circle);
        }
        if (selected_) {
            p.setPen(QPen(ui::roleColor(s.onSurface), 2));
            p.setBrush(Qt::NoBrush);
            // Inset by half the pen's width of 2, so the ring stays inside the swatch.
            p.drawEllipse(swatch.adjusted(1, 1, -1, -1));
            // The check in whichever of the theme's two text colours reads on the fill.
            const bool lightFill = color_ == 0 || fill.lightnessF() > 0.6;
            const bool surfaceIsLight = QColor::fromRgba(s.surface).lightnessF() > 0.5;
            // A light fill on a light surface takes onSurface, the theme's dark text colour; with
            // a dark surface the same fill takes surface, which is the dark one there. A dark fill
            // gets the opposite in both cases.
            const QColor check = ui::roleColor(lightFill == surfaceIsLight ? s.onSurface : s.surface);
            const double mark = menu_ ? 13 : 16;
            paintGlyph(p, Glyph::check,
                       QRectF(swatch.center().x() - mark / 2, swatch.center().y() - mark / 2, mark, mark), check);
        } else {
            QColor outline = ui::roleColor(s.outlineVariant);
            p.setPen(QPen(outline, 1));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(swatch.adjusted(0.5, 0.5, -0.5, -0.5));
        }
        // Qt sets this attribute on the window when focus moves by keyboard, so a mouse click
        // alone doesn't bring up the ring.
        if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
            p.setPen(QPen(ui::roleColor(s.secondary), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
        }
    }

private:
    quint32 color_;
    bool menu_;
    bool selected_ = false;
    double opacity_ = Store::defaultOpacity;
    bool dark_ = false;
    ElidedLabel *label_;
    ui::Animation grow_;
};

// The raised panel of the bar form.
class PaintPanel : public ui::Themed<QWidget> {
public:
    explicit PaintPanel(QWidget *parent) : Themed(parent) { setObjectName(QStringLiteral("month-date-paint-bar")); }
    QColor fill() const
    {
        const ColorScheme &s = ui::Theme::read(this).scheme();
        return ui::roleColor(s.surfaceContainer ? s.surfaceContainer : s.surface);
    }

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor shadow = ui::roleColor(ui::Theme::read(this).scheme().shadow);
        shadow.setAlphaF(0.12f);
        p.setPen(Qt::NoPen);
        p.setBrush(shadow);
        // The shadow reaches one pixel lower than the fill drawn over it, leaving a thin line
        // along the bottom edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0, 1, 0, 0), 16, 16);
        p.setBrush(fill());
        p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -1), 16, 16);
    }
};

// The panel colour fading out over the strip's ends.
class StripFade : public QWidget {
public:
    StripFade(PaintPanel *panel, bool leading, QWidget *parent) : QWidget(parent), panel_(panel), leading_(leading)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QColor outer = panel_->fill();
        outer.setAlphaF(0.8f);
        QColor inner = outer;
        inner.setAlphaF(0);
        QLinearGradient gradient(QPointF(leading_ ? 0 : width(), 0), QPointF(leading_ ? width() : 0, 0));
        gradient.setColorAt(0, outer);
        gradient.setColorAt(1, inner);
        p.fillRect(rect(), gradient);
    }

private:
    PaintPanel *panel_;
    bool leading_;
};

// The swatches in a row that scrolls sideways, also under a plain wheel.
class ColorStrip : public QScrollArea {
public:
    ColorStrip(PaintPanel *panel, QWidget *parent) : QScrollArea(parent)
    {
        setObjectName(QStringLiteral("month-date-paint-colors"));
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The row keeps its full width and scrolls; resized to the viewport, its buttons would be
        // squeezed together.
        setWidgetResizable(false);
        viewport()->setAutoFillBackground(false);
        // The fades are children of the scroll area and not of its content, so they stay at the
        // edges while the swatches move.
        leading = new StripFade(panel, true, this);
        trailing = new StripFade(panel, false, this);
    }
    StripFade *leading;
    StripFade *trailing;
    // Never wider than a few swatches on its own: the room decides, the rest scrolls.
    QSize sizeHint() const override { return QSize(3 * kStripButtonWidth, QScrollArea::sizeHint().height()); }
    QSize minimumSizeHint() const override { return QSize(kStripButtonWidth, 0); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QScrollArea::resizeEvent(event);
        leading->setGeometry(0, 0, kFadeWidth, height());
        trailing->setGeometry(width() - kFadeWidth, 0, kFadeWidth, height());
        leading->raise();
        trailing->raise();
    }
    void wheelEvent(QWheelEvent *event) override
    {
        const QPoint delta = event->angleDelta();
        // A sideways delta wins over an upright one. A usual wheel notch down is -120, so the
        // strip moves 60 towards its end; the scroll bar clamps the value to its range.
        const int step = delta.x() != 0 ? delta.x() : delta.y();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - step / 2);
        // Accepted even at the ends of the strip, so the wheel doesn't go on to scroll what lies
        // behind it.
        event->accept();
    }
};

// A vertical list as tall as what it holds; it scrolls only when given less.
class FitScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override
    {
        // The stock hint of QScrollArea is capped by the font's height, so a long palette would
        // scroll even with room to spare.
        const QSize content = widget() ? widget()->sizeHint() : QSize();
        return QSize(content.width() + 2 * frameWidth(), content.height() + 2 * frameWidth());
    }
};

// The date menu's header: the date, and the settings and close buttons at the
// end beside it, or under it when they do not fit.
class DateMenuHeader : public QWidget {
public:
    DateMenuHeader(QWidget *date, QWidget *buttons, QWidget *parent) : QWidget(parent), date_(date), buttons_(buttons)
    {
        date_->setParent(this);
        buttons_->setParent(this);
    }
    bool wraps(int width) const
    {
        // With a date 100 wide and buttons 120 wide the line needs 12 + 100 + 8 + 120 + 8 = 248;
        // the header wraps at 247 and not at 248, so sizeHint gets the one-line height for its own
        // width.
        return kMarginLeft + date_->sizeHint().width() + kGap + buttons_->sizeHint().width() + kMarginRight > width;
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const int line = std::max(date_->sizeHint().height(), buttons_->sizeHint().height());
        return kMarginTop + (wraps(width) ? date_->sizeHint().height() + 2 + buttons_->sizeHint().height() : line)
               + kMarginBottom;
    }
    QSize sizeHint() const override
    {
        const int w = kMarginLeft + date_->sizeHint().width() + kGap + buttons_->sizeHint().width() + kMarginRight;
        return QSize(w, heightForWidth(w));
    }
    QSize minimumSizeHint() const override
    {
        const int w = kMarginLeft + buttons_->sizeHint().width() + kMarginRight;
        return QSize(w, heightForWidth(w));
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        const QSize date = date_->sizeHint();
        const QSize buttons = buttons_->sizeHint();
        const int inner = std::max(0, width() - kMarginLeft - kMarginRight);
        if (wraps(width())) {
            date_->setGeometry(kMarginLeft, kMarginTop, inner, date.height());
            buttons_->setGeometry(width() - kMarginRight - buttons.width(), kMarginTop + date.height() + 2,
                                  buttons.width(), buttons.height());
        } else {
            const int line = std::max(date.height(), buttons.height());
            const int dateWidth = std::max(0, inner - kGap - buttons.width());
            date_->setGeometry(kMarginLeft, kMarginTop + (line - date.height()) / 2, dateWidth, date.height());
            buttons_->setGeometry(width() - kMarginRight - buttons.width(), kMarginTop + (line - buttons.height()) / 2,
                                  buttons.width(), buttons.height());
        }
        // A new width can change the wrap and with it the height, so the layout around the header
        // is asked to measure again.
        updateGeometry();
    }

private:
    static constexpr int kMarginLeft = 12, kMarginRight = 8, kMarginTop = 4, kMarginBottom = 8, kGap = 8;
    QWidget *date_;
    QWidget *buttons_;
};

} // namespace

MonthDatePaintBar::MonthDatePaintBar(Inputs inputs, QWidget *parent) : View(parent), inputs_(std::move(inputs))
{
    setObjectName(QStringLiteral("month-date-paint"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(8);
    // A store that has loaded gives a selection at once; otherwise syncSelection_ makes it when
    // the store notifies after its load. inputs_.store must not be null.
    if (inputs_.store->isLoaded()) {
        ready_ = true;
        selectDefault_(inputs_.reportDefault);
    }
    listen_();
    rebuild();
}

MonthDatePaintBar::~MonthDatePaintBar() { storeListener_.reset(); }

void MonthDatePaintBar::listen_()
{
    // The selection is settled before the rebuild, so that refreshButtons_ marks a colour the
    // palette still has. Assigning the new subscription replaces the one to an earlier store.
    storeListener_ = inputs_.store->listen([this] {
        syncSelection_();
        markNeedsRebuild();
    });
}

bool MonthDatePaintBar::inPalette_(quint32 color) const
{
    const QList<MonthDateColor> palette = inputs_.store->displayPalette();
    return std::any_of(palette.begin(), palette.end(), [color](const MonthDateColor &e) { return e.color() == color; });
}

void MonthDatePaintBar::selectDefault_(bool report, bool preferHostSelection)
{
    // With preferHostSelection the host's own colour comes first if the palette has it, then the
    // second entry, then a sole entry: A, B, C gives B, A alone gives A, and an empty palette
    // clears the selection.
    const QList<MonthDateColor> palette = inputs_.store->displayPalette();
    if (preferHostSelection && inputs_.selectedColor && inPalette_(*inputs_.selectedColor))
        selected_ = inputs_.selectedColor;
    else if (palette.size() >= 2)
        selected_ = palette[1].color();
    else if (palette.size() == 1)
        selected_ = palette[0].color();
    else
        selected_.reset();
    if (!report || !selected_)
        return;
    // The host is told after the frame, since this can run inside the constructor or setInputs,
    // while the host may still be building. The callback reads selected_ when it runs, so a pick
    // made in between is the one reported, and the guard covers a bar that is gone by then.
    ui::FrameScheduler::instance().addPostFrameCallback([self = ui::ViewGuardOf(this)] {
        if (!self || !self->selected_ || !self->inputs_.onColorChanged)
            return;
        self->inputs_.onColorChanged(*self->selected_);
    });
}

void MonthDatePaintBar::syncSelection_()
{
    if (ready_) {
        // A selection that is still in the palette stays; one that is missing or was removed is
        // replaced by the default.
        if (!selected_ || !inPalette_(*selected_))
            selectDefault_(inputs_.reportDefault);
    } else if (inputs_.store->isLoaded()) {
        ready_ = true;
        selectDefault_(inputs_.reportDefault, false);
    }
}

void MonthDatePaintBar::setInputs(Inputs inputs)
{
    const std::optional<quint32> previous = inputs_.selectedColor;
    const bool storeChanged = inputs.store != inputs_.store;
    const bool formMayChange = inputs.date.has_value() != inputs_.date.has_value();
    inputs_ = std::move(inputs);
    if (storeChanged) {
        listen_();
        // A new store starts over: until it has loaded the selection is empty and syncSelection_
        // can't choose yet, and seeded_ is cleared so that seedOpacity_ runs for this store too.
        ready_ = inputs_.store->isLoaded();
        if (!ready_)
            selected_.reset();
        seeded_ = false;
        seedOpacity_();
        syncSelection_();
    }
    // Only a colour the host has changed is taken over. If it passes red again after the user
    // picked blue, previous is also red and blue stays.
    if (ready_ && inputs_.selectedColor != previous && inputs_.selectedColor && inPalette_(*inputs_.selectedColor))
        selected_ = inputs_.selectedColor;
    // Whether there is a date decides the form on the desktop, the date line and the hint, so the
    // widgets are made anew.
    if (formMayChange)
        built_ = false;
    markNeedsRebuild();
}

void MonthDatePaintBar::tapped_(quint32 color)
{
    selected_ = color;
    // A pick made before the store has loaded counts as the selection: syncSelection_ then keeps
    // it if the loaded palette holds it, instead of choosing the default.
    ready_ = true;
    refreshButtons_();
    ui::Haptics::selectionClick();
    // A callback may take the bar away (the picker closes its sheet).
    QPointer<MonthDatePaintBar> self(this);
    // Copied out of inputs_, because a callback that deletes the bar would otherwise destroy the
    // function object while it runs.
    const auto changed = inputs_.onColorChanged;
    const auto picked = inputs_.onColorPicked;
    if (changed)
        changed(color);
    if (self && picked)
        picked(color);
}

void MonthDatePaintBar::seedOpacity_()
{
    if (seeded_)
        return;
    // Set before the coroutine starts, so that a second show while the store is loading doesn't
    // start another.
    seeded_ = true;
    double value = Store::defaultOpacity;
    if (AppScope::maybeRead(this)) {
        // The stored preference may be a real number or an integer; an integer 1 becomes 1.0 and
        // is clamped to 0.8 below. Any other type leaves the default.
        const PreferenceValue stored = viewSettings(this).japan()[QStringLiteral("weekdayBgColorOpacity")];
        if (const auto *d = std::get_if<double>(&stored))
            value = *d;
        else if (const auto *i = std::get_if<qint64>(&stored))
            value = double(*i);
    }
    value = MonthDateOpacityControls::clampOpacity(value);
    Store *store = inputs_.store;
    // Taken now and compared after the load, so that a value meant for one account isn't written
    // to another that was switched in meanwhile.
    const quint64 generation = store->switchGeneration();
    // The lambda object is gone after this statement while its coroutine may still be waiting.
    // Everything it needs is passed as a parameter, which is copied into the coroutine's frame; a
    // capture would dangle.
    runDetached([](QPointer<MonthDatePaintBar> self, Store *store, quint64 generation, double value) -> Task<> {
        const auto stillHere = [&] { return self && ui::isMounted(self) && self->inputs_.store == store; };
        bool failed = false;
        try {
            auto loading = store->initialize();
            co_await std::move(loading);
            // Checked after the wait, as all of this may have changed: the seed is written only
            // for a guest in the same generation with no opacity configured, so it doesn't replace
            // a value already chosen.
            if (!stillHere() || !store->isGuest() || store->switchGeneration() != generation || store->isSwitching()
                || store->opacityConfigured())
                co_return;
            auto saving = store->saveOpacity(value);
            co_await std::move(saving);
        } catch (...) {
            failed = true;
        }
        if (failed && stillHere())
            showAppMessage(self, viewStrings(self).saveError());
    }(QPointer<MonthDatePaintBar>(this), store, generation, value));
}

void MonthDatePaintBar::openSettings_()
{
    Store *store = inputs_.store;
    runDetached(pushAdaptivePage(
        this, [store](QWidget *parent) -> QWidget * { return new MonthDateColorSettings(store, parent); },
        month_routes::dateColorSettings, MonthDateColorSettings::pageSize));
}

QAbstractButton *MonthDatePaintBar::colorButton(quint32 color) const { return buttons_.value(color).data(); }

bool MonthDatePaintBar::exceedsTwoLines(const QString &text, const QFont &font, double width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides how much text the line takes, so it must be set before the next line
        // is created.
        line.setLineWidth(std::max(1.0, width));
        if (++lines > 2)
            break;
    }
    layout.endLayout();
    return lines > 2;
}

bool MonthDatePaintBar::compactAt_(int width) const
{
    if (DesktopPanelRoute::isDesktopHost(const_cast<MonthDatePaintBar *>(this)))
        return false;
    const ui::ThemeData &theme = ui::Theme::read(this);
    // Off the desktop, large text takes the compact form at any width: a scale of 1.4 gives 23.8
    // and goes on to the measuring, 1.5 gives 25.5 and is compact.
    if (17 * theme.textScale > 24)
        return true;
    const AppStrings strings = viewStrings(const_cast<MonthDatePaintBar *>(this));
    const QString heading = strings.t(QStringLiteral("settings.date.background.color"));
    // At a width of 360 the heading has 360 - 20 - 96 = 244 to fit on two lines. It is measured in
    // the font buildContent_ gives the title, and the two must stay the same.
    const double inner = std::max(1, width - 20);
    return exceedsTwoLines(heading, styledFont(theme, ui::TextTheme::titleMedium, 17, QFont::DemiBold),
                           std::max(1.0, inner - 96));
}

QSize MonthDatePaintBar::sizeHint() const { return View::sizeHint(); }

bool MonthDatePaintBar::event(QEvent *event)
{
    if (ui::Theme::isRestyleEvent(event))
        markNeedsRebuild();
    // Seeding waits for the first show, not the constructor; seeded_ keeps later shows from
    // repeating it.
    if (event->type() == QEvent::Show && !seeded_)
        seedOpacity_();
    return View::event(event);
}

void MonthDatePaintBar::resizeEvent(QResizeEvent *event)
{
    View::resizeEvent(event);
    // A rebuild is asked for only when the width crosses the point where the form changes; the
    // menu form has no compact variant.
    if (!menuForm_ && compactAt_(width()) != compact_)
        markNeedsRebuild();
    fitPanel_();
}

void MonthDatePaintBar::rebuild()
{
    const bool desktop = DesktopPanelRoute::isDesktopHost(this);
    const bool menu = desktop && inputs_.date.has_value();
    // A bar without a width yet is judged by its parent's width, or by 480 when there is no
    // parent.
    const int available = width() > 0 ? width() : (parentWidget() ? parentWidget()->width() : 480);
    const bool compact = !menu && compactAt_(available);
    // Widgets are replaced only when the form changes or setInputs has cleared built_, which keeps
    // the scroll position and focus through an ordinary store notification.
    if (!built_ || menu != menuForm_ || compact != compact_) {
        menuForm_ = menu;
        compact_ = compact;
        buildContent_();
        built_ = true;
    }
    fitPanel_();
    refreshButtons_();
}

// Off the desktop the panel takes the bar's width, and in compact form at
// most the room left and three quarters of the screen in height.
void MonthDatePaintBar::fitPanel_()
{
    if (menuForm_ || !actionPanel_ || DesktopPanelRoute::isDesktopHost(this))
        return;
    SizeLimits limits;
    if (width() > 16) {
        // The 16 are the two side margins of 8 that buildContent_ gives the action panel: a bar
        // 400 wide holds a panel 384 wide.
        limits.minimum.setWidth(width() - 16);
        limits.maximum.setWidth(width() - 16);
    }
    if (compact_) {
        const QWidget *host = parentWidget();
        const int screen = window() ? window()->height() : 0;
        const int room = host && host->height() > 0 ? host->height() : screen;
        // Here screen is the height of the window. With a window 800 high and a host 700 high, 692
        // is clamped to 600 and the panel gets 592; a host 500 high gives 492 and then 484.
        limits.maximum.setHeight(std::max(0, std::clamp(room - 8, 0, int(0.75 * screen)) - 8));
    }
    actionPanel_->setCompactConstraints(limits);
}

void MonthDatePaintBar::refreshButtons_()
{
    const ui::ThemeData &theme = ui::Theme::of(this);
    const AppStrings strings = viewStrings(this);
    const bool dark = theme.theme.brightness == Brightness::dark;
    const double opacity = inputs_.store->opacity();
    for (const MonthDateColor &entry : inputs_.store->displayPalette()) {
        auto *button = static_cast<PaintColorButton *>(buttons_.value(entry.color()).data());
        if (!button)
            continue;
        button->setLabel(monthDateColorLabel(entry, strings));
        button->setOpacity(opacity, dark);
        button->setSelected(selected_ == entry.color());
    }
}

void MonthDatePaintBar::buildContent_()
{
    if (content_) {
        // Deletion waits for the event loop, as one of the old widgets may still be handling an
        // event; hiding them takes them out of the layout at once.
        content_->hide();
        content_->deleteLater();
    }
    if (hint_) {
        hint_->hide();
        hint_->deleteLater();
    }
    // Old buttons live on until the event loop deletes them, so the map must forget them before
    // the new ones go in.
    buttons_.clear();
    const AppStrings strings = viewStrings(this);
    const ui::ThemeData &theme = ui::Theme::read(this);
    const bool desktop = DesktopPanelRoute::isDesktopHost(this);
    const QList<MonthDateColor> palette = inputs_.store->displayPalette();
    const QString dateText =
        inputs_.date ? IcuDateFormat::formatSkeleton(LocalDateTime::atMidnight(*inputs_.date), strings.intlLocale(),
                                                     QStringLiteral("yMMMEd"))
                     : QString();
    const auto connectButton = [this](PaintColorButton *button) {
        const quint32 color = button->color();
        connect(button, &QAbstractButton::clicked, this, [this, color] { tapped_(color); });
        buttons_.insert(color, button);
    };

    if (menuForm_) {
        auto *menu = new QWidget(this);
        // Both forms use the same object names for the bar, the settings and close buttons and the
        // colour list, so a lookup by name works in either.
        menu->setObjectName(QStringLiteral("month-date-paint-bar"));
        auto *column = new QVBoxLayout(menu);
        column->setContentsMargins(0, 4, 0, 4);
        column->setSpacing(0);
        auto *date = new ElidedLabel(dateText, 1, menu);
        date->setObjectName(QStringLiteral("month-date-paint-instruction"));
        date->setTextStyle(ui::TextTheme::titleSmall);
        auto *buttons = new QWidget(menu);
        auto *buttonRow = new QHBoxLayout(buttons);
        buttonRow->setContentsMargins(0, 0, 0, 0);
        buttonRow->setSpacing(4);
        auto *settings = new TextButton(strings.t(QStringLiteral("settings.title")), buttons);
        settings->setObjectName(QStringLiteral("month-date-color-settings"));
        auto *close = new TextButton(strings.t(QStringLiteral("common.close")), buttons);
        close->setObjectName(QStringLiteral("month-date-paint-done"));
        buttonRow->addWidget(settings);
        buttonRow->addWidget(close);
        connect(settings, &QAbstractButton::clicked, this, [this] { openSettings_(); });
        connect(close, &QAbstractButton::clicked, this, [this] {
            if (inputs_.onDone)
                inputs_.onDone();
        });
        auto *header = new DateMenuHeader(date, buttons, menu);
        column->addWidget(header);
        column->addWidget(new Divider(menu));

        auto *list = new FitScrollArea(menu);
        list->setObjectName(QStringLiteral("month-date-paint-colors"));
        list->setFrameShape(QFrame::NoFrame);
        list->setWidgetResizable(true);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->viewport()->setAutoFillBackground(false);
        auto *rows = new QWidget;
        rows->setAutoFillBackground(false);
        auto *rowColumn = new QVBoxLayout(rows);
        rowColumn->setContentsMargins(4, 4, 4, 4);
        rowColumn->setSpacing(0);
        for (const MonthDateColor &entry : palette) {
            auto *button = new PaintColorButton(entry.color(), true, rows);
            connectButton(button);
            rowColumn->addWidget(button);
        }
        list->setWidget(rows);
        rows->setAutoFillBackground(false); // setWidget turned it on
        // The list may shrink to 96, three rows of the least height, before it scrolls, and it
        // doesn't grow past its content. Two rows of 32 with margins of 4 and 4 make 72, less than
        // 96, so that list keeps exactly 72.
        list->setMinimumHeight(std::min(rows->sizeHint().height(), 3 * kMenuRowMinHeight));
        list->setMaximumHeight(rows->sizeHint().height());
        column->addWidget(list, 1);
        content_ = menu;
        column_->addWidget(menu);
        menu->show();
        return;
    }

    auto *panel = new PaintPanel(nullptr);
    auto *panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(0, 0, 0, 0);
    QWidget *body = panel;
    if (desktop) {
        auto *scroll = new QScrollArea(panel);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        body = new QWidget;
        scroll->setWidget(body);
        body->setAutoFillBackground(false);
        panelColumn->addWidget(scroll);
    }
    // A widget holds one layout, so without the desktop's scroll area the panel's own is reused
    // and its margins of 0 are replaced below.
    auto *column = body == panel ? panelColumn : new QVBoxLayout(body);
    column->setContentsMargins(8, 6, 8, 10);
    column->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setSpacing(4);
    auto *back = new IconButton(Glyph::arrowBack, strings.t(QStringLiteral("common.close")), body);
    back->setObjectName(QStringLiteral("month-date-paint-done"));
    connect(back, &QAbstractButton::clicked, this, [this] {
        if (inputs_.onDone)
            inputs_.onDone();
    });
    auto *settings = new IconButton(Glyph::settings, strings.t(QStringLiteral("settings.title")), body);
    settings->setObjectName(QStringLiteral("month-date-color-settings"));
    connect(settings, &QAbstractButton::clicked, this, [this] { openSettings_(); });
    auto *title = new ElidedLabel(strings.t(QStringLiteral("settings.date.background.color")), 2, body);
    title->setObjectName(QStringLiteral("month-date-paint-title"));
    title->setTextFont(styledFont(theme, ui::TextTheme::titleMedium, 17, QFont::DemiBold));
    title->setAlignment(Qt::AlignCenter);
    ElidedLabel *dateLine = nullptr;
    if (inputs_.date) {
        dateLine = new ElidedLabel(dateText, 1, body);
        dateLine->setObjectName(QStringLiteral("month-date-paint-instruction"));
        dateLine->setTextFont(styledFont(theme, ui::TextTheme::bodyMedium, 13));
        dateLine->setAlignment(Qt::AlignCenter);
        dateLine->setColor(ui::roleColor(theme.scheme().onSurfaceVariant));
    }
    top->addWidget(back);
    if (compact_) {
        top->addStretch(1);
        top->addWidget(settings);
        column->addLayout(top);
        // The heading and date scroll on their own and take the leftover height, so with large
        // text the buttons above and the swatches below keep their place.
        auto *information = new QScrollArea(body);
        information->setObjectName(QStringLiteral("month-date-paint-information-scroll"));
        information->setFrameShape(QFrame::NoFrame);
        information->setWidgetResizable(true);
        information->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        information->viewport()->setAutoFillBackground(false);
        auto *block = new QWidget;
        auto *blockColumn = new QVBoxLayout(block);
        blockColumn->setContentsMargins(8, 0, 8, 4);
        blockColumn->setSpacing(4);
        title->setParent(block);
        blockColumn->addWidget(title);
        if (dateLine) {
            dateLine->setParent(block);
            blockColumn->addWidget(dateLine);
        }
        information->setWidget(block);
        block->setAutoFillBackground(false);
        column->addWidget(information, 1);
    } else {
        top->addWidget(title, 1);
        top->addWidget(settings);
        column->addLayout(top);
        if (dateLine)
            column->addWidget(dateLine);
    }

    auto *strip = new ColorStrip(panel, body);
    auto *swatches = new QWidget;
    swatches->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(swatches);
    // Side margins as wide as the fades, so the first and last swatch stand clear of them when the
    // strip is scrolled to its end.
    row->setContentsMargins(kFadeWidth, 0, kFadeWidth, 0);
    row->setSpacing(kStripSpacing);
    for (const MonthDateColor &entry : palette) {
        auto *button = new PaintColorButton(entry.color(), false, swatches);
        connectButton(button);
        row->addWidget(button);
    }
    // The strip doesn't resize its content, so the row must have its size now. Labels come later
    // in refreshButtons_ but don't change the width, as a strip button asks for 48 whatever its
    // text.
    swatches->adjustSize();
    strip->setWidget(swatches);
    swatches->setAutoFillBackground(false);
    // The strip grows with the label text but doesn't shrink: a scale of 1 gives 72, 1.5 gives 72
    // + 15 - 10 = 77, and 0.8 gives 72 again.
    const int stripHeight = 72 + std::max(0, int(std::lround(10 * theme.textScale)) - 10);
    strip->setFixedHeight(stripHeight);
    swatches->setFixedHeight(stripHeight);
    column->addSpacing(4);
    column->addWidget(strip);

    // How painting works, until the user closes it; not over the one-date picker.
    if (!inputs_.date) {
        hint_ = new HintBubble(QStringLiteral("date.background.color.instruction.hint"),
                               strings.t(QStringLiteral("settings.date.background.color.instruction")),
                               HintBubble::defaultMaxWidth, this);
        column_->addWidget(hint_, 0, Qt::AlignLeft);
    }
    auto *actionPanel = new CalendarActionPanel(panel, QMargins(8, 0, 8, 8), SizeLimits{}, this);
    content_ = actionPanel;
    actionPanel_ = actionPanel;
    // Reads actionPanel_, so it must follow that assignment; the limits are set before the panel
    // joins the layout, so it isn't first laid out without them.
    fitPanel_();
    column_->addWidget(actionPanel);
    actionPanel->show();
}

QWidget *showDatePaintBarOverlay(QWidget *host, const MonthDatePaintBar::Inputs &inputs, const QString &name)
{
    ui::Overlay *overlay = nullptr;
    try {
        overlay = ui::Overlay::of(host);
    } catch (...) {
        // A host for which no overlay can be had gives null instead of an exception, and the
        // caller must expect that.
        return nullptr;
    }
    // The root overlay lies outside the app's scopes: the bar is built on its
    // host and keeps taking its texts and settings from there.
    auto *entry = new CalendarActionOverlay(new MonthDatePaintBar(inputs, host), std::nullopt);
    // Done before the entry is shown, since the bar's first show runs seedOpacity_, which looks
    // for the app's scope.
    ui::setScopeParent(entry, host);
    entry->setObjectName(name);
    overlay->insert(entry);
    entry->show();
    return entry;
}

void hideDatePaintBarOverlay(QPointer<QWidget> &entry)
{
    QWidget *shown = entry;
    // The caller's pointer is cleared first, so a second call, even one made while the entry is
    // being removed, finds nothing to do.
    entry = nullptr;
    if (!shown)
        return;
    if (auto *overlay = qobject_cast<ui::Overlay *>(shown->parentWidget()))
        overlay->remove(shown);
    // The close button inside the bar can lead here through onDone, so the entry must outlive the
    // click being handled.
    shown->deleteLater();
}

/*
 * Shows one opacity as a slider with step buttons and keeps it in step with a store that saves
 * asynchronously. A drag runs through sliderMoved_ and previewOpacity_, which marks a preview as
 * pending; flushOpacity_ later hands it to saveOpacity_, which starts a detached save. The buttons
 * go to saveOpacity_ directly. Two numbers settle what is still valid: scope_ is the switch
 * generation of the store the row was built for, and serial_ grows with changes, so that a late
 * result can be told from the current one.
 */
#include "shared/presentation/calendar/decorations/month_date_opacity_controls.h"

#include "shared/app/app_lifecycle.h"
#include "shared/app/haptics.h"
#include "shared/app/theme.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/slider.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/utils/async.h"

#include <QAccessible>
#include <QEvent>
#include <algorithm>
#include <cmath>

namespace {

using Store = MonthCalendarDecorationStore;

// The buttons and the least slider the controls need beside the title.
constexpr int kControlsMinWidth = 188;
constexpr int kLineHeight = 48;
constexpr int kTitleGap = 12;

// Rounding matters here: 0.29 * 100 is a little under 29 in binary floating point, and plain
// truncation would show 28.
int percentOf(double opacity) { return int(std::lround(opacity * 100)); }
double twoDecimals(double value) { return std::round(value * 100) / 100; }

} // namespace

// One save of the row, awaited apart from it: the row may go while it waits.
struct MonthDateOpacitySave {
    static Task<> run(QPointer<MonthDateOpacityControls> row, Store *target, double value, quint64 number)
    {
        bool failed = false;
        try {
            auto saving = target->saveOpacity(value);
            co_await std::move(saving);
        } catch (...) {
            failed = true;
        }
        MonthDateOpacityControls *self = row.data();
        const bool shown = self && ui::isMounted(self) && !self->released_;
        // The store is compared as well as the number because followStore_ starts serial_ again at
        // 0. If saves 5 and 6 overlap and 5 fails, serial_ is already 6, so the value of 6 stays
        // on show.
        if (failed && shown && target == self->store_ && number == self->serial_) {
            self->opacity_ = MonthDateOpacityControls::clampOpacity(self->store_->opacity());
            self->showValue_();
            showAppMessage(self, viewStrings(self).saveError());
        }
        if (!self)
            co_return;
        // Counted down even when the row isn't shown or now follows another store, since
        // saveOpacity_ counted this save up whatever its outcome.
        --self->pendingSaves_;
        // Only the last running save reads the store back; an earlier one could put an older value
        // in place of the user's newer choice.
        if (shown && self->pendingSaves_ == 0) {
            self->opacity_ = MonthDateOpacityControls::clampOpacity(self->store_->opacity());
            self->showValue_();
        }
    }
};

double MonthDateOpacityControls::clampOpacity(double value)
{
    // std::clamp would pass a NaN through, since every ordering comparison with it is false.
    if (!std::isfinite(value))
        return Store::defaultOpacity;
    return std::clamp(value, Store::minOpacity, Store::maxOpacity);
}

MonthDateOpacityControls::MonthDateOpacityControls(MonthCalendarDecorationStore *store, QWidget *parent)
    : View(parent), store_(store)
{
    setObjectName(QStringLiteral("month-date-opacity-controls"));
    title_ = new PlainLabel(this);
    title_->setObjectName(QStringLiteral("month-paint-opacity-title"));
    value_ = new PlainLabel(this);
    value_->setObjectName(QStringLiteral("month-paint-opacity-value"));
    value_->setTextStyle(ui::TextTheme::labelMedium);
    minus_ = new IconButton(Glyph::minusCircle, QString(), this);
    minus_->setObjectName(QStringLiteral("month-paint-opacity-minus"));
    plus_ = new IconButton(Glyph::plusCircle, QString(), this);
    plus_->setObjectName(QStringLiteral("month-paint-opacity-plus"));
    connect(minus_, &QAbstractButton::clicked, this, [this] { stepOpacity_(-1); });
    connect(plus_, &QAbstractButton::clicked, this, [this] { stepOpacity_(+1); });
    lifecycleListener_ = ui::AppLifecycle::instance().listen([this] { lifecycleChanged_(); });
    followStore_();
    rebuild();
}

MonthDateOpacityControls::~MonthDateOpacityControls()
{
    // Set before the flush, so that neither saveOpacity_ nor a save that ends during destruction
    // touches the child widgets. The listeners go next, which keeps notifications caused by the
    // save from reaching a row that is half gone.
    released_ = true;
    lifecycleListener_.reset();
    storeListener_.reset();
    flushOpacity_();
}

void MonthDateOpacityControls::followStore_()
{
    scope_ = store_->switchGeneration();
    serial_ = 0;
    previewPending_ = false;
    opacity_ = clampOpacity(store_->opacity());
    storeListener_ = store_->listen([this] { markNeedsRebuild(); });
    makeSlider_();
}

void MonthDateOpacityControls::setStore(MonthCalendarDecorationStore *store)
{
    if (!store || store == store_)
        return;
    // Flushed while scope_ still belongs to the old store, because saveOpacity_ compares it with
    // the generation of the store it writes to.
    flushOpacity_(store_);
    store_ = store;
    followStore_();
    rebuild();
}

bool MonthDateOpacityControls::currentScope() const
{
    return store_->switchGeneration() == scope_ && !store_->isSwitching();
}

// A new slider: one that is being dragged lets go of the drag with it.
void MonthDateOpacityControls::makeSlider_()
{
    delete slider_.data();
    slider_ = new Slider(Store::minOpacity, Store::maxOpacity, this);
    slider_->setObjectName(QStringLiteral("month-paint-opacity"));
    connect(slider_, &Slider::moved, this, &MonthDateOpacityControls::sliderMoved_);
    connect(slider_, &QAbstractSlider::sliderReleased, this, [this] {
        if (currentScope())
            flushOpacity_();
    });
    // No layout manages the slider, and a child made after its parent is visible stays hidden
    // until it is shown.
    slider_->show();
    showValue_();
    place_();
}

// The slider is continuous; the row works in whole percents (70 steps), and
// the thumb snaps to the step the value was rounded to.
void MonthDateOpacityControls::sliderMoved_(double value)
{
    previewOpacity_(value);
    // Needed even when the preview changed nothing: a drag from 0.35 to 0.352 rounds back to 0.35,
    // previewOpacity_ returns early, and this call puts the thumb back on the step.
    showValue_();
    // A key or a click on the track is a whole change: it is stored at once.
    if (!slider_->isSliderDown() && currentScope())
        flushOpacity_();
}

void MonthDateOpacityControls::rebuild()
{
    const AppStrings strings = viewStrings(this);
    const ui::ThemeData &theme = ui::Theme::of(this);
    title_->setFont(styledFont(theme, ui::TextTheme::titleSmall, 14, QFont::DemiBold));
    title_->setText(strings.t(QStringLiteral("settings.custom.holiday.bg.opacity")));
    minus_->setToolTip(strings.t(QStringLiteral("ui.month.date.paint.bar.decrease_opacity")));
    minus_->setAccessibleName(minus_->toolTip());
    plus_->setToolTip(strings.t(QStringLiteral("ui.month.date.paint.bar.increase_opacity")));
    plus_->setAccessibleName(plus_->toolTip());

    // The store has switched under the row. Raising serial_ keeps failed saves of the earlier
    // generation from resetting the value, and the pending preview is dropped so that it isn't
    // stored for the new account.
    if (store_->switchGeneration() != scope_) {
        scope_ = store_->switchGeneration();
        ++serial_;
        previewPending_ = false;
        makeSlider_();
    }
    // While a save runs, the store may not hold the new value yet, so the row keeps its own.
    if (pendingSaves_ == 0)
        opacity_ = clampOpacity(store_->opacity());
    showValue_();
    updateGeometry();
    place_();
}

void MonthDateOpacityControls::showValue_()
{
    const bool current = currentScope();
    const int percent = percentOf(opacity_);
    const QString label = QString::number(percent) + u'%';
    if (slider_) {
        slider_->setDoubleValue(opacity_);
        slider_->setEnabled(current);
        slider_->setToolTip(label);
        slider_->setAccessibleName(title_->text());
        slider_->setAccessibleDescription(label);
    }
    value_->setText(label);
    minus_->setEnabled(current && opacity_ > Store::minOpacity);
    plus_->setEnabled(current && opacity_ < Store::maxOpacity);
}

bool MonthDateOpacityControls::titleAboveAt_(int width) const
{
    const int titleWidth = title_->sizeHint().width() + 8 + value_->sizeHint().width();
    // With a title of 100 and a value of 30 the sum is 100 + 8 + 30 + 188 = 326, so the title
    // moves above at 325 and stays beside at 326.
    return titleWidth + kControlsMinWidth > width;
}

int MonthDateOpacityControls::heightForWidth(int width) const
{
    if (titleAboveAt_(width))
        return title_->sizeHint().height() + 4 + kLineHeight;
    return kLineHeight;
}

QSize MonthDateOpacityControls::sizeHint() const
{
    const int titleWidth = title_->sizeHint().width() + 8 + value_->sizeHint().width();
    return QSize(titleWidth + kTitleGap + 320, kLineHeight);
}

QSize MonthDateOpacityControls::minimumSizeHint() const
{
    return QSize(kControlsMinWidth, title_->sizeHint().height() + 4 + kLineHeight);
}

void MonthDateOpacityControls::place_()
{
    if (!slider_)
        return;
    const int w = width();
    titleAbove_ = titleAboveAt_(w);
    const QSize title = title_->sizeHint();
    const QSize value = value_->sizeHint();
    const int button = minus_->sizeHint().width();
    int lineTop = 0;
    int lineLeft = 0;
    if (titleAbove_) {
        title_->setGeometry(0, 0, std::min(title.width(), w - value.width() - 8), title.height());
        // QRect::right() is the last pixel inside, so + 9 leaves a gap of 8: a title 100 wide ends
        // at 99 and the value starts at 108.
        value_->setGeometry(title_->geometry().right() + 9, 0, value.width(), title.height());
        lineTop = title.height() + 4;
    } else {
        const int y = (kLineHeight - title.height()) / 2;
        title_->setGeometry(0, y, title.width(), title.height());
        value_->setGeometry(title.width() + 8, y, value.width(), title.height());
        lineLeft = value_->geometry().right() + 1 + kTitleGap;
    }
    const int lineWidth = std::max(0, w - lineLeft);
    minus_->setGeometry(lineLeft, lineTop + (kLineHeight - button) / 2, button, button);
    plus_->setGeometry(lineLeft + lineWidth - button, lineTop + (kLineHeight - button) / 2, button, button);
    const int sliderLeft = lineLeft + button + 4;
    const int sliderWidth = std::max(0, lineWidth - 2 * button - 8);
    const int sliderHeight = slider_->sizeHint().height();
    slider_->setGeometry(sliderLeft, lineTop + (kLineHeight - sliderHeight) / 2, sliderWidth, sliderHeight);
}

void MonthDateOpacityControls::resizeEvent(QResizeEvent *event)
{
    View::resizeEvent(event);
    const bool above = titleAboveAt_(width());
    place_();
    if (above != titleAbove_)
        updateGeometry();
}

bool MonthDateOpacityControls::event(QEvent *event)
{
    if (ui::Theme::isRestyleEvent(event))
        markNeedsRebuild();
    return View::event(event);
}

void MonthDateOpacityControls::previewOpacity_(double value)
{
    if (store_->switchGeneration() != scope_ || store_->isSwitching())
        return;
    // Rounded to a whole percent first, as in 0.347 to 0.35, so the tiny moves of a drag that stay
    // on one step end at the check below.
    const double o = clampOpacity(twoDecimals(value));
    if (o == opacity_)
        return;
    // A save still running is now older than the drag, so its failure won't pull the value back.
    ++serial_;
    previewPending_ = true;
    opacity_ = o;
    showValue_();
    store_->previewOpacity(o);
}

void MonthDateOpacityControls::flushOpacity_(MonthCalendarDecorationStore *target)
{
    if (!previewPending_)
        return;
    // Cleared first, so that release, loss of the foreground and destruction store a preview once
    // between them.
    previewPending_ = false;
    saveOpacity_(opacity_, true, target);
}

void MonthDateOpacityControls::saveOpacity_(double value, bool force, MonthCalendarDecorationStore *target)
{
    const double o = clampOpacity(force ? value : twoDecimals(value));
    // A flushed value already equals opacity_, because the preview set it; force keeps this check
    // from dropping that save.
    if (!force && o == opacity_)
        return;
    const quint64 number = ++serial_;
    Store *into = target ? target : store_;
    if (into->switchGeneration() != scope_ || into->isSwitching())
        return;
    previewPending_ = false;
    opacity_ = o;
    ++pendingSaves_;
    if (!released_ && ui::isMounted(this))
        showValue_();
    runDetached(MonthDateOpacitySave::run(QPointer<MonthDateOpacityControls>(this), into, o, number));
}

void MonthDateOpacityControls::stepOpacity_(int direction)
{
    if (!currentScope())
        return;
    ui::Haptics::selectionClick();
    // Steps in whole percents: 0.35 becomes 36 / 100 = 0.36. At 0.8 the step to 0.81 is clamped
    // back to 0.8, and saveOpacity_ returns without a save.
    saveOpacity_((percentOf(opacity_) + direction) / 100.0);
}

void MonthDateOpacityControls::lifecycleChanged_()
{
    if (ui::AppLifecycle::instance().state() != ui::AppLifecycleState::resumed)
        flushOpacity_();
}

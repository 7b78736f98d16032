/*
 * Opens a sheet for giving one date a background colour and writes the tapped colour to the
 * decoration store. The entry coroutine fills one shared PickerCall, waits for the store to load,
 * then shows a PickerContent that holds the same PickerCall. A tap in the bar starts applyColor as
 * a detached coroutine, which paints and then closes the sheet or reports the failure. The
 * generation and identity noted at the start are compared again after the waits for loading and
 * painting, before anything is shown.
 */
#include "shared/presentation/calendar/decorations/date_background_picker.h"

#include "shared/app/app_scope.h"
#include "shared/app/navigator.h"
#include "shared/presentation/calendar/decorations/month_date_paint_bar.h"
#include "shared/presentation/calendar/decorations/month_routes.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/common/popover/adaptive_sheet.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/events/mirvo_event_service.h"

#include <QPointer>
#include <QVBoxLayout>
#include <memory>

namespace {

using Store = MonthCalendarDecorationStore;

// The data identity the context works under; a guest outside the app scope.
QString identityOf(QWidget *context)
{
    // The event service is asked for its identity once both the repository and the data sync are
    // known to exist; with either absent the answer is the fixed word "guest".
    const AppServices *services = AppScope::maybeRead(context);
    if (!services || !services->repository || !services->dataSync)
        return QStringLiteral("guest");
    return MirvoContext::mirvoEvents(context)->identity();
}

// What one call of the picker notes when it starts and shares with its sheet.
struct PickerCall {
    // Set when neither the caller nor the app scope supplied a store; `store` then points at this
    // one. Otherwise it stays empty and `store` is borrowed.
    std::shared_ptr<Store> owned;
    Store *store = nullptr;
    quint64 generation = 0;
    QString identity;
    CivilDate date;
    bool desktop = false;
    QString failure;
    bool busy = false;
    QPointer<QWidget> caller;
    QPointer<QWidget> sheet;

    // The caller is tested first because identityOf needs a living widget. A store in the middle
    // of a switch counts as not current even while its generation still matches.
    bool current() const
    {
        return caller && ui::isMounted(caller) && identityOf(caller) == identity
               && store->switchGeneration() == generation && !store->isSwitching();
    }
    bool sheetShown() const { return sheet && ui::isMounted(sheet); }
};

// The colour the store holds for the date. No entry gives nullopt, which is different from an
// entry whose colour is 0.
std::optional<quint32> colorOfDate(const PickerCall &call)
{
    if (call.store->isSwitching())
        return std::nullopt;
    const auto &dates = call.store->dates();
    const auto it = dates.constFind(call.date.toString());
    if (it == dates.constEnd())
        return std::nullopt;
    return it.value();
}

// Takes a strong pointer, so the PickerCall outlives the sheet if that closes during the write.
Task<> applyColor(std::shared_ptr<PickerCall> call, quint32 color)
{
    // A tap made while an earlier one is still being written is dropped, not queued.
    if (call->busy || !call->current() || !call->sheetShown())
        co_return;
    call->busy = true;
    bool failed = false;
    try {
        // The colour is unsigned, so widening it keeps it positive: 0xFF112233 becomes 4279312947.
        auto painting = call->store->paint(call->date, qint64(color));
        co_await std::move(painting);
    } catch (...) {
        // The failure is just noted here; whether it can be shown depends on the state after the
        // wait.
        failed = true;
    }
    // Tested again because the sheet may have closed or the account changed during the wait. On
    // failure the sheet stays open, and clearing `busy` below lets another colour be tapped.
    if (call->current() && call->sheetShown()) {
        if (failed)
            showAppMessage(call->sheet, call->failure);
        else
            ui::popRouteOf(call->sheet, true);
    }
    call->busy = false;
}

// The sheet's content: the bar, told the date's colour again whenever the store changes.
class PickerContent : public ui::View {
public:
    PickerContent(std::shared_ptr<PickerCall> call, QWidget *parent) : View(parent), call_(std::move(call))
    {
        setObjectName(QStringLiteral("date-background-picker"));
        // Registers this widget as the sheet. The QPointer clears itself on destruction, which is
        // what makes sheetShown() turn false.
        call_->sheet = this;
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        bar_ = new MonthDatePaintBar(inputs(), this);
        column->addWidget(bar_);
        listener_ = call_->store->listen([this] { markNeedsRebuild(); });
    }
    MonthDatePaintBar *bar() const { return bar_; }

protected:
    void rebuild() override { bar_->setInputs(inputs()); }

private:
    MonthDatePaintBar::Inputs inputs()
    {
        MonthDatePaintBar::Inputs in;
        in.store = call_->store;
        in.selectedColor = colorOfDate(*call_);
        // The callbacks hold the call weakly: the bar that keeps them belongs to this content, and
        // a tap after the call has gone does nothing.
        std::weak_ptr<PickerCall> weak = call_;
        in.onColorChanged = [weak](quint32 color) {
            if (const std::shared_ptr<PickerCall> call = weak.lock())
                runDetached(applyColor(call, color));
        };
        in.onDone = [weak] {
            if (const std::shared_ptr<PickerCall> call = weak.lock(); call && call->sheet)
                ui::popRouteOf(call->sheet, false);
        };
        in.reportDefault = false;
        if (call_->desktop)
            in.date = call_->date;
        return in;
    }

    std::shared_ptr<PickerCall> call_;
    MonthDatePaintBar *bar_;
    Subscription listener_;
};

} // namespace

Task<> showDateBackgroundPicker(QWidget *context, CivilDate date, std::function<std::optional<QRectF>()> anchor,
                                MonthCalendarDecorationStore *store)
{
    auto call = std::make_shared<PickerCall>();
    if (!store)
        store = AppScope::decorationsOf(context);
    if (!store) {
        call->owned = std::make_shared<Store>();
        store = call->owned.get();
    }
    // Noted before the first wait, while the context is certain to exist. The failure text is
    // fetched here too, so that reporting an error later needs no lookup.
    call->store = store;
    call->generation = store->switchGeneration();
    call->identity = identityOf(context);
    call->date = date;
    call->desktop = DesktopPanelRoute::isDesktopHost(context);
    call->failure = viewStrings(context).saveError();
    call->caller = context;

    bool failed = false;
    try {
        auto loading = store->initialize();
        co_await std::move(loading);
        // If the account or caller changed during loading, no sheet opens and the call simply
        // ends.
        if (call->current()) {
            AdaptiveFormSheetOptions options;
            options.anchor = std::move(anchor);
            options.initialHeight = call->desktop ? 540 : 256;
            options.showDragHandle = true;
            options.isScrollControlled = true;
            auto showing = showAdaptiveFormSheet<bool>(
                [call](QWidget *parent) -> QWidget * { return new PickerContent(call, parent); }, context, options);
            co_await std::move(showing);
        }
    } catch (...) {
        failed = true;
    }
    if (failed && call->current())
        showAppMessage(call->caller, call->failure);
    if (call->owned) {
        // Released with the call: no more notifications, and freed once the
        // sheet's content (which may still be going) is gone too.
        call->owned->dispose();
        if (call->sheet) {
            // The lambda holds the store until the sheet's QObject destructor emits destroyed. By
            // then PickerContent's own members, its store subscription among them, have already
            // been torn down.
            std::shared_ptr<Store> keep = std::move(call->owned);
            QObject::connect(call->sheet.data(), &QObject::destroyed, [keep]() mutable { keep.reset(); });
        }
        // With no sheet left this frees the store now; after the move above it has nothing to do.
        call->owned.reset();
    }
}

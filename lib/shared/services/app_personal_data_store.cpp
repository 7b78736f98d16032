/*
 * Forwards the changes of three borrowed stores to its own listeners and loads named colours on
 * request. The stores are held as plain pointers and must outlive this object.
 */
#include "shared/services/app_personal_data_store.h"

#include "shared/services/event_creation_store.h"
#include "shared/services/memo_store.h"
#include "shared/services/month_calendar_decoration_store.h"

AppPersonalDataStore::AppPersonalDataStore(ApiConfiguration configuration, MonthCalendarDecorationStore &decorations,
                                           DefaultMemoText defaultMemoText, MemoStore &memo,
                                           NamedColorLoader namedColors, EventCreationStore &creation)
    : configuration_(std::move(configuration)), decorations_(&decorations),
      defaultMemoText_(std::move(defaultMemoText)), memo_(&memo), namedColors_(std::move(namedColors)),
      creation_(&creation)
{
    // The callbacks capture this, so the object must stay at one address; the deleted copy
    // operations see to that.
    decorationsListener_ = decorations_->listen([this] { notifyListeners(); });
    memoListener_ = memo_->listen([this] { notifyListeners(); });
    creationListener_ = creation_->listen([this] { notifyListeners(); });
}

Task<QHash<QString, quint32>> AppPersonalDataStore::namedColors() const
{
    // Calling an empty std::function would throw, so a missing loader yields an empty map.
    if (!namedColors_)
        co_return {};
    auto loading = namedColors_();
    co_return co_await std::move(loading);
}

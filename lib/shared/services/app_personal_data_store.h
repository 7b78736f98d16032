#pragma once

#include "shared/services/api_configuration.h"
#include "shared/utils/async.h"
#include "shared/utils/observable.h"

#include <QHash>
#include <QString>
#include <functional>

class EventCreationStore;
class MemoStore;
class MonthCalendarDecorationStore;

// The facade over templates, day colours and the memo that personal-data sync
// works through. It listens to the three stores and passes their changes on.
class AppPersonalDataStore : public Observable {
public:
    using DefaultMemoText = std::function<QString()>;
    // Upper-case colour id to ARGB.
    using NamedColorLoader = std::function<Task<QHash<QString, quint32>>()>;

    AppPersonalDataStore(ApiConfiguration configuration, MonthCalendarDecorationStore &decorations,
                         DefaultMemoText defaultMemoText, MemoStore &memo, NamedColorLoader namedColors,
                         EventCreationStore &creation);
    AppPersonalDataStore(const AppPersonalDataStore &) = delete;
    AppPersonalDataStore &operator=(const AppPersonalDataStore &) = delete;

    const ApiConfiguration &configuration() const { return configuration_; }
    MonthCalendarDecorationStore &decorations() const { return *decorations_; }
    MemoStore &memo() const { return *memo_; }
    EventCreationStore &creation() const { return *creation_; }
    QString defaultMemoText() const { return defaultMemoText_ ? defaultMemoText_() : QString(); }
    // The named custom colours, for templates that use one.
    Task<QHash<QString, quint32>> namedColors() const;

private:
    ApiConfiguration configuration_;
    MonthCalendarDecorationStore *decorations_;
    DefaultMemoText defaultMemoText_;
    MemoStore *memo_;
    NamedColorLoader namedColors_;
    EventCreationStore *creation_;
    Subscription decorationsListener_, memoListener_, creationListener_;
};

#pragma once

#include "shared/services/calendar_sync_engine.h"
#include "shared/services/data_sync_service.h"

#include <QStringLiteral>
#include <QVariant>
#include <memory>

namespace testing_support {

// An account service whose session the test sets; its engine holds no account.
class SignedInAccount final : public DataSyncService {
public:
    SessionPtr session() const override { return session_; }
    const ApiConfiguration &configuration() const override { return configuration_; }
    CalendarSyncEngine &engine() const override { return const_cast<DetachedCalendarSyncEngine &>(engine_); }
    Task<> initialize() override { co_return; }
    void attachPersonalData(AppPersonalDataStore *) override {}
    void setForeground(bool) override {}

    void signIn(const QVariant &id)
    {
        session_ = std::make_shared<const DataSyncSession>(QStringLiteral("me@example.com"), QStringLiteral("token"), id);
        notifyChanged();
    }

private:
    ApiConfiguration configuration_{MirvoRegion::overseas, MirvoBackend::production};
    DetachedCalendarSyncEngine engine_;
    SessionPtr session_;
};

} // namespace testing_support
